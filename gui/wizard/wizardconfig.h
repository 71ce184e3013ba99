#pragma once

#include "MiscClasses/syncjob.h"
#include "storage/SyncTask.h"
#include "storage/userconfig.h"

#include <QMutex>
#include <string>
#include <vector>

// What the first-run wizard's pages choose, applied as sync tasks of the
// configuration when the wizard is finished.
class wizardconfig
{
public:
    // One job with the side that wins its first synchronisation.
    struct job
    {
        syncjob task;
        SyncDirection direction = SyncDirectionNone;
    };

    // The outcome of apply_config(): the message key of the failure, empty
    // when everything was written.
    struct outcome
    {
        std::string error_key;
        std::string failed_path;
        bool ok() const { return error_key.empty(); }
    };

    wizardconfig() = default;
    wizardconfig(const wizardconfig&) = delete;
    wizardconfig& operator=(const wizardconfig&) = delete;

    void set_sync_jobs(const std::vector<job>& jobs);
    std::vector<job> get_sync_jobs();
    void set_open_folder(bool open);
    bool get_open_folder();
    userconfig::ProxyConfig get_ProxyConfig() const { return proxy; }
    void set_ProxyConfig(const userconfig::ProxyConfig& config) { proxy = config; }

    // Creates the missing folders, then adds the tasks with their first-sync
    // side; a failure stops before anything further is written.
    outcome apply_config();

private:
    QMutex mutex;
    std::vector<job> sync_jobs;
    bool open_folder = false;
    userconfig::ProxyConfig proxy;
};
