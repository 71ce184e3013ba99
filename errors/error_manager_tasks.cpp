// The reports that keep no record: they stop tasks or tell the user at once.
#include "errors/error_manager.h"

#include "MiscClasses/containerkeys.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/miscmethods.h"
#include "MiscClasses/msgdispatch.h"
#include "api/apimanager.h"
#include "errors/async_exec.h"
#include "errors/error_services.h"
#include "storage/configurationmanager.h"

#include <memory>

namespace {

// Does nothing while no stopper is installed; the callers then go on with their remaining steps
// all the same.
void stop_task(int task_id, const std::string& folder, bool remove)
{
    if (const auto stopper = error_task_stopper_slot().get())
        stopper->stop_task_synchronization(task_id, folder, remove);
}

} // namespace

void error_manager::handle_remote_folder_inaccessible(int task_id, const std::string& folder, bool deleted)
{
    const std::string path = folder;
    // The job keeps its own copy of the folder, as the caller's string may be gone when it runs.
    // It also keeps this, so the manager must outlive it.
    async_exec<void>::run(
        [this, task_id, path, deleted] { pv_handle_remote_folder_inaccessible(task_id, path, deleted); });
}

void error_manager::pv_handle_remote_folder_inaccessible(int task_id, const std::string& folder, bool deleted)
{
    // With remove set, a task whose remote folder is deleted or closed to the user also leaves the
    // configuration.
    stop_task(task_id, folder, true);
    const std::string text = internationalizationmanager::get_instance()->get_translation_for(
        deleted ? "TV_GUI_TASK_REMOTE_FOLDER_DELETED" : "TV_GUI_TASK_REMOTE_FOLDER_PERMISSION_DENIED",
        folder);
    logger::get_instance()->log(text, LoggingLevel::ALL, guilogging::ERROR);
}

void error_manager::handle_filewatcher_error(int task_id, const std::string& folder)
{
    const std::string path = folder;
    async_exec<void>::run([this, task_id, path] { pv_handle_filewatcher_error(task_id, path); });
}

void error_manager::pv_handle_filewatcher_error(int task_id, const std::string& folder)
{
    // Here the task is stopped but stays in the configuration.
    stop_task(task_id, folder, false);
    const std::string text =
        internationalizationmanager::get_instance()->get_translation_for("TV_GUI_FILEWATCHER_ERROR", folder);
    logger::get_instance()->log(text, LoggingLevel::ERROR, guilogging::ERROR);
}

void error_manager::handle_delete_user_content_error()
{
    logger::get_instance()->log(
        internationalizationmanager::get_instance()->get_translation_for("TV2_DELETE_USER_CONTENT_ERROR"),
        LoggingLevel::INFO, guilogging::NO_GUI);
    // A copy taken before any stop: stopping with remove set drops tasks from the configuration,
    // yet the second loop still needs their folders.
    const userconfig config = configurationmanager::get_instance()->get_config();
    // Every task is told to stop, and the connection is closed, before a local file is erased, so
    // that no task still at work takes the erasure for changes to synchronise.
    for (const auto& task : config.tasks)
        stop_task(task.id, task.local_folder, true);
    apimanager::get_instance()->disconnect(false);
    for (const auto& task : config.tasks)
        // Every entry goes, at any depth; the task folder itself stays.
        genericfilesystem::erase_folder_content(task.local_folder, false);
    // Asked for last, once the folders have been dealt with.
    auto message = std::make_unique<genericcontainer<std::string>>();
    message->set(containerkeys::MSG_CLOSE_APP, 1);
    msgdispatch::get_instance()->add(message.release());
}

void error_manager::handle_path2long_error_at_task_init(const std::string& task_folder,
                                                        const std::list<std::string>& paths)
{
    unsigned int id = 0;
    {
        // Takes an id for the notice alone; no record is added to errors, so this id cannot be
        // found there later.
        std::lock_guard<std::mutex> lock(errors_mutex);
        id = take_id();
    }
    auto message = std::make_unique<genericcontainer<std::string>>();
    message->set(containerkeys::ERROR_NOTIF_OBJ, task_folder);
    message->set(containerkeys::ERROR_NOTIF_OBJ2, paths);
    post_added(error_type::path2long_at_init, id, message.release(), false, false);
}

bool error_manager::generate_path2long_report(std::list<std::string> paths)
{
    std::string text;
    for (const std::string& path : paths)
        text += path + "\r\n";
    // The folder is joined to the name as it is, so it has to end with a separator.
    const std::string file = genericfilesystem::get_temp_folder() + "rapport.txt";
    miscmethods::write_file(file, text);
    miscmethods::open_file(file);
    return true;
}
