#pragma once

// The real start-up against the fake platform: a stored configuration that
// signs in with the account's token, one task on a real folder below the
// account's root, a public configuration with its own thread counts and a
// non-empty event log. Each case runs in its own process (CTest), so the
// process-wide services start fresh.
#include "MiscClasses/stoprequest.h"
#include "app/startup/startupseams.h"
#include "app/startup/taskregistration.h"
#include "engine/EventManager.h"
#include "engine/FolderWatcher.h"
#include "ipc/localhelpers.h"
#include "lifecycle/applicationinitialisation.h"
#include "model/state_manager.h"
#include "tests/app/maintenance_fixture.h"

#include <dirent.h>

namespace startuptest {

using namespace maintenancetest;

inline std::size_t thread_count()
{
    std::size_t count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    return count;
}

// The names of the process's threads, for failure messages.
inline std::string thread_names()
{
    std::string names;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names += ruvedtest::read_file(std::string("/proc/self/task/") + entry->d_name + "/comm");
        closedir(dir);
    }
    return names;
}

inline std::string public_config(int presync, int sync)
{
    return "{\"features\":{\"lock_read\":false},\"tolvane\":{\"rights\":false,\"presync_thread\":" +
           std::to_string(presync) + ",\"sync_thread\":" + std::to_string(sync) + "},\"config\":{}}";
}

class StartupTest : public PlatformTest
{
protected:
    StartupTest()
    {
        apimanager::dispose();
        configurationmanager::dispose();
        // A case run after another in the same process finds the facade on
        // the other case's (removed) home.
        databasesynchronisation::dispose();
        root = id(account.roots.front());
        sync_folder = home.root() + "/Sync";
        std::filesystem::create_directories(sync_folder);
        platform.set_public_config(public_config(4, 6));
        platform.events().append("create", "folder", root, root, account.id);
        userconfig stored = signed_in_config();
        stored.helper = false;
        auto* facade = databasesynchronisation::get_instance();
        EXPECT_TRUE(facade->set_config(&stored));
        syncjob task;
        task.local_folder = sync_folder;
        task.remote_folder_id = root;
        task_id = facade->addTask(task);
        EXPECT_GT(task_id, 0);
        configurationmanager::dispose();
        stoprequest::instance().reset();
        // The coordinator's own thread exists before the start-up counts.
        EventManager::getInstance();
    }
    ~StartupTest() override
    {
        stop_started();
        state_manager::dispose();
        stoprequest::instance().reset();
    }

    // Stops what the start-up started, as the exit does.
    void stop_started()
    {
        applicationinitialisation::getInstance()->stop_started_threads();
        // The engine's work ends with its thread, before the services it uses go.
        QThread* coordinator = EventManager::getInstance()->coordinatorThread();
        coordinator->quit();
        coordinator->wait();
        EventManager::getInstance()->stopEngineThreads();
    }

    // The program log, read once what the start-up started has stopped:
    // reading it ends the log writer, which their threads still write to.
    std::string stopped_log()
    {
        stop_started();
        return log.text();
    }

    // Caches and a handled event row, as a task synchronised earlier has.
    void mark_synchronised(int task)
    {
        auto* facade = databasesynchronisation::get_instance();
        for (const bool local : {true, false}) {
            FolderInfoCustom tree;
            tree.id = -1; // a task's root
            EXPECT_TRUE(facade->add_folder(&tree, task, local, true, false));
        }
        RemoteEventEntity handled(RemoteEventEntity::Generated);
        handled.setEventId(1);
        handled.setTaskId(task);
        handled.setStatus(true);
        EXPECT_TRUE(facade->addEvent(handled, false));
    }

    // The start-up thread's steps up to the initialisation.
    bool start(bool& show_error)
    {
        applicationinitialisation* init = applicationinitialisation::getInstance();
        init->init_singletons();
        install_startup_seams();
        return init->initialise(show_error);
    }

    LogFile log;
    long long root = 0;
    std::string sync_folder;
    int task_id = 0;
};

} // namespace startuptest
