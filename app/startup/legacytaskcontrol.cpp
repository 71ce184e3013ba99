/*
 * Passes the settings window's task requests on: a start goes to the start-up's initialisation
 * object, a direction question to its dialog, and a stop to one of two receivers.
 */
#include "app/startup/legacytaskcontrol.h"

#include "errors/error_services.h"
#include "gui/activity/syncdirectionchoice.h"
#include "lifecycle/applicationinitialisation.h"

bool legacy_task_control::start(const syncjob& task, const apifunctions& api, const std::string& account_id,
                                bool secure_compare)
{
    return applicationinitialisation::getInstance()->init_task(task, api, account_id, secure_compare);
}

void legacy_task_control::stop(int task, const std::string& folder, bool remove)
{
    // A stopper installed in the slot takes precedence; the initialisation object handles the stop
    // only when the slot is empty.
    if (const auto stopper = error_task_stopper_slot().get())
        stopper->stop_task_synchronization(task, folder, remove);
    else
        applicationinitialisation::getInstance()->stop_task_synchronization(task, folder, remove);
}

std::optional<SyncDirection> legacy_task_control::ask_direction(const std::string& local_path,
                                                                QWidget* parent, bool repair)
{
    return syncdirectionchoice::ask(local_path, parent, repair);
}
