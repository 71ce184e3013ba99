/*
 * Lists the registered tasks and erases single ones; forget clears the task's database records
 * first and drops its registration last.
 */
#include "engine/task_registry_access.h"

#include "storage/TaskManager.h"
#include "storage/databasesynchronisation.h"

namespace task_registry_access {

QList<SyncTask> tasks()
{
    return TaskManager::getInstance()->getTaskList();
}

void forget(int taskId)
{
    auto* db = databasesynchronisation::get_instance();
    db->delete_events_numbers(taskId);
    db->deleteTask(taskId);
    db->deleteTaskStatus(taskId);
    TaskManager::getInstance()->deleteTask(taskId);
}

} // namespace task_registry_access
