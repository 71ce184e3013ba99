#include "model/tree_index.h"

#include "MiscClasses/foldersmanip.h"
#include "model/FolderInfoCustom.h"

#include <algorithm>

namespace {

template <typename Key, typename Node>
void insert(std::unordered_map<Key, std::vector<Node*>>& map, const Key& key, Node* node)
{
    map[key].push_back(node);
}

// Order among the holders of a key does not matter here: lookups order them.
template <typename Key, typename Node>
void erase(std::unordered_map<Key, std::vector<Node*>>& map, const Key& key, Node* node)
{
    const auto entry = map.find(key);
    if (entry == map.end())
        return;
    std::vector<Node*>& nodes = entry->second;
    const auto found = std::find(nodes.begin(), nodes.end(), node);
    if (found == nodes.end())
        return;
    *found = nodes.back();
    nodes.pop_back();
    if (nodes.empty())
        map.erase(entry);
}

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

std::vector<std::size_t> chain_of(const FolderInfoCustom* folder)
{
    std::vector<std::size_t> chain;
    for (; folder != nullptr && folder->parent != nullptr; folder = folder->parent)
        chain.push_back(index_in(folder->parent->folders, folder));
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
    position.index = index_in(folder->parent->folders, folder);
    return position;
}

search_position position_of(const FileInfoCustom* file)
{
    search_position position;
    if (file->parent != nullptr) {
        position.lister = chain_of(file->parent);
        position.index = index_in(file->parent->files, file);
    }
    return position;
}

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

void collect_hash(FolderInfoCustom* folder, const std::string& hash, std::vector<FileInfoCustom*>& out)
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
    root_ = root;
    if (root != nullptr)
        add_subtree(root);
}

void tree_index::index_folders(FolderInfoCustom* folder, bool add)
{
    if (add)
        insert(folders_, folder->id, folder);
    else
        erase(folders_, folder->id, folder);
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
    insert(files_, file->id, file);
    if (with_hashes_)
        insert(hashes_, file->hash, file);
}

void tree_index::remove_file(FileInfoCustom* file)
{
    erase(files_, file->id, file);
    if (with_hashes_)
        erase(hashes_, file->hash, file);
}

void tree_index::set_folder_id(FolderInfoCustom* folder, long long id)
{
    erase(folders_, folder->id, folder);
    folder->id = id;
    insert(folders_, folder->id, folder);
}

void tree_index::set_file_id(FileInfoCustom* file, long long id)
{
    erase(files_, file->id, file);
    file->id = id;
    insert(files_, file->id, file);
}

void tree_index::set_file_hash(FileInfoCustom* file, const std::string& hash)
{
    if (!with_hashes_) {
        file->hash = hash;
        return;
    }
    erase(hashes_, file->hash, file);
    file->hash = hash;
    insert(hashes_, file->hash, file);
}

FolderInfoCustom* tree_index::folder(long long id) const
{
    const auto found = folders_.find(id);
    if (found == folders_.end())
        return nullptr;
    if (found->second.size() > most_ordered && root_ != nullptr)
        return foldersmanip::get_folder_by_id(root_, id, true);
    return first_in_search(found->second);
}

FileInfoCustom* tree_index::file(long long id) const
{
    const auto found = files_.find(id);
    if (found == files_.end())
        return nullptr;
    if (found->second.size() > most_ordered && root_ != nullptr)
        return foldersmanip::get_file_by_id(root_, id, true);
    return first_in_search(found->second);
}

std::vector<FileInfoCustom*> tree_index::files_with_hash(const std::string& hash) const
{
    std::vector<FileInfoCustom*> out;
    if (!with_hashes_) {
        if (root_ != nullptr)
            collect_hash(root_, hash, out);
        return out;
    }
    const auto found = hashes_.find(hash);
    if (found == hashes_.end())
        return out;
    if (found->second.size() == 1)
        return found->second;
    if (found->second.size() > most_ordered && root_ != nullptr) {
        collect_hash(root_, hash, out);
        return out;
    }
    std::vector<std::pair<search_position, FileInfoCustom*>> ordered;
    ordered.reserve(found->second.size());
    for (FileInfoCustom* file : found->second)
        ordered.emplace_back(position_of(file), file);
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : ordered)
        out.push_back(entry.second);
    return out;
}
