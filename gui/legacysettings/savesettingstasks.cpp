// The task half of a save: the check of the added tasks, then the stop of
// the removed ones and the start of the added ones in the running client.
#include "MiscClasses/containerkeys.h"
#include "MiscClasses/genericcontainer.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/msgdispatch.h"
#include "api/apimanager.h"
#include "gui/legacysettings/legacytasks.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/legacysettings/savesettingsthread.h"
#include "gui/settings/settingservices.h"
#include "storage/TaskManager.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"

#include <algorithm>
#include <memory>

namespace {

// The values fill the "%s" marks of the translated text in order, so their order has to match the
// message.
void tell(const char* key, const QStringList& values = {})
{
    settingservices::messages()->warn(legacytext::format(key, values));
}

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// No answer, or an answer that says nothing about the folders (an invalid
// token included): the check cannot conclude.
bool inconclusive(ApiResponse status)
{
    return status == ApiResponse::OtherError || status == ApiResponse::InvalidToken ||
           status == ApiResponse::NoAnswer || status == ApiResponse::ServerError;
}

void log_error(const std::string& line)
{
    logger::error_log(line);
}

} // namespace

// Compares each added task with the configured tasks that will remain and with the tasks added
// after it. It stops at the first conflict, so the user is told of one problem at a time; without
// added tasks it returns true. Two added and three remaining tasks make 2 * 3 + 1 = 7 pairs.
bool SaveSettingsThread::check_tasks() const
{
    std::vector<taskguiinfos> existing;
    for (const syncjob& job : user_config.tasks) {
        taskguiinfos task;
        task.localPath = job.local_folder;
        task.taskId = job.id;
        task.remoteId = job.remote_folder_id;
        existing.push_back(task);
    }
    // Tasks removed in the same save are taken out first, matched by remote folder, so a folder
    // can be removed and added again in one go.
    for (const taskguiinfos& removed : folder_settings.deletedTasks) {
        const auto found =
            std::find_if(existing.begin(), existing.end(),
                         [&removed](const taskguiinfos& task) { return task.remoteId == removed.remoteId; });
        if (found != existing.end())
            existing.erase(found);
    }
    const apifunctions api = apimanager::get_instance()->get_api();
    const std::vector<taskguiinfos>& added = folder_settings.newTasks;
    for (std::size_t i = 0; i < added.size(); ++i) {
        const taskguiinfos& task = added[i];
        // A remote id of 0 means that no remote folder was chosen.
        if (task.localPath.empty() || task.remoteId == 0) {
            tell("TV_GUI_TASK_NOT_DEFINED");
            return false;
        }
        for (const taskguiinfos& other : existing)
            if (!check_pair(task, other, false, api))
                return false;
        // Starting at i + 1 compares each pair of added tasks once and no task with itself.
        for (std::size_t j = i + 1; j < added.size(); ++j)
            if (!check_pair(task, added[j], true, api))
                return false;
    }
    return true;
}

// Two tasks may share no folder on either side, neither the same one nor one inside the other. The
// local comparisons and the equal-id test come first because they need no platform query; only a
// pair that passes them costs up to two.
bool SaveSettingsThread::check_pair(const taskguiinfos& task, const taskguiinfos& other, bool other_is_new,
                                    const apifunctions& api) const
{
    if (task.localPath == other.localPath) {
        tell("TV_GUI_LOCALFOLDER_ALREADY_EXISTS", {q(task.localPath)});
        return false;
    }
    // The first argument is the outer folder and the second the inner one; the next test swaps
    // them to find the opposite nesting.
    if (genericfilesystem::is_sub_path(other.localPath, task.localPath, false)) {
        tell("TV_GUI_LOCAL_TASK_IS_SUBFOLDER", {q(task.localPath), q(other.localPath)});
        return false;
    }
    if (genericfilesystem::is_sub_path(task.localPath, other.localPath, false)) {
        tell("TV_GUI_LOCAL_TASK_IS_PARENT", {q(task.localPath), q(other.localPath)});
        return false;
    }
    if (task.remoteId == other.remoteId) {
        tell("TV_GUI_REMOTEFOLDER_ALREADY_EXISTS", {q(task.remoteName)});
        return false;
    }
    const std::string check =
        "[API] Une erreur s'est produite lors de la verification 'folder is not a child of "
        "current task'";
    // Whether one remote folder lies under the other: false (the user told
    // why) when it does or when the platform cannot tell.
    const auto apart = [&](long long root, long long folder, const std::string& suffix, const char* key) {
        // Looks for a path from root down to folder, so each call covers one direction of nesting
        // only.
        const ApiResponse status = api.get_element_path(root, folder, false).second;
        if (inconclusive(status)) {
            log_error(check + suffix + std::to_string(task.taskId));
            tell("TV_GUI_SAVE_TASK_ERROR", {q(task.localPath)});
            return false;
        }
        // Ok is the refusal here: a path was found, so folder lies under root. A conclusive
        // failure such as NotFound counts as apart.
        if (status == ApiResponse::Ok) {
            tell(key, {q(task.remoteName), q(other.localPath)});
            return false;
        }
        return true;
    };
    // The second direction is asked only when the first passed, which keeps it to one message. The
    // suffixes tell the four cases apart in the log: none and 2 for a configured task, 3 and 4 for
    // two added ones.
    return apart(other.remoteId, task.remoteId,
                 other_is_new ? " 3. taid=" : ". taid=", "TV_GUI_REMOTE_TASK_IS_SUBFOLDER") &&
           apart(task.remoteId, other.remoteId,
                 other_is_new ? " 4. taid=" : " 2. taid=", "TV_GUI_REMOTE_TASK_IS_PARENT");
}

void SaveSettingsThread::remove_tasks()
{
    // The slot can be empty; the configuration entry is then deleted directly below, as there is
    // no control to do it through stop().
    const auto control = legacytasks::task_control_slot().get();
    auto* db = databasesynchronisation::get_instance();
    for (const taskguiinfos& task : folder_settings.deletedTasks) {
        logger::log("[DBG] Tache de synchronisation supprimee : " + task.localPath);
        // The stop leaves the task's local folder and its files as they are.
        if (control)
            control->stop(task.taskId, task.localPath, true);
        else
            configurationmanager::get_instance()->delete_task(task.taskId);
        // These records are cleared on both paths, after the stop, since stop() is only asked to
        // drop the configuration entry.
        TaskManager::getInstance()->deleteTask(task.taskId);
        db->deleteTaskStatus(task.taskId);
        db->deleteSyncFolders(task.taskId);
    }
}

// Writes the settings of held_before_removal back through the manager's setters, without its
// tasks. A setting not passed on here is not put back, so a new one in userconfig needs its own
// line.
void SaveSettingsThread::restore_held_settings() const
{
    auto* manager = configurationmanager::get_instance();
    const userconfig& c = held_before_removal;
    manager->set_main_settings(c.apiHost, c.port, c.useSsl, c.accountid, c.username, c.access_token,
                               c.refresh_token, c.logToConsole, c.logFile, std::string(), c.proxy,
                               c.isConfigLocked, c.rightsenabled);
    manager->set_lan_sync(c.lan);
    manager->change_speed_limits(c.limitUpload, c.maxUpload, c.limitDownload, c.maxDownload);
    manager->set_launch_at_startup(c.startupLaunch);
    manager->set_transfers_notifications(c.transfersNotifications);
    manager->set_locks_notifications(c.locksNotifications);
    manager->set_accept_reports(c.acceptReports);
    manager->set_bc_trash(c.bcTrash);
    manager->set_os_trash(c.osTrash);
    manager->set_auto_lock(c.autoLock);
    manager->set_helper(c.helper, false);
}

void SaveSettingsThread::add_tasks()
{
    if (folder_settings.newTasks.empty())
        return;
    // Removing the last task drops the held configuration (a stored one
    // without task reads as none): the tasks added next keep the account.
    if (configurationmanager::get_instance()->get_config().apiHost.empty())
        restore_held_settings();
    // Fetched after the possible restore above, so that the tasks start with the account that is
    // held again.
    const apifunctions api = apimanager::get_instance()->get_api();
    const std::string account_id = apimanager::get_instance()->get_account().id;
    // Counts the tasks left after the removal that do not poll; add_task() compares the count with
    // its limit.
    int watched = 0;
    for (const syncjob& job : configurationmanager::get_instance()->get_config().tasks)
        if (job.filewatcher_type == filewatchertype::Native ||
            job.filewatcher_type == filewatchertype::Automatic)
            ++watched;
    // The result is not used: a task that fails has reported it and cleaned up, and the next ones
    // are still tried.
    for (const taskguiinfos& task : folder_settings.newTasks)
        add_task(task, api, account_id, watched);
}

// Registers the task in the configuration, the registry and the database, then starts it. The id
// given by the configuration ties the three together; if a later step fails, the entries are taken
// out again and the user is told.
bool SaveSettingsThread::add_task(const taskguiinfos& task, const apifunctions& api,
                                  const std::string& account_id, int& watched)
{
    auto* config = configurationmanager::get_instance();
    auto* registry = TaskManager::getInstance();
    auto* db = databasesynchronisation::get_instance();
    syncjob job;
    job.local_folder = task.localPath;
    job.remote_folder_id = task.remoteId;
    job.override_mode = brinx::override_mode::OverrideAuto;
    job.sync_mode = syncmode::TwoWays;
    job.filewatcher_type = filewatchertype::Automatic;
    job.id = config->add_task(task.localPath, task.remoteId, syncmode::TwoWays,
                              brinx::override_mode::OverrideAuto);
    logger::log("[DBG] Tache de synchronisation ajoutee : \"" + task.localPath +
                "\" reinitDir=" + std::to_string(static_cast<int>(task.direction)) +
                " remoteFolderId=" + std::to_string(task.remoteId) + " taid=" + std::to_string(job.id));

    SyncTask record;
    record.localPath = task.localPath;
    record.taskId = job.id;
    record.remoteFolderId = task.remoteId;
    record.reinitDirection = task.direction;
    record.syncStage = NotStarted;
    // An id of 0 or less means that the configuration did not take the task; nothing is then
    // registered, and the start below is skipped.
    if (job.id > 0) {
        registry->addTask(record);
        // The status is written only when the registry really holds the task, which the start
        // requires as well.
        if (registry->getTask(job.id))
            db->addTaskStatus(job.id, TaskManager::directionName(task.direction), false);
    }
    // With four watched tasks counted this one stays Automatic; from five on it polls its folder
    // instead.
    if (watched >= 5)
        job.filewatcher_type = filewatchertype::Poller;

    const auto control = legacytasks::task_control_slot().get();
    // A folder gone or closed to the account cannot be synchronised.
    const ApiResponse access = api.canAccessFolder(task.remoteId);
    // Only a clear refusal counts as unreachable. Another failure, such as no answer, still lets
    // the start be tried.
    const bool reachable = access != ApiResponse::NotFound && access != ApiResponse::Forbidden;
    // The chosen platform folder is synchronised in full, not as placeholders.
    const bool started = job.id > 0 && reachable && registry->getTask(job.id) && control &&
                         db->addSyncFolders(job.id, {task.remoteId}) &&
                         control->start(job, api, account_id, user_config.secureCompare);
    if (!started) {
        // Nothing of a task that did not start stays behind.
        if (job.id > 0) {
            if (control)
                control->stop(job.id, job.local_folder, true);
            // Repeats the removal asked of stop(), because without a control nothing else would
            // delete the configuration entry.
            config->delete_task(job.id);
            registry->deleteTask(job.id);
            db->deleteTaskStatus(job.id);
            db->deleteSyncFolders(job.id);
        }
        log_error(
            "[API] Une erreur s'est produite lors de l'initialisation de la tache de synchronisation. taid=" +
            std::to_string(job.id));
        tell("TV_GUI_SAVE_TASK_ERROR", {q(task.localPath)});
        return false;
    }
    apimanager::get_instance()->set_one_or_more_task_active(true);
    if (job.filewatcher_type == filewatchertype::Native)
        ++watched;
    auto message = std::make_unique<genericcontainer<std::string>>();
    message->set(containerkeys::TASK_OP_TASKID, job.id);
    message->set(containerkeys::TASK_OP_ADDED, true);
    // release() gives up ownership to the dispatcher, so the message must be complete by now and
    // not be used afterwards.
    msgdispatch::get_instance()->add_to_group(message.release(), containerkeys::TASK_OP_GROUP);
    return true;
}
