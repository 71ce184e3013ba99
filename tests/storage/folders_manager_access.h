#pragma once

#include "model/folders_manager.h"

#include <cstdint>

// The manager's friend: outside the sources' own namespace.
struct folders_manager_access
{
    static folders_manager::folder_data* record(int task)
    {
        return folders_manager::get_instance()->get_manager(task);
    }
    // How many operations that may move, rename or renumber a folder ran so far.
    static std::uint64_t folder_changes() { return folders_manager::get_instance()->folder_changes_; }
};
