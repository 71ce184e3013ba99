#include "lifecycle/applicationinitialisation.h"

#include "MiscClasses/logger.h"
#include "app/startup/taskstarter.h"
#include "engine/FolderWatcher.h"
#include "model/state_manager.h"

#include <mutex>

namespace {

struct starter_slot
{
    std::mutex mutex;
    task_starter starter;
};

starter_slot& slot()
{
    static starter_slot instance;
    return instance;
}

bool watch_and_register(const syncjob& task)
{
    state_manager::get_instance()->register_task(task.id, task.local_folder);
    if (task.sync_mode != syncmode::TwoWays && task.sync_mode != syncmode::OneWayFromClient)
        return true;
    if (LocalEventListener::getInstance()->addWatcher(task.id, task.local_folder))
        return true;
    logger::error_log("[APP] Impossible de surveiller le dossier de la tache taid=" +
                      std::to_string(task.id));
    return false;
}

} // namespace

void set_task_starter(task_starter starter)
{
    std::lock_guard<std::mutex> lock(slot().mutex);
    slot().starter = std::move(starter);
}

bool task_starter_installed()
{
    std::lock_guard<std::mutex> lock(slot().mutex);
    return static_cast<bool>(slot().starter);
}

bool applicationinitialisation::init_task(const syncjob& task, const apifunctions& api,
                                          const std::string& account_id, bool secure_compare)
{
    task_starter starter;
    {
        std::lock_guard<std::mutex> lock(slot().mutex);
        starter = slot().starter;
    }
    if (starter)
        return starter(task, api, account_id, secure_compare);
    return watch_and_register(task);
}
