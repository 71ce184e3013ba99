#pragma once

#include "tools/localplatform/event_log.h"
#include "tools/localplatform/node_index.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ruvedtest {

class OpenFile;

// What one user may do with a folder or file.
struct NodeRights
{
    bool read = true;
    bool download = true;
    bool write = true;
    bool edit = true;
    bool remove = true;
    bool share = true;
};

struct NodeLock
{
    std::string owner_id;
    std::string owner; // display name
    bool readable = true;
    bool writeable = false;
};

// One stored content of a file; the newest is the file's current content.
struct FileVersion
{
    std::uint32_t number = 1;
    // Every version has an id of its own, drawn from the ids of the tree: the
    // first one is the file's own id (the one its listings show), each later
    // one is greater than every id before it, so the latest has the greatest.
    std::uint64_t id = 0;
    std::uint64_t size = 0;
    std::string md5;          // lower-case hexadecimal
    std::string modification; // "YYYY-MM-DDTHH:MM:SS+00:00"
    std::string author_id;
};

struct PlatformNode
{
    std::uint64_t id = 0;
    std::uint64_t parent_id = 0; // 0 for a root
    bool folder = true;
    std::string name;
    std::string owner_id;
    std::string guid; // files
    int flags = 0;
    std::string creation;
    std::string modification;
    NodeRights rights; // of anyone without rights of their own
    std::map<std::string, NodeRights> user_rights;
    std::optional<NodeLock> lock;
    std::optional<std::uint64_t> quota; // folders: bytes allowed below it
    std::vector<FileVersion> versions;  // files, oldest first

    std::uint64_t size() const { return versions.empty() ? 0 : versions.back().size; }
    std::string md5() const { return versions.empty() ? std::string() : versions.back().md5; }
};

// One node of a bulk load; its parent is a node already in the tree (`parent`)
// or an earlier entry of the same load (`parent_entry` >= 0).
struct BulkNode
{
    std::uint64_t parent = 0;
    long long parent_entry = -1;
    bool folder = true;
    std::string name;
    std::uint64_t size = 0; // files
    std::string md5;        // files
    // Files: the content, stored so that the file can be downloaded (its
    // size and digest then come from it).
    std::optional<std::string> content = std::nullopt;
};

// The platform's folders and files, held in memory with their contents on
// disk under `<data dir>/contents`. Every change appends its event to the log.
// Ids are 64-bit; set_next_id lets a test start them anywhere.
class PlatformTree
{
public:
    PlatformTree(const std::string& data_dir, EventLog& events);

    std::uint64_t add_root(const std::string& owner_id, const std::string& name);
    // 0 when the parent is not a folder or the name is taken there.
    std::uint64_t add_folder(std::uint64_t parent, const std::string& name, const std::string& author);
    std::uint64_t add_file(std::uint64_t parent, const std::string& name, const std::string& content,
                           const std::string& author);
    // A new version of a file.
    bool write_file(std::uint64_t id, const std::string& content, const std::string& author);
    // The same with the content of a file made by the platform itself
    // (moved in, under `scratch_path`) and its digest already known.
    std::uint64_t add_file_from(std::uint64_t parent, const std::string& name, const std::string& source,
                                const std::string& md5, const std::string& author);
    bool write_file_from(std::uint64_t id, const std::string& source, const std::string& md5,
                         const std::string& author);
    // A new path for such a file, beside the stored contents.
    std::string scratch_path() const;
    // The file holding the newest version of a file ("" for an unknown one).
    std::string content_file(std::uint64_t id) const;
    // The same, with the number of the version it holds.
    std::string content_file(std::uint64_t id, std::uint32_t& version) const;
    bool rename(std::uint64_t id, const std::string& name, const std::string& author);
    bool move(std::uint64_t id, std::uint64_t new_parent, const std::string& author);
    // Removes the node and everything below it.
    bool remove(std::uint64_t id, const std::string& author);
    bool lock(std::uint64_t id, const NodeLock& lock, const std::string& author);
    bool unlock(std::uint64_t id, const std::string& author);
    bool set_rights(std::uint64_t id, const std::string& user_id, const NodeRights& rights,
                    const std::string& author);
    bool set_quota(std::uint64_t id, std::optional<std::uint64_t> bytes);
    // Space flags of a root (2 company, 4 shared, 6 the user's private
    // space): a company or shared root is listed to every account.
    bool set_flags(std::uint64_t id, int flags);
    void set_next_id(std::uint64_t id);
    // Large trees at once (benchmarks): one name index instead of a walk per
    // node, no file content on disk unless the entry brings one (files
    // without it cannot be downloaded) and no events. The ids in entry
    // order; 0 for a refused entry (unknown or refused parent, empty or
    // taken name).
    std::vector<std::uint64_t> add_bulk(const std::vector<BulkNode>& entries, const std::string& author);

    // Kept across restarts (platform_restore.cpp): the id the next node gets,
    // and a whole tree put back.
    std::uint64_t next_id() const;
    void restore(std::map<std::uint64_t, PlatformNode> nodes, std::uint64_t next_id);
    // Why a saved tree cannot be put back, "" when it can: a node that is its
    // own ancestor, or ids so large (from 2^63, beyond the clients' signed
    // ids) that the next one could wrap.
    static std::string restore_problem(const std::map<std::uint64_t, PlatformNode>& nodes,
                                       std::uint64_t next_id);

    // Change tracking for a store of the tree (platform_restore.cpp): once
    // on, the id of every node made, changed or removed is kept until taken.
    void track_changes();
    // The nodes changed since the last take: their present state, or nullopt
    // for a removed one; `next_id` read under the same lock.
    using NodeChange = std::pair<std::uint64_t, std::optional<PlatformNode>>;
    std::vector<NodeChange> take_changes(std::uint64_t& next_id);
    // Ids taken but not stored after all: kept for the next take.
    void keep_changes(const std::vector<NodeChange>& changes);

    std::optional<PlatformNode> node(std::uint64_t id) const;
    std::vector<PlatformNode> children(std::uint64_t id) const;
    std::optional<std::uint64_t> child_named(std::uint64_t parent, const std::string& name) const;
    // The first file whose newest version has this MD5 (and this size when given).
    std::optional<std::uint64_t> file_with_md5(const std::string& md5,
                                               std::optional<std::uint64_t> size = std::nullopt) const;
    // "/root/a/b" from the root's name down.
    std::string path(std::uint64_t id) const;
    NodeRights rights_of(std::uint64_t id, const std::string& user_id) const;
    // Content of a version (0: the newest); nullopt for an unknown file or version.
    std::optional<std::string> content(std::uint64_t id, std::uint32_t version = 0) const;
    // The stored content of a version opened for reading (0: the newest); null
    // for an unknown file or version.
    std::shared_ptr<const OpenFile> open_content(std::uint64_t id, std::uint32_t version = 0) const;
    // `length` bytes from `offset` (fewer at the end of the file).
    std::optional<std::string> content_slice(std::uint64_t id, std::uint64_t offset, std::uint64_t length,
                                             std::uint32_t version = 0) const;
    // Bytes of the newest versions of every file below a folder.
    std::uint64_t used_bytes(std::uint64_t folder) const;

    // Reads every node under the tree's lock.
    void with_nodes(const std::function<void(const std::map<std::uint64_t, PlatformNode>&)>& reader) const;
    // The same with the index of their places and contents (listings).
    void with_index(const std::function<void(const std::map<std::uint64_t, PlatformNode>&, const NodeIndex&)>&
                        reader) const;

    EventLog& events() { return events_; }

private:
    bool is_free_name(std::uint64_t parent, const std::string& name) const;
    bool is_below(std::uint64_t id, std::uint64_t ancestor) const;
    std::string content_path(std::uint64_t id, std::uint32_t version) const;
    // The number of a stored version (0: the newest); 0 when unknown. The lock is held.
    std::uint32_t stored_version(std::uint64_t id, std::uint32_t version) const;
    FileVersion store_version(std::uint64_t id, std::uint32_t number, const std::string& content,
                              const std::string& author);
    FileVersion adopt_version(std::uint64_t id, std::uint32_t number, const std::string& source,
                              const std::string& md5, const std::string& author);
    std::uint64_t add_file_node(std::uint64_t parent, const std::string& name, std::uint64_t size,
                                const std::string& author,
                                const std::function<FileVersion(std::uint64_t)>& make_version);
    bool write_file_node(std::uint64_t id, std::uint64_t size, const std::string& author,
                         const std::function<FileVersion(std::uint32_t)>& make_version);
    std::uint64_t used_below(std::uint64_t folder) const;
    // The node and every node below it (the lock is held).
    std::vector<std::uint64_t> subtree(std::uint64_t id) const;
    // A node made, changed or removed (the lock is held).
    void touched(std::uint64_t id)
    {
        if (tracking_)
            changed_.insert(id);
    }

    mutable std::mutex mutex_;
    std::string contents_dir_;
    EventLog& events_;
    std::map<std::uint64_t, PlatformNode> nodes_;
    NodeIndex index_; // of nodes_, changed with it
    std::uint64_t next_id_ = 1;
    bool tracking_ = false;
    std::set<std::uint64_t> changed_;
};

// Lower-case hexadecimal MD5 of the bytes.
std::string md5_hex(const std::string& data);

// The present time in the platform's date form.
std::string platform_now();

} // namespace ruvedtest
