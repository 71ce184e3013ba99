#pragma once

#include "MiscClasses/serviceslot.h"

#include <memory>
#include <string>

// What the database facade asks of the folder-tree manager: the local base
// directory of a task's folder trees ("" when the task has none).
class foldertreeservice
{
public:
    virtual ~foldertreeservice() = default;
    virtual std::string get_base_directory(int task_id) const = 0;
};

// The seam's implementation, installed at start-up.
serviceslot<foldertreeservice>& foldertreeservice_slot();
