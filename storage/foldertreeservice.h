#pragma once

#include <memory>
#include <string>

// What the database facade asks of the folder-tree manager: the local base
// directory of a task's folder trees ("" when the task has none).
class foldertreeservice
{
public:
    virtual ~foldertreeservice() = default;
    virtual std::string get_base_directory(int task_id) const = 0;

    static void install(std::shared_ptr<foldertreeservice> implementation);
    static std::shared_ptr<foldertreeservice> current();
};
