// Taking one running task out of the engine.
#include "lifecycle/applicationinitialisation.h"

#include "MiscClasses/containerkeys.h"
#include "MiscClasses/genericcontainer.h"
#include "MiscClasses/msgdispatch.h"
#include "api/apimanager.h"
#include "app/startup/taskservices.h"
#include "engine/FolderWatcher.h"
#include "ipc/FileExplorerRefresher.h"
#include "model/brindlecovelocks.h"
#include "model/folders_manager.h"
#include "model/safe_folder_protector.h"
#include "model/state_manager.h"
#include "presync/eventsmanager.h"
#include "presync/pollermanager.h"
#include "presync/raweventsmanager.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "storage/userconfig.h"

#include <chrono>
#include <memory>
#include <thread>

// Works in a fixed order: intake for the task is stopped first, the events already held are waited
// out, and only then are its database, folder manager and lock entries dropped. Blocks the calling
// thread for as long as that takes. The watcher and the raw and typed queues are addressed by
// `task_id`, the poller and the locks by `folder`, so both must belong to the same task.
void applicationinitialisation::stop_task_synchronization(int task_id, const std::string& folder, bool remove)
{
    FileExplorerRefresher refresher;
    LocalEventListener::getInstance()->deleteWatcher(task_id);
    pollermanager* poller = pollermanager::get_instance();
    poller->remove_task(folder);
    raweventsmanager* raw = raweventsmanager::get_instance();
    const bool raw_pending = raw->stop_accepting_events_for_sync_dir(task_id);
    const bool typed_pending = eventsmanager::get_instance()->stop_accepting_events_for_sync_dir(task_id);
    // A poller between two fetches, or none, brings no more events of the task.
    const auto poller_idle = [poller] {
        const pollerstatus::pollerstatus status = poller->get_poller_status();
        return status == pollerstatus::waiting || status == pollerstatus::stopped;
    };
    // When nothing is held and the poller is idle, the loop is skipped and the stop goes through
    // without any sleep.
    bool pending = raw_pending || typed_pending || !poller_idle();
    // Has no upper bound. State is looked at once per second, so work that ends 200 ms after a
    // check still costs the rest of that second.
    while (pending) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        pending = raw->remaining_events_for_sync_dir(task_id, true, true, false, true, true, true) ||
                  !poller_idle();
    }

    // With `remove` the task leaves the configuration; without it just the folder's entry in the
    // synchronisation database is deleted, through a different manager.
    if (remove)
        configurationmanager::get_instance()->delete_task(task_id);
    else
        databasesynchronisation::get_instance()->delete_sync_dir(folder);
    folders_manager::get_instance()->remove_manager(task_id);
    brindlecovelocks* locks = brindlecovelocks::get_instance();
    locks->unlock_all_files_in_folder(folder);
    locks->clear_fs_locks(folder);
    safe_folder_protector::get_instance().unlock(folder);
    // Lifts the stops set at the top. They are lifted after the records and locks are gone, so an
    // event accepted from here on no longer meets a half-removed task.
    raw->restart_accepting_events_for_sync_dir(task_id);
    eventsmanager::get_instance()->restart_accepting_events_for_sync_dir(task_id);
    state_manager::get_instance()->unregister_task(task_id);
    refresher.notify_os_of_changes();

    // Read after the removal above, so the active flag is worked out from the task list as it
    // stands now.
    const userconfig config = configurationmanager::get_instance()->get_config();
    apimanager::get_instance()->set_one_or_more_task_active(!config.tasks.empty());

    auto message = std::make_unique<genericcontainer<std::string>>();
    message->set(containerkeys::TASK_OP_TASKID, task_id);
    message->set(containerkeys::TASK_OP_ADDED, false);
    message->set(containerkeys::TASK_OP_PERSIST, remove);
    // `release()` ends the unique_ptr's ownership; `message` is null afterwards and must not be
    // used again.
    msgdispatch::get_instance()->add_to_group(message.release(), containerkeys::TASK_OP_GROUP);
    // Waits until the refresh request has been sent.
    refresher.dispose();
}

void task_stop_service::stop_task_synchronization(int task, const std::string& folder, bool remove)
{
    applicationinitialisation::getInstance()->stop_task_synchronization(task, folder, remove);
}

bool task_start_service::start_task(const syncjob& task, const apifunctions& api,
                                    const std::string& account_id, bool secure_compare)
{
    return applicationinitialisation::getInstance()->start_task(task, api, account_id, secure_compare);
}
