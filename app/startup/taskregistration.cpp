/*
 * Puts a configured task into the in-memory registry and matches it with its stored status row, or
 * removes its records from both. register_task trims the stored event numbers, then lets the
 * result of the row read decide between adding the task, giving a known folder its new id, or
 * giving up. purge_task clears the same two stores.
 */
#include "app/startup/taskregistration.h"

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "storage/SyncTask.h"
#include "storage/TaskManager.h"
#include "storage/databasesynchronisation.h"

namespace {

void log_at(const std::string& text, LoggingLevel level, guilogging::guilogging gui = guilogging::NO_GUI)
{
    logger::get_instance()->log(text, level, gui);
}

// Counterpart of reinit_priority in taskflags.cpp: the same four words map back to the enum, and
// other text, "none" included, gives SyncDirectionNone. A word added on one side has to be added
// on the other.
SyncDirection direction_from_name(const std::string& name)
{
    if (name == "remote")
        return SyncDirectionRemote;
    if (name == "local")
        return SyncDirectionLocal;
    if (name == "import")
        return SyncDirectionImport;
    if (name == "export")
        return SyncDirectionExport;
    return SyncDirectionNone;
}

std::string slashes(std::string path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

} // namespace

// Its traces go; the task stays in this run's list (servers and overlays still hear of it).
void purge_task(const syncjob& task)
{
    log_at(internationalizationmanager::get_instance()->get_translation_for(
               "TV_GUI_TASK_REMOTE_FOLDER_DELETED", task.local_folder),
           LoggingLevel::ERROR, guilogging::ERROR);
    log_at("[DBG] Purge du cache relatif a la tache de synchronisation taid=" + std::to_string(task.id) +
               " foid=" + std::to_string(task.remote_folder_id),
           LoggingLevel::ERROR);
    databasesynchronisation* db = databasesynchronisation::get_instance();
    TaskManager::getInstance()->deleteTask(task.id);
    db->deleteTask(task.id);
    db->deleteTaskStatus(task.id);
    db->delete_caches_of_task(task.id);
    db->delete_events_numbers(task.id);
    // Only this argument has its backslashes turned into slashes; the message to the user above
    // shows the path as configured.
    db->delete_sync_dir(slashes(task.local_folder));
}

// False when the tasksync row cannot be read.
bool register_task(const syncjob& task, unsigned long long last_event)
{
    databasesynchronisation* db = databasesynchronisation::get_instance();
    TaskManager* tasks = TaskManager::getInstance();
    logger::log("[DBG] Dernier evenement de la plateforme : " + std::to_string(last_event) +
                " taid=" + std::to_string(task.id));
    db->deleteUpperEventNumbers(task.id, static_cast<long>(last_event));
    SyncTask record;
    record.localPath = task.local_folder;
    record.taskId = task.id;
    record.remoteFolderId = static_cast<long long>(task.remote_folder_id);
    record.canStartFullSync = true;
    record.reinitDirection = SyncDirectionNone;
    record.syncStage = NotStarted;
    std::string direction;
    bool synced = false;
    // Three outcomes follow: 0 ends the registration, 1 means that direction and synced come from
    // the row, and other values are handled as a task without a row.
    const int found = db->getTaskStatus(task.id, direction, synced);
    if (found == 0) {
        log_at("[DBG] Impossible de recuperer le sens d'initialisation de la tache de synchronisation.",
               LoggingLevel::FATAL);
        return false;
    }
    if (found == 1) {
        record.reinitDirection = direction_from_name(direction);
        record.fullySyncOnce = synced;
        tasks->addTask(record);
    } else {
        // The registry may know this folder under another id, so the update by path comes first
        // and an entry is added only when it reports false.
        if (!tasks->updateTaskId(task.local_folder, task.id))
            tasks->addTask(record);
        if (tasks->getTask(task.id)) {
            direction = tasks->getReinitDirectionStr(task.id);
            record.fullySyncOnce = false;
            // Stores the direction the registry holds, with the task not yet synchronised.
            db->addTaskStatus(task.id, direction, false);
        }
    }
    logger::log("[DBG] Direction d'initialisation taid=" + std::to_string(task.id) +
                " init_direction=" + direction);
    return true;
}

bool task_registry_empty()
{
    return TaskManager::getInstance()->getTaskList().empty();
}

bool task_registered(int task_id)
{
    return TaskManager::getInstance()->getTask(task_id).has_value();
}
