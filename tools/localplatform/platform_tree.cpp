/*
 * Keeps a tree of folders and versioned files in memory, with the bytes of each stored version in
 * a disk file of its own. A change takes the mutex, checks its arguments, then updates the node
 * map together with the index and the record of touched ids, so that the three agree whenever the
 * lock is free. Private helpers that read the nodes expect the lock to be held already, as the
 * mutex is not recursive. Changes that log an event do so after releasing the lock. Adding and
 * rewriting a file each have one shared routine that checks quotas first and then calls back to
 * store the bytes, whether they come from memory or from a file moved in.
 */
#include "tools/localplatform/platform_tree.h"
#include "tools/localplatform/open_file.h"

#include <atomic>
#include <boost/filesystem.hpp>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <openssl/evp.h>
#include <set>
#include <stdexcept>
#include <utility>

namespace ruvedtest {

namespace {

// The object label that the event log gets for a node; locks and rights are logged under labels of
// their own.
const char* kind(const PlatformNode& node)
{
    return node.folder ? "Dossier" : "Fichier";
}

} // namespace

std::string md5_hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    static const char* const hex = "0123456789abcdef";
    std::string out;
    // High half of the byte first, so 0x3f becomes "3" then "f"; the 16 bytes of an MD5 give 32
    // characters.
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0f];
    }
    return out;
}

std::string platform_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // The "+00:00" in the format below is fixed text, so the time has to be broken down as UTC
    // here, not as local time.
    gmtime_r(&now, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
    return text;
}

PlatformTree::PlatformTree(const std::string& data_dir, EventLog& events)
    : contents_dir_(data_dir + "/contents"), events_(events)
{
    // An existing directory is accepted, so a data folder can be opened again; a real failure
    // throws and no tree is made.
    boost::filesystem::create_directories(contents_dir_);
}

// Version 3 of file 12 is "<contents>/12.3". Storing, reading and removing all go through this
// name, so changing its form would cut the tree off from contents already on disk.
std::string PlatformTree::content_path(std::uint64_t id, std::uint32_t version) const
{
    return contents_dir_ + "/" + std::to_string(id) + "." + std::to_string(version);
}

FileVersion PlatformTree::store_version(std::uint64_t id, std::uint32_t number, const std::string& content,
                                        const std::string& author)
{
    std::ofstream out(content_path(id, number), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Thrown before the caller has put the version in the tree, so a failed write leaves no node
    // or version that points at it.
    if (!out)
        throw std::runtime_error("fake platform: cannot store a file content");
    FileVersion version;
    version.number = number;
    version.size = content.size();
    version.md5 = md5_hex(content);
    version.modification = platform_now();
    version.author_id = author;
    return version;
}

FileVersion PlatformTree::adopt_version(std::uint64_t id, std::uint32_t number, const std::string& source,
                                        const std::string& md5, const std::string& author)
{
    FileVersion version;
    // Measured before the rename, since the source path no longer exists afterwards.
    version.size = boost::filesystem::file_size(source);
    // A rename copies nothing, but it needs both paths on one filesystem; paths from scratch_path
    // meet this because they lie in the contents folder itself.
    boost::filesystem::rename(source, content_path(id, number));
    version.number = number;
    version.md5 = md5;
    version.modification = platform_now();
    version.author_id = author;
    return version;
}

std::string PlatformTree::content_file(std::uint64_t id) const
{
    std::uint32_t version = 0;
    return content_file(id, version);
}

// An unknown id, a folder or a file without versions gives "" and leaves `version` as the caller
// set it.
std::string PlatformTree::content_file(std::uint64_t id, std::uint32_t& version) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = nodes_.find(id);
    if (at == nodes_.end() || at->second.folder || at->second.versions.empty())
        return std::string();
    version = at->second.versions.back().number;
    return content_path(id, version);
}

std::string PlatformTree::scratch_path() const
{
    // One counter for all trees of the process, atomic because this method takes no lock. The
    // names start with "incoming.", so they cannot meet a stored content, whose name starts with a
    // digit.
    static std::atomic<unsigned> counter{0};
    return contents_dir_ + "/incoming." + std::to_string(++counter);
}

bool PlatformTree::is_free_name(std::uint64_t parent, const std::string& name) const
{
    return !index_.first_named(parent, name);
}

// Climbs from `id` to its root and counts the node itself as below itself. The climb ends at a
// root because its parent id 0 matches no node, ids being handed out from 1.
bool PlatformTree::is_below(std::uint64_t id, std::uint64_t ancestor) const
{
    for (auto at = nodes_.find(id); at != nodes_.end(); at = nodes_.find(at->second.parent_id))
        if (at->first == ancestor)
            return true;
    return false;
}

std::vector<std::uint64_t> PlatformTree::subtree(std::uint64_t id) const
{
    if (nodes_.count(id) == 0)
        return {};
    std::vector<std::uint64_t> out{id};
    // A saved state could make a node its own ancestor: each node is met once.
    std::set<std::uint64_t> met{id};
    // The list grows while it is walked, hence the index rather than an iterator, which push_back
    // could invalidate. With 2 and 3 under 1, and 4 under 2, it goes {1}, {1,2,3}, {1,2,3,4}: a
    // parent comes before its children.
    for (std::size_t i = 0; i < out.size(); ++i)
        for (const std::uint64_t child : index_.children(out[i]))
            if (met.insert(child).second)
                out.push_back(child);
    return out;
}

std::uint64_t PlatformTree::used_below(std::uint64_t folder) const
{
    return index_.bytes_below(folder);
}

// The parent id stays 0, which is what marks a root. No event is logged for it.
std::uint64_t PlatformTree::add_root(const std::string& owner_id, const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    PlatformNode root;
    root.id = next_id_++;
    root.name = name;
    root.owner_id = owner_id;
    root.creation = root.modification = platform_now();
    nodes_[root.id] = root;
    index_.add(root);
    touched(root.id);
    return root.id;
}

std::uint64_t PlatformTree::add_folder(std::uint64_t parent, const std::string& name,
                                       const std::string& author)
{
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto at = nodes_.find(parent);
        if (at == nodes_.end() || !at->second.folder || name.empty() || !is_free_name(parent, name))
            return 0;
        PlatformNode folder;
        folder.id = id = next_id_++;
        folder.parent_id = parent;
        folder.name = name;
        folder.owner_id = author;
        folder.creation = folder.modification = platform_now();
        nodes_[id] = folder;
        index_.add(folder);
        touched(id);
    }
    // Outside the lock, so the tree is not held up by the log. Two concurrent changes may
    // therefore reach the log in another order than they were made.
    events_.append("NEW", "Dossier", id, parent, author);
    return id;
}

std::uint64_t PlatformTree::add_file(std::uint64_t parent, const std::string& name,
                                     const std::string& content, const std::string& author)
{
    return add_file_node(parent, name, content.size(), author,
                         [&](std::uint64_t id) { return store_version(id, 1, content, author); });
}

// A missing source throws while its size is read, before anything has changed. When the add is
// refused, the source stays where it was, as the move happens only after the checks.
std::uint64_t PlatformTree::add_file_from(std::uint64_t parent, const std::string& name,
                                          const std::string& source, const std::string& md5,
                                          const std::string& author)
{
    return add_file_node(parent, name, boost::filesystem::file_size(source), author,
                         [&](std::uint64_t id) { return adopt_version(id, 1, source, md5, author); });
}

std::uint64_t PlatformTree::add_file_node(std::uint64_t parent, const std::string& name, std::uint64_t size,
                                          const std::string& author,
                                          const std::function<FileVersion(std::uint64_t)>& make_version)
{
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto at = nodes_.find(parent);
        if (at == nodes_.end() || !at->second.folder || name.empty() || !is_free_name(parent, name))
            return 0;
        // The parent and each folder above it may carry a quota, and the new file must fit them
        // all. With a quota of 100 and 70 used, 30 more bytes are accepted and 31 refused. No
        // quota means no limit.
        for (auto up = at; up != nodes_.end(); up = nodes_.find(up->second.parent_id))
            if (up->second.quota && used_below(up->first) + size > *up->second.quota)
                return 0;
        PlatformNode file;
        file.id = id = next_id_++;
        file.parent_id = parent;
        file.folder = false;
        file.name = name;
        file.owner_id = author;
        file.guid = "guid-" + std::to_string(id);
        file.creation = platform_now();
        // Stores the bytes before the node enters the map and the index: if this throws, the tree
        // gains nothing, though the id is spent.
        file.versions.push_back(make_version(id));
        file.versions.back().id = id;
        file.modification = file.versions.back().modification;
        nodes_[id] = file;
        index_.add(file);
        touched(id);
    }
    events_.append("NEW", "Fichier", id, parent, author);
    return id;
}

bool PlatformTree::write_file(std::uint64_t id, const std::string& content, const std::string& author)
{
    return write_file_node(id, content.size(), author,
                           [&](std::uint32_t number) { return store_version(id, number, content, author); });
}

bool PlatformTree::write_file_from(std::uint64_t id, const std::string& source, const std::string& md5,
                                   const std::string& author)
{
    return write_file_node(id, boost::filesystem::file_size(source), author, [&](std::uint32_t number) {
        return adopt_version(id, number, source, md5, author);
    });
}

bool PlatformTree::write_file_node(std::uint64_t id, std::uint64_t size, const std::string& author,
                                   const std::function<FileVersion(std::uint32_t)>& make_version)
{
    std::uint64_t parent = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto at = nodes_.find(id);
        if (at == nodes_.end() || at->second.folder)
            return false;
        parent = at->second.parent_id;
        // Only the newest version counts towards a quota, so the current size is taken off before
        // the new one is added. With a quota of 100, 90 used and a file going from 40 to 50 bytes,
        // 90 - 40 + 50 = 100 still fits. Subtracting first cannot go below zero, since the old
        // size is part of the used bytes.
        for (auto up = nodes_.find(parent); up != nodes_.end(); up = nodes_.find(up->second.parent_id))
            if (up->second.quota && used_below(up->first) - at->second.size() + size > *up->second.quota)
                return false;
        PlatformNode& file = at->second;
        // Needs at least one version in the file, as the new number follows the last one. Made
        // before the index is touched, so a failed store leaves the file as it was.
        FileVersion version = make_version(file.versions.back().number + 1);
        version.id = next_id_++;
        // The index has to drop the file while it still shows its old digest and size, and take it
        // back once the new version is in place. Renaming and moving keep the same order for the
        // name and the parent.
        index_.remove(file);
        file.versions.push_back(std::move(version));
        file.modification = file.versions.back().modification;
        index_.add(file);
        touched(id);
    }
    events_.append("EDIT", "Fichier", id, parent, author);
    return true;
}

bool PlatformTree::rename(std::uint64_t id, const std::string& name, const std::string& author)
{
    PlatformNode changed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto at = nodes_.find(id);
        // A node's own name counts as taken, so renaming it to the name it already has returns
        // false.
        if (at == nodes_.end() || name.empty() || !is_free_name(at->second.parent_id, name))
            return false;
        index_.remove(at->second);
        at->second.name = name;
        at->second.modification = platform_now();
        index_.add(at->second);
        touched(id);
        // A copy for the event below: once the lock is released, another thread may erase the node
        // and leave `at` dangling.
        changed = at->second;
    }
    events_.append("EDIT", kind(changed), id, changed.parent_id, author);
    return true;
}

bool PlatformTree::move(std::uint64_t id, std::uint64_t new_parent, const std::string& author)
{
    PlatformNode changed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto at = nodes_.find(id);
        const auto target = nodes_.find(new_parent);
        // Roots stay roots, and a folder cannot go into itself or its own subtree, which would cut
        // a loop off from the root. With 3 under 2 under 1, moving 1 into 3 climbs 3, 2, 1 and is
        // refused. The modification date is left alone, unlike in a rename.
        if (at == nodes_.end() || target == nodes_.end() || !target->second.folder ||
            at->second.parent_id == 0 || is_below(new_parent, id) ||
            !is_free_name(new_parent, at->second.name))
            return false;
        index_.remove(at->second);
        at->second.parent_id = new_parent;
        index_.add(at->second);
        touched(id);
        changed = at->second;
    }
    events_.append("EDIT", kind(changed), id, new_parent, author);
    return true;
}

bool PlatformTree::remove(std::uint64_t id, const std::string& author)
{
    PlatformNode removed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto at = nodes_.find(id);
        if (at == nodes_.end())
            return false;
        // Copied first because the loop erases this node too, and the event needs its kind and
        // parent. One event covers the whole subtree.
        removed = at->second;
        // The ids are collected before the first erase, so the loop does not depend on the nodes
        // it is removing.
        for (const std::uint64_t gone : subtree(id)) {
            const auto doomed = nodes_.find(gone);
            // Older versions have files of their own, so each is deleted. A file that is not on
            // disk does not stop the removal.
            for (const FileVersion& version : doomed->second.versions)
                std::remove(content_path(gone, version.number).c_str());
            index_.remove(doomed->second);
            nodes_.erase(doomed);
            touched(gone);
        }
    }
    events_.append("DELETE", kind(removed), id, removed.parent_id, author);
    return true;
}

bool PlatformTree::lock(std::uint64_t id, const NodeLock& lock, const std::string& author)
{
    std::uint64_t parent = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto at = nodes_.find(id);
        // A lock already there is kept and the call fails, even for the same owner; it has to be
        // released first.
        if (at == nodes_.end() || at->second.lock)
            return false;
        at->second.lock = lock;
        parent = at->second.parent_id;
        touched(id);
    }
    events_.append("NEW", "Lock", id, parent, author);
    return true;
}

bool PlatformTree::unlock(std::uint64_t id, const std::string& author)
{
    std::uint64_t parent = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto at = nodes_.find(id);
        if (at == nodes_.end() || !at->second.lock)
            return false;
        at->second.lock.reset();
        parent = at->second.parent_id;
        touched(id);
    }
    events_.append("DELETE", "Lock", id, parent, author);
    return true;
}

bool PlatformTree::set_rights(std::uint64_t id, const std::string& user_id, const NodeRights& rights,
                              const std::string& author)
{
    bool existed = false;
    std::uint64_t parent = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto at = nodes_.find(id);
        if (at == nodes_.end())
            return false;
        // Read before the assignment, because operator[] creates the entry and the event could no
        // longer tell new rights from changed ones.
        existed = at->second.user_rights.count(user_id) != 0;
        at->second.user_rights[user_id] = rights;
        parent = at->second.parent_id;
        touched(id);
    }
    events_.append(existed ? "EDIT" : "NEW", "Droit", id, parent, author);
    return true;
}

// nullopt lifts the limit. A quota below what is already used is accepted and simply makes later
// additions fail. No event is logged.
bool PlatformTree::set_quota(std::uint64_t id, std::optional<std::uint64_t> bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = nodes_.find(id);
    if (at == nodes_.end() || !at->second.folder)
        return false;
    at->second.quota = bytes;
    touched(id);
    return true;
}

bool PlatformTree::set_flags(std::uint64_t id, int flags)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = nodes_.find(id);
    if (at == nodes_.end() || !at->second.folder)
        return false;
    at->second.flags = flags;
    touched(id);
    return true;
}

void PlatformTree::set_next_id(std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Going back could hand out an id already in use; the present value itself is accepted.
    if (id < next_id_)
        throw std::logic_error("node ids only grow");
    next_id_ = id;
}

std::optional<PlatformNode> PlatformTree::node(std::uint64_t id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = nodes_.find(id);
    if (at == nodes_.end())
        return std::nullopt;
    return at->second;
}

// The reader runs with the mutex held: it must not call methods of this tree that lock, nor keep
// references to the nodes after it returns. The same holds for with_index.
void PlatformTree::with_nodes(
    const std::function<void(const std::map<std::uint64_t, PlatformNode>&)>& reader) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    reader(nodes_);
}

void PlatformTree::with_index(
    const std::function<void(const std::map<std::uint64_t, PlatformNode>&, const NodeIndex&)>& reader) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    reader(nodes_, index_);
}

std::vector<PlatformNode> PlatformTree::children(std::uint64_t id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<PlatformNode> out;
    // A node recorded as its own parent would otherwise be listed inside itself.
    for (const std::uint64_t child : index_.children(id))
        if (child != id)
            out.push_back(nodes_.at(child));
    return out;
}

std::optional<std::uint64_t> PlatformTree::child_named(std::uint64_t parent, const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return index_.first_named(parent, name);
}

std::optional<std::uint64_t> PlatformTree::file_with_md5(const std::string& md5,
                                                         std::optional<std::uint64_t> size) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::uint64_t id : index_.files_with(md5))
        if (!size || nodes_.at(id).size() == *size)
            return id;
    return std::nullopt;
}

std::string PlatformTree::path(std::uint64_t id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    // Built from the node upwards, each name put in front: "/c", then "/b/c", then "/a/b/c". An
    // unknown id gives "".
    for (auto at = nodes_.find(id); at != nodes_.end(); at = nodes_.find(at->second.parent_id))
        out = "/" + at->second.name + out;
    return out;
}

NodeRights PlatformTree::rights_of(std::uint64_t id, const std::string& user_id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = nodes_.find(id);
    // Spelled out because a default NodeRights grants everything, while an unknown node must grant
    // nothing.
    if (at == nodes_.end())
        return NodeRights{false, false, false, false, false, false};
    const auto own = at->second.user_rights.find(user_id);
    // A user's own entry replaces the node's general rights as a whole; the two are not merged,
    // and the folders above are not consulted.
    return own == at->second.user_rights.end() ? at->second.rights : own->second;
}

std::optional<std::string> PlatformTree::content(std::uint64_t id, std::uint32_t version) const
{
    // The largest length is cut down to the real size by content_slice, so this reads the whole
    // version.
    return content_slice(id, 0, std::numeric_limits<std::uint64_t>::max(), version);
}

std::uint32_t PlatformTree::stored_version(std::uint64_t id, std::uint32_t version) const
{
    const auto at = nodes_.find(id);
    if (at == nodes_.end() || at->second.folder)
        return 0;
    std::uint32_t number = 0;
    // With versions 1, 2 and 3, asking for 0 matches each in turn and ends on 3, asking for 2
    // gives 2, and asking for 7 leaves 0. Numbers start at 1, which keeps 0 free to mean "none".
    for (const FileVersion& stored : at->second.versions)
        if (version == 0 || stored.number == version)
            number = stored.number;
    return number;
}

std::shared_ptr<const OpenFile> PlatformTree::open_content(std::uint64_t id, std::uint32_t version) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint32_t number = stored_version(id, version);
    // Opened under the lock: a removal cannot take the file between the lookup and the open.
    return number == 0 ? nullptr : OpenFile::open(content_path(id, number));
}

std::optional<std::string> PlatformTree::content_slice(std::uint64_t id, std::uint64_t offset,
                                                       std::uint64_t length, std::uint32_t version) const
{
    std::uint32_t number = 0;
    {
        // Held for the lookup alone, so a long read does not block the tree. If the file is
        // removed before it is opened, the result is nullopt.
        std::lock_guard<std::mutex> lock(mutex_);
        number = stored_version(id, version);
        if (number == 0)
            return std::nullopt;
    }
    // Opened at its end, so that tellg gives the size.
    std::ifstream in(content_path(id, number), std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    const std::uint64_t size = static_cast<std::uint64_t>(in.tellg());
    // Starting at or past the end is no error: it gives an empty string, while nullopt means there
    // was nothing to read from.
    if (offset >= size)
        return std::string();
    // The subtraction cannot wrap after the test above. With a size of 10, an offset of 8 and a
    // length of 5, 2 bytes are read.
    std::string out(static_cast<std::size_t>(std::min(length, size - offset)), '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(&out[0], static_cast<std::streamsize>(out.size())))
        return std::nullopt;
    return out;
}

// The locking form of used_below, for callers outside; code that already holds the mutex must use
// used_below, as locking twice from one thread is undefined.
std::uint64_t PlatformTree::used_bytes(std::uint64_t folder) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return used_below(folder);
}

} // namespace ruvedtest
