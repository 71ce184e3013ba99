/*
 * Answers id and hash lookups over one tree from multimaps, and settles duplicates by working out
 * where a depth-first search would meet each holder. Entries are filed under a node's current id
 * and digest, so a change has to take the old entry out before the field is overwritten. Positions
 * come from the parent links at lookup time, and only when several holders compete; nothing about
 * order is stored. Past a limit on holders, the lookup walks the tree from root_ instead.
 */
#include "model/tree_index.h"

#include "model/FolderInfoCustom.h"
#include "model/foldersmanip.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace {

// The conversion wraps modulo 2^64, so negative ids are valid too and distinct ids keep distinct
// keys: -1 becomes 18446744073709551615.
std::uint64_t key_of(long long id)
{
    return static_cast<std::uint64_t>(id);
}

std::uint64_t digest(const file_hash& hash)
{
    return hash.digest();
}

// Compares pointers, not contents, in a linear scan; a node that is not listed gives
// siblings.size().
template <typename Node> std::size_t index_in(const std::vector<Node*>& siblings, const Node* node)
{
    return static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), node) - siblings.begin());
}

// Where the search meets a node: the sub-folder indexes from the root down
// to the folder listing it, then its index in that listing. The search lists
// folders in preorder, so the lexicographic order (a prefix first) of these
// keys is the search's order. A root is met before anything.
struct search_position
{
    std::vector<std::size_t> lister;
    std::size_t index = 0;
    bool is_root = false;

    // Example for folders: the root's second sub-folder has lister {} and index 1, while a child
    // of the first sub-folder has lister {0} and index 0. The empty lister is a prefix of {0}, so
    // the second sub-folder comes first, as in a search that checks all direct sub-folders before
    // entering one. Two roots compare as equal.
    bool operator<(const search_position& other) const
    {
        if (is_root || other.is_root)
            return is_root && !other.is_root;
        if (lister != other.lister)
            return std::lexicographical_compare(lister.begin(), lister.end(), other.lister.begin(),
                                                other.lister.end());
        return index < other.index;
    }
};

// Climbs the parent links, which yields the deepest index first, then reverses. The root adds
// nothing: its own chain is empty, and sub-folder 0 of the root's sub-folder 2 gives {2, 0}.
std::vector<std::size_t> chain_of(const FolderInfoCustom* folder)
{
    std::vector<std::size_t> chain;
    for (; folder != nullptr && folder->parent != nullptr; folder = folder->parent)
        chain.push_back(index_in(folder->parent->folders.items(), folder));
    std::reverse(chain.begin(), chain.end());
    return chain;
}

search_position position_of(const FolderInfoCustom* folder)
{
    search_position position;
    if (folder->parent == nullptr) {
        position.is_root = true;
        return position;
    }
    position.lister = chain_of(folder->parent);
    position.index = index_in(folder->parent->folders.items(), folder);
    return position;
}

search_position position_of(const FileInfoCustom* file)
{
    search_position position;
    // A file without a parent keeps the default position, an empty chain and index 0, which ties
    // with the root's first file.
    if (file->parent != nullptr) {
        position.lister = chain_of(file->parent);
        position.index = index_in(file->parent->files.items(), file);
    }
    return position;
}

// nodes must not be empty. On a tie the earlier candidate stays, because only a strictly smaller
// position replaces it.
template <typename Node> Node* first_in_search(const std::vector<Node*>& nodes)
{
    Node* best = nodes.front();
    if (nodes.size() == 1)
        return best;
    search_position best_position = position_of(best);
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        search_position position = position_of(nodes[i]);
        if (position < best_position) {
            best = nodes[i];
            best_position = std::move(position);
        }
    }
    return best;
}

// The search's first holder of `id`; past most_ordered holders, `search`
// walks the tree when there is one.
template <typename Node, typename Search>
Node* first_holder(const node_multimap<Node>& map, long long id, bool can_search, Search search)
{
    // A single holder, the usual case, is answered without a list.
    Node* only = nullptr;
    std::vector<Node*> nodes;
    bool too_many = false;
    map.visit(key_of(id), [&](Node* node) {
        if (only == nullptr) {
            only = node;
            return true;
        }
        // The second holder brings the first one in with it, so the list is either empty or has at
        // least two entries.
        if (nodes.empty())
            nodes.push_back(only);
        // With 64 holders listed, the 65th ends the visit and the tree is searched. Without a tree
        // to search, every holder is gathered and ordered, however many there are.
        if (nodes.size() == tree_index::most_ordered && can_search) {
            too_many = true;
            return false;
        }
        nodes.push_back(node);
        return true;
    });
    if (too_many)
        return search();
    // No list means no holder or just one: only is null or the answer.
    if (nodes.empty())
        return only;
    return first_in_search(nodes);
}

// Takes a folder's own files before entering its sub-folders, so out is already in search order
// and needs no sorting.
void collect_hash(FolderInfoCustom* folder, const file_hash& hash, std::vector<FileInfoCustom*>& out)
{
    for (FileInfoCustom* file : folder->files)
        if (file != nullptr && file->hash == hash)
            out.push_back(file);
    for (FolderInfoCustom* child : folder->folders)
        if (child != nullptr)
            collect_hash(child, hash, out);
}

} // namespace

void tree_index::reset(FolderInfoCustom* root)
{
    folders_.clear();
    files_.clear();
    hashes_.clear();
    // A null root also turns off the tree walks, since the lookups test root_ before starting one.
    root_ = root;
    if (root != nullptr)
        add_subtree(root);
}

// Removal finds entries by each node's present id and hash and follows the child lists, so the
// subtree must still be whole and unchanged since it was indexed.
void tree_index::index_folders(FolderInfoCustom* folder, bool add)
{
    if (add)
        folders_.emplace(key_of(folder->id), folder);
    else
        folders_.erase(key_of(folder->id), folder);
    for (FileInfoCustom* file : folder->files)
        if (file != nullptr) {
            if (add)
                add_file(file);
            else
                remove_file(file);
        }
    for (FolderInfoCustom* child : folder->folders)
        if (child != nullptr)
            index_folders(child, add);
}

void tree_index::add_subtree(FolderInfoCustom* folder)
{
    if (folder != nullptr)
        index_folders(folder, true);
}

void tree_index::remove_subtree(FolderInfoCustom* folder)
{
    if (folder != nullptr)
        index_folders(folder, false);
}

void tree_index::add_file(FileInfoCustom* file)
{
    files_.emplace(key_of(file->id), file);
    // with_hashes_ is const, so adding and removing agree for the index's whole life and hashes_
    // stays empty when it is off.
    if (with_hashes_)
        hashes_.emplace(digest(file->hash), file);
}

void tree_index::remove_file(FileInfoCustom* file)
{
    files_.erase(key_of(file->id), file);
    if (with_hashes_)
        hashes_.erase(digest(file->hash), file);
}

void tree_index::set_folder_id(FolderInfoCustom* folder, long long id)
{
    // Erase first: the key is read from the node. Once the id went from 0 to 512, the entry under
    // 0 could no longer be found through it.
    folders_.erase(key_of(folder->id), folder);
    folder->id = id;
    folders_.emplace(key_of(folder->id), folder);
}

void tree_index::set_file_id(FileInfoCustom* file, long long id)
{
    files_.erase(key_of(file->id), file);
    file->id = id;
    files_.emplace(key_of(file->id), file);
}

void tree_index::set_file_hash(FileInfoCustom* file, const file_hash& hash)
{
    if (!with_hashes_) {
        file->hash = hash;
        return;
    }
    hashes_.erase(digest(file->hash), file);
    file->hash = hash;
    hashes_.emplace(digest(file->hash), file);
}

FolderInfoCustom* tree_index::folder(long long id) const
{
    return first_holder(folders_, id, root_ != nullptr,
                        [&] { return foldersmanip::get_folder_by_id(root_, id, true); });
}

FileInfoCustom* tree_index::file(long long id) const
{
    return first_holder(files_, id, root_ != nullptr,
                        [&] { return foldersmanip::get_file_by_id(root_, id, true); });
}

std::vector<FileInfoCustom*> tree_index::files_with_hash(const file_hash& hash) const
{
    std::vector<FileInfoCustom*> out;
    if (!with_hashes_) {
        if (root_ != nullptr)
            collect_hash(root_, hash, out);
        return out;
    }
    hashes_.visit(digest(hash), [&](FileInfoCustom* file) {
        // Different hashes can share a digest, so the full hash decides; mere digest matches do
        // not count towards the limit.
        if (file->hash == hash)
            out.push_back(file);
        // Goes on until 65 matches are held, one more than the limit, which is how the test below
        // tells an overflow from exactly 64.
        return out.size() <= most_ordered || root_ == nullptr;
    });
    if (out.size() <= 1)
        return out;
    if (out.size() > most_ordered && root_ != nullptr) {
        // The visit stopped early, so the partial list is dropped and the walk gathers all
        // holders, already in order.
        out.clear();
        collect_hash(root_, hash, out);
        return out;
    }
    // Each position is computed once here rather than in every comparison of the sort, since it
    // costs a climb to the root.
    std::vector<std::pair<search_position, FileInfoCustom*>> ordered;
    ordered.reserve(out.size());
    for (FileInfoCustom* file : out)
        ordered.emplace_back(position_of(file), file);
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.clear();
    for (const auto& entry : ordered)
        out.push_back(entry.second);
    return out;
}
