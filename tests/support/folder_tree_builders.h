#pragma once

// Header only: used by test programs that link the model library.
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

} // namespace ruvedtest
