#pragma once

#include "storage/SyncTask.h"
#include "storage/userconfig.h"

#include <cstdint>
#include <string>
#include <vector>

// The switches of the General tab. Built from the stored configuration, so
// the fields the tab does not show keep their stored values through a save.
struct generalsettings
{
    generalsettings() = default;
    explicit generalsettings(const userconfig& stored)
        : startupLaunch(stored.startupLaunch), transfersNotifications(stored.transfersNotifications),
          locksNotifications(stored.locksNotifications), acceptReports(stored.acceptReports),
          bcTrash(stored.bcTrash), osTrash(stored.osTrash), helper(stored.helper), autoLock(stored.autoLock),
          isConfigLocked(stored.isConfigLocked)
    {
    }

    bool startupLaunch = true;
    bool transfersNotifications = true;
    bool locksNotifications = true;
    bool acceptReports = true;
    bool bcTrash = true;
    bool osTrash = true;
    bool helper = true;
    bool autoLock = true;
    bool isConfigLocked = false;
};

// Limits in bytes per second; 64 bits so that large kilobyte values fit.
struct bandwidthsettings
{
    bool limitUpload = false;
    std::uint64_t uploadLimit = 0;
    bool limitDownload = false;
    std::uint64_t downloadLimit = 0;
};

// One sync task as the Folders tab shows and edits it.
struct taskguiinfos
{
    std::string localPath;
    int taskId = 0;
    std::string remoteName;
    long long remoteId = 0;
    // The first-sync direction chosen for a new task.
    SyncDirection direction = SyncDirectionNone;
};

struct foldersettings
{
    std::vector<taskguiinfos> deletedTasks;
    std::vector<taskguiinfos> newTasks;
};
