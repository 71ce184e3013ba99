#pragma once

#include "model/file_hash.h"
#include "model/node_multimap.h"

#include <cstddef>
#include <string>
#include <vector>

class FolderInfoCustom;
class FileInfoCustom;

// Id maps and a content-hash map over one tree, kept current by every change
// of the tree (its owner reports each one) and never rebuilt by a lookup.
// Entries point at nodes, so a move or a rename leaves them as they are.
//
// An id or a hash held by several nodes answers in the order of
// foldersmanip's depth-first search (folders: a folder's direct sub-folders
// before entering any of them; files: a folder's own files, then each
// sub-folder's subtree), so duplicates such as the 0 of local nodes the
// platform does not know resolve as the search would. Ordering a few
// candidates costs their depth; past most_ordered the tree is searched.
class tree_index
{
public:
    static constexpr std::size_t most_ordered = 64;

    // Without the hash map (only the local tree's is looked up often, and
    // it costs some 150 bytes a file) a hash is looked up by a walk.
    explicit tree_index(bool with_hashes = true) : with_hashes_(with_hashes) {}

    // Indexes a whole new tree (null: none) in place of the previous one.
    void reset(FolderInfoCustom* root);

    // A folder just attached to the tree, with everything below it.
    void add_subtree(FolderInfoCustom* folder);
    // A folder about to leave the tree (or be freed), with everything below.
    void remove_subtree(FolderInfoCustom* folder);
    void add_file(FileInfoCustom* file);
    void remove_file(FileInfoCustom* file);
    // Changes of indexed fields go through the index, which sets them.
    void set_folder_id(FolderInfoCustom* folder, long long id);
    void set_file_id(FileInfoCustom* file, long long id);
    void set_file_hash(FileInfoCustom* file, const file_hash& hash);

    FolderInfoCustom* folder(long long id) const;
    FileInfoCustom* file(long long id) const;
    // The files holding the hash, in the search's order.
    std::vector<FileInfoCustom*> files_with_hash(const file_hash& hash) const;

    // Entry counts, for checks against a walk of the tree.
    std::size_t folder_entries() const { return folders_.size(); }
    std::size_t file_entries() const { return files_.size(); }
    std::size_t hash_entries() const { return hashes_.size(); }

private:
    void index_folders(FolderInfoCustom* folder, bool add);

    const bool with_hashes_;
    FolderInfoCustom* root_ = nullptr;
    // One small entry a node (a vector a key cost some 50 bytes more a file,
    // and a copied hash text another 80): the hash map is keyed by the
    // hash's digest, its holders compared with the hash on lookup.
    node_multimap<FolderInfoCustom> folders_;
    node_multimap<FileInfoCustom> files_;
    node_multimap<FileInfoCustom> hashes_;
};
