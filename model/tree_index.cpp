#include "model/tree_index.h"

#include "MiscClasses/foldersmanip.h"
#include "model/FolderInfoCustom.h"

namespace {

// foldersmanip looks at a folder's direct sub-folders before entering any of
// them.
void index_sub_folders(FolderInfoCustom* folder, std::unordered_map<long long, FolderInfoCustom*>& out)
{
    for (FolderInfoCustom* child : folder->folders)
        out.emplace(child->id, child);
    for (FolderInfoCustom* child : folder->folders)
        index_sub_folders(child, out);
}

// Files: a folder's own files, then each sub-folder's subtree in turn.
void index_files(FolderInfoCustom* folder, std::unordered_map<long long, FileInfoCustom*>& out)
{
    for (FileInfoCustom* file : folder->files)
        out.emplace(file->id, file);
    for (FolderInfoCustom* child : folder->folders)
        index_files(child, out);
}

} // namespace

bool tree_index::ready(FolderInfoCustom* root)
{
    if (built_)
        return true;
    if (++searches_ <= searches_before_build)
        return false;
    build(root);
    return true;
}

void tree_index::build(FolderInfoCustom* root)
{
    // clear() keeps the buckets: a rebuild of a tree of the same size does
    // not rehash.
    folders_.clear();
    files_.clear();
    if (root != nullptr) {
        folders_.emplace(root->id, root);
        index_sub_folders(root, folders_);
        index_files(root, files_);
    }
    built_ = true;
}

FolderInfoCustom* tree_index::folder(FolderInfoCustom* root, long long id)
{
    if (!ready(root))
        return foldersmanip::get_folder_by_id(root, id, true);
    const auto found = folders_.find(id);
    return found == folders_.end() ? nullptr : found->second;
}

FileInfoCustom* tree_index::file(FolderInfoCustom* root, long long id)
{
    if (!ready(root))
        return foldersmanip::get_file_by_id(root, id, true);
    const auto found = files_.find(id);
    return found == files_.end() ? nullptr : found->second;
}
