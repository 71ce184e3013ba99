#pragma once

#include "model/FolderInfoCustom.h"

#include <memory>

// A deep copy of a folder and its whole subtree; the copy's top node has no
// parent link (its parent_id is kept).
std::unique_ptr<FolderInfoCustom> copy_tree(const FolderInfoCustom& folder);
