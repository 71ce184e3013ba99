/*
 * Keeps the wizard's chosen jobs and open-folder choice behind one mutex until the wizard ends,
 * then turns them into folders, configuration rows and running tasks. The pages write through the
 * setters; apply_config() reads the same fields, makes the missing local folders, writes one task
 * per job that has a path and may open a folder at the end. The first failure ends the run and
 * comes back as an outcome with a message key and the path concerned.
 */
#include "gui/wizard/wizardconfig.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/miscmethods.h"
#include "storage/TaskManager.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"

#include <QMutexLocker>

void wizardconfig::set_sync_jobs(const std::vector<job>& jobs)
{
    QMutexLocker lock(&mutex);
    sync_jobs = jobs;
}

std::vector<wizardconfig::job> wizardconfig::get_sync_jobs()
{
    QMutexLocker lock(&mutex);
    return sync_jobs;
}

void wizardconfig::set_open_folder(bool open)
{
    QMutexLocker lock(&mutex);
    open_folder = open;
}

bool wizardconfig::get_open_folder()
{
    QMutexLocker lock(&mutex);
    return open_folder;
}

wizardconfig::outcome wizardconfig::apply_config()
{
    // Held until the return, disk and database work included, so the jobs cannot change between
    // the two loops. The mutex is not recursive: calling one of the getters from here would block
    // for good.
    QMutexLocker lock(&mutex);
    outcome result;
    if (sync_jobs.empty())
        return result;
    // Every folder first, so that a folder that cannot be made leaves no task.
    for (const job& j : sync_jobs) {
        const std::string& path = j.task.local_folder;
        // A job without a path is skipped here and again in the task loop, so it is neither an
        // error nor a task.
        if (path.empty() || genericfilesystem::exists(path))
            continue;
        if (!genericfilesystem::create_directory(path)) {
            logger::error_log("[GUI] Creation du dossier de synchronisation impossible : " + path);
            result.error_key = "WIZZARD_SAVE_FOLDER_ERROR";
            result.failed_path = path;
            return result;
        }
    }
    configurationmanager* configuration = configurationmanager::get_instance();
    databasesynchronisation* database = databasesynchronisation::get_instance();
    std::vector<std::string> added;
    for (const job& j : sync_jobs) {
        const std::string& path = j.task.local_folder;
        if (path.empty())
            continue;
        const int id =
            configuration->add_task(path, j.task.remote_folder_id, j.task.sync_mode, j.task.override_mode);
        const std::string direction = TaskManager::directionName(j.direction);
        // The chosen folder is the task's synchronised selection.
        if (id <= 0 || !database->addSyncFolders(id, {j.task.remote_folder_id}) ||
            !database->addTaskStatus(id, direction, false)) {
            logger::error_log("[GUI] Creation de la tache de synchronisation impossible : " + path);
            // An id of 0 or less means there is no task to remove. Only the failing job is undone:
            // if the second of three fails, the first keeps its task and the third is not tried.
            if (id > 0) {
                database->deleteTaskStatus(id);
                configuration->delete_task(id);
            }
            result.error_key = "WIZZARD_SAVE_TASK_ERROR";
            result.failed_path = path;
            return result;
        }
        SyncTask record;
        record.localPath = path;
        record.taskId = id;
        record.remoteFolderId = j.task.remote_folder_id;
        record.reinitDirection = j.direction;
        TaskManager* tasks = TaskManager::getInstance();
        if (tasks->updateTaskId(path, id))
            tasks->setReinitDirection(j.direction, id);
        else
            tasks->addTask(record);
        added.push_back(path);
    }
    database->delete_property("disconnectmode");
    // Only folders that became tasks are opened.
    if (!open_folder || added.empty())
        return result;
    // Several folders are shown through the parent of the first one: for /data/a and /data/b,
    // /data is opened.
    if (added.size() == 1)
        miscmethods::open_file(added.front());
    else
        miscmethods::open_file(
            genericfilesystem::make_preferred_path(genericfilesystem::get_parent(added.front())));
    return result;
}
