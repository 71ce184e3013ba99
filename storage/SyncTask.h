#pragma once

#include <string>

// The side that wins a task's initial synchronisation; the names are what the
// tasksync table stores.
enum SyncDirection : int
{
    SyncDirectionRemote = 0,
    SyncDirectionLocal = 1,
    SyncDirectionNone = 2,
    SyncDirectionImport = 3,
    SyncDirectionExport = 4
};

enum SyncStage : int
{
    NotStarted = 0,
    FetchingEvents = 1,
    EventsFetched = 2
};

// Run-time view of one sync task, held by the task registry.
struct SyncTask
{
    std::string localPath;
    int taskId = 0;
    long long remoteFolderId = 0;
    bool fullySyncOnce = false;
    bool canStartFullSync = false;
    SyncDirection reinitDirection = SyncDirectionNone;
    SyncStage syncStage = NotStarted;
};
