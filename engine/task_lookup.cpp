/*
 * Passes task queries on to the task manager, copying its Qt list into a standard vector for the
 * callers.
 */
#include "engine/task_lookup.h"

#include "storage/TaskManager.h"

namespace task_lookup {

std::optional<SyncTask> task(int id)
{
    return TaskManager::getInstance()->getTask(id);
}

std::vector<SyncTask> tasks()
{
    const QList<SyncTask> all = TaskManager::getInstance()->getTaskList();
    return std::vector<SyncTask>(all.begin(), all.end());
}

} // namespace task_lookup
