/*
 * Rebuilds a subtree recursively: nodes are copy-constructed, pointed at their new parent and
 * handed to its lists, files before sub-folders, in the source's order.
 */
#include "model/tree_copy.h"

std::unique_ptr<FolderInfoCustom> copy_tree(const FolderInfoCustom& folder)
{
    auto copy = std::make_unique<FolderInfoCustom>(folder); // own fields only
    copy->parent = nullptr;
    copy->files.reserve(folder.files.size());
    for (const FileInfoCustom* file : folder.files) {
        auto file_copy = std::make_unique<FileInfoCustom>(*file);
        file_copy->parent = copy.get();
        copy->files.push_back(file_copy.release());
    }
    copy->folders.reserve(folder.folders.size());
    for (const FolderInfoCustom* child : folder.folders) {
        std::unique_ptr<FolderInfoCustom> child_copy = copy_tree(*child);
        // The recursive call returns its top with a null parent, so the link is made here.
        child_copy->parent = copy.get();
        copy->folders.push_back(child_copy.release());
    }
    return copy;
}
