#pragma once

// Header only: used by test programs that link the model library.
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"

#include <memory>
#include <string>

namespace ruvedtest {

// A task's root folder (-1) holding one sub-folder with the given id; both
// fully synchronised.
inline std::unique_ptr<FolderInfoCustom> root_with_child(long long child_id, const std::string& name)
{
    auto root = std::make_unique<FolderInfoCustom>();
    root->id = -1;
    root->sync_type = FolderInfoCustom::Full;
    auto child = std::make_unique<FolderInfoCustom>();
    child->id = child_id;
    child->parent_id = -1;
    child->name = name;
    child->parent = root.get();
    child->sync_type = FolderInfoCustom::Full;
    root->folders.push_back(child.get());
    child.release(); // the root frees its children
    return root;
}

// A new folder of the given sync type, appended to the parent (which then
// owns it) unless the parent is null.
inline FolderInfoCustom* new_folder(long long id, const std::string& name, FolderInfoCustom* parent,
                                    QFlags<FolderInfoCustom::SyncType> type)
{
    auto* folder = new FolderInfoCustom();
    folder->id = id;
    folder->name = name;
    folder->sync_type = type;
    if (parent != nullptr) {
        folder->parent = parent;
        folder->parent_id = parent->id;
        parent->folders.push_back(folder);
    }
    return folder;
}

// A new sub-folder appended to the parent, which owns it.
inline FolderInfoCustom* add_folder(FolderInfoCustom* parent, const std::string& name, long long id)
{
    return new_folder(id, name, parent, QFlags<FolderInfoCustom::SyncType>());
}

// A new file appended to the parent, which owns it.
inline FileInfoCustom* add_file(FolderInfoCustom* parent, const std::string& name, long long id,
                                const std::string& hash = "", unsigned long long size = 0)
{
    auto* file = new FileInfoCustom();
    file->name = name;
    file->id = id;
    file->hash = hash;
    file->size = size;
    file->parent = parent;
    file->parent_id = parent->id;
    parent->files.push_back(file);
    return file;
}

} // namespace ruvedtest
