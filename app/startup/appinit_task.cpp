/*
 * Starts a single synchronisation task. A starter installed in the process-wide slot takes over
 * the whole start; with the slot empty, the task is registered and its folder watched here.
 */
#include "lifecycle/applicationinitialisation.h"

#include "MiscClasses/logger.h"
#include "app/startup/taskstarter.h"
#include "engine/FolderWatcher.h"
#include "model/state_manager.h"

#include <memory>

namespace {

bool watch_and_register(const syncjob& task)
{
    // The start-up tries a failed task again later, so this call can come more than once for the
    // same task.
    state_manager::get_instance()->register_task(task.id, task.local_folder);
    // Only modes that send local changes need a watcher; the others are done once registered.
    if (task.sync_mode != syncmode::TwoWays && task.sync_mode != syncmode::OneWayFromClient)
        return true;
    if (LocalEventListener::getInstance()->addWatcher(task.id, task.local_folder))
        return true;
    logger::error_log("[APP] Impossible de surveiller le dossier de la tache taid=" +
                      std::to_string(task.id));
    return false;
}

} // namespace

serviceslot<task_starter>& task_starter_slot()
{
    static serviceslot<task_starter> slot;
    return slot;
}

bool applicationinitialisation::init_task(const syncjob& task, const apifunctions& api,
                                          const std::string& account_id, bool secure_compare)
{
    if (const std::shared_ptr<task_starter> starter = task_starter_slot().get())
        return starter->start_task(task, api, account_id, secure_compare);
    return watch_and_register(task);
}
