/*
 * Reads the task manager's registry into plain ids and folder ids, taking a fresh copy at each
 * call.
 */
#include "engine/remotefile_tasks.h"

#include "storage/TaskManager.h"

namespace remotefiletasks {

std::vector<int> ids()
{
    std::vector<int> out;
    for (const SyncTask& task : TaskManager::getInstance()->getTaskList())
        out.push_back(task.taskId);
    return out;
}

bool remoteRoot(int task, long long& root)
{
    const std::optional<SyncTask> found = TaskManager::getInstance()->getTask(task);
    if (!found)
        return false;
    // Written for a known task only; otherwise the caller's value stays as it was.
    root = found->remoteFolderId;
    return true;
}

} // namespace remotefiletasks
