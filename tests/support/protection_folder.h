#pragma once

#include "MiscClasses/protection_scope.h"

#include <string>

namespace ruvedtest {

// A folder registered as a task folder while this lives, so the disk
// protections may act strictly inside it.
class ProtectedTaskFolder
{
public:
    explicit ProtectedTaskFolder(const std::string& folder, int task = 1) : task_(task)
    {
        protection_scope::add_task_folder(task, folder);
    }
    ~ProtectedTaskFolder() { protection_scope::remove_task_folder(task_); }
    ProtectedTaskFolder(const ProtectedTaskFolder&) = delete;
    ProtectedTaskFolder& operator=(const ProtectedTaskFolder&) = delete;

private:
    int task_;
};

} // namespace ruvedtest
