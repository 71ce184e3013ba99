/*
 * Passes the task start's questions and settings on to the TaskManager singleton, turning its
 * direction enum into text and a plain int into its stage enum. The reinitialisation requests
 * alone are kept here, in a mutex-guarded set that lives as long as the process.
 */
#include "app/startup/taskflags.h"

#include "storage/TaskManager.h"

#include <mutex>
#include <set>

bool taskflags::synced_once(int task)
{
    return TaskManager::getInstance()->isFullySyncOnce(task);
}

void taskflags::set_full_sync(bool flag, int task)
{
    TaskManager::getInstance()->setFullSyncTask(flag, task);
}

void taskflags::set_can_start_full_sync(int task, bool flag)
{
    TaskManager::getInstance()->setCanStartFullSync(task, flag);
}

std::string taskflags::reinit_priority(const std::string& path)
{
    switch (TaskManager::getInstance()->getReinitDirection(path)) {
    case SyncDirectionRemote:
        return "remote";
    case SyncDirectionLocal:
        return "local";
    case SyncDirectionImport:
        return "import";
    case SyncDirectionExport:
        return "export";
    default:
        return "none";
    }
}

void taskflags::update_task_id(const std::string& path, int task)
{
    TaskManager::getInstance()->updateTaskId(path, task);
}

void taskflags::set_sync_stage(int task, int stage)
{
    TaskManager::getInstance()->setSyncStage(task, SyncStage(stage));
}

namespace {

std::mutex reinit_mutex;
std::set<int>& reinit_requests()
{
    static std::set<int> tasks;
    return tasks;
}

} // namespace

void taskflags::request_reinitialisation(int task)
{
    std::lock_guard<std::mutex> lock(reinit_mutex);
    reinit_requests().insert(task);
}

bool taskflags::take_reinitialisation(int task)
{
    std::lock_guard<std::mutex> lock(reinit_mutex);
    // erase gives the number of ids removed, so a request is answered once: request 7 twice, and
    // the first take of 7 is true, the second false.
    return reinit_requests().erase(task) != 0;
}
