#include "app/startup/taskflags.h"

#include "storage/TaskManager.h"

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
