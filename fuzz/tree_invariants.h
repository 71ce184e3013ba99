#pragma once

// Invariants of a tree read from the platform, shared by the harnesses.
#include "MiscClasses/genericfilesystem.h"
#include "fuzz/fuzz_input.h"
#include "model/FolderInfoCustom.h"

#include <cstddef>

namespace fuzzinput {

inline bool usable_name(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Every node below `folder` has a usable name and points at its parent;
// returns the number of nodes, the folder itself included.
inline std::size_t check_tree(const FolderInfoCustom* folder, bool named)
{
    if (named)
        FUZZ_CHECK(usable_name(folder->name));
    std::size_t count = 1;
    for (const FileInfoCustom* file : folder->files) {
        FUZZ_CHECK(file != nullptr && file->parent == folder);
        FUZZ_CHECK(usable_name(file->name));
        ++count;
    }
    for (const FolderInfoCustom* sub : folder->folders) {
        FUZZ_CHECK(sub != nullptr && sub->parent == folder);
        // The virtual spaces are named by the program.
        count += check_tree(sub, !FolderInfoCustom::isVirtualFolder(sub->id));
    }
    return count;
}

} // namespace fuzzinput
