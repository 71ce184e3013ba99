// The first synchronisation of a task never synchronised.
#include "lifecycle/applicationinitialisation.h"

#include "MiscClasses/folderrights.h"
#include "api/apifunctions.h"
#include "app/startup/simpletimer.h"
#include "app/startup/taskflags.h"
#include "app/startup/taskstart_internal.h"
#include "app/startup/tasktext.h"
#include "engine/EventManager.h"
#include "engine/FolderWatcher.h"
#include "engine/FullSyncManager.h"
#include "http/connectionspeedmanager.h"
#include "model/FolderInfoCustom.h"
#include "model/folders_manager.h"
#include "model/lock_methods.h"
#include "model/pathstatemethods.h"
#include "model/safe_folder_protector.h"
#include "model/state_manager.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "storage/userconfig.h"

using namespace tasktext;

namespace {

// One copy for each thread: a caller sees what startFirstSync set only when it asks from the
// thread that ran it.
thread_local bool registered = false;

// Keeps the engine from taking a task's events while it lives.
class held_from_engine
{
public:
    explicit held_from_engine(int task) : task_(task) { taskflags::set_can_start_full_sync(task_, false); }
    // Writes true whatever the flag was before, so holds on the same task do not nest: the first
    // one to end lets the engine in.
    ~held_from_engine() { taskflags::set_can_start_full_sync(task_, true); }
    // A copy would release the task when it dies, while the original still holds it.
    held_from_engine(const held_from_engine&) = delete;
    held_from_engine& operator=(const held_from_engine&) = delete;

private:
    const int task_;
};

} // namespace

bool taskstart::trees_registered()
{
    return registered;
}

void taskstart::set_trees_registered(bool value)
{
    registered = value;
}

// Returns true when the task was already synchronised or when both caches were stored, false once
// the task has been undone. Ownership depends on the way out: an already synchronised task leaves
// the four trees untouched; past that point the disk and remote trees are taken over here, while
// the two cache trees are deleted on failure and otherwise left alone. After false, the caller
// must use none of the four.
bool applicationinitialisation::startFirstSync(const syncjob& task, FolderInfoCustom* local_cache,
                                               FolderInfoCustom* remote_cache, FolderInfoCustom* local_disk,
                                               FolderInfoCustom* remote, const apifunctions& api,
                                               const std::string& account_id)
{
    auto* db = databasesynchronisation::get_instance();
    std::string priority;
    bool synchronised = false;
    // Three outcomes: 0 is a failed read, treated as not synchronised so that the first
    // synchronisation runs; -1 leads to a new row with a fresh priority and false; with other
    // values the flag filled in by the call decides.
    const int status = db->getTaskStatus(task.id, priority, synchronised);
    if (status == 0) {
        log_at(
            "[DBG] Une erreur est survenue lors de la recuperation du statut de la tache de synchronisation.",
            LoggingLevel::INFO);
        synchronised = false;
    } else if (status == -1) {
        priority = taskflags::reinit_priority(task.local_folder);
        taskflags::update_task_id(task.local_folder, task.id);
        log_at("[APP] Ajout de la tache de synchronisation tasksync : taid=" + taid(task.id) +
                   " initpriority=" + priority,
               LoggingLevel::INFO);
        db->addTaskStatus(task.id, priority, false);
        synchronised = false;
    }
    if (synchronised) {
        taskflags::set_full_sync(true, task.id);
        return true;
    }

    log_at("[APP] Demarrage de la premiere synchronisation taid=" + taid(task.id), LoggingLevel::INFO);
    brinx::ntfs::clean_folders_rights(task.local_folder);
    db->delete_events_numbers(task.id);
    taskflags::set_full_sync(false, task.id);
    // The engine leaves the task's events waiting until its caches are stored
    // (or the start failed): its filter reads the folders' sync types from
    // them. A task started while the engine already runs (tried again, or
    // added) would otherwise have them dropped as outside its folders.
    const held_from_engine held(task.id);

    std::unique_ptr<FolderInfoCustom> disk(local_disk);
    std::unique_ptr<FolderInfoCustom> listed(remote);
    // Without a remote tree from the caller, it is listed now. If that fails too, nothing has been
    // registered yet, so deleting the caches and undoing the task is enough.
    if (!listed) {
        listed.reset(get_distant_folder_infos(task, api));
        if (!listed) {
            delete local_cache;
            delete remote_cache;
            taskstart::undo_task(task);
            return false;
        }
    }
    // Taken before the owners are moved into the registry: the locks and both cache stores still
    // read the trees through these pointers afterwards.
    FolderInfoCustom* const disk_tree = disk.get();
    FolderInfoCustom* const remote_tree = listed.get();
    const std::string foid = std::to_string(static_cast<int>(task.remote_folder_id));
    const std::string id = taid(task.id);

    simpletimer timer;
    timer.start();
    if (configurationmanager::get_instance()->get_config().helper) {
        auto* states = new path_state();
        pathstatemethods::generate_states(disk_tree, FileStatus::Ok, *states);
        state_manager::get_instance()->set_all_states_for_basedirectory(task.id, states);
    }
    log_at(tr("TV2_GENERATING_STATES_DONE", task.local_folder, foid, id, timer.stop()), LoggingLevel::DEBUG);
    log_at(tr("TV2_GENERATING_EVENTS_FOR", task.local_folder, foid, id), LoggingLevel::INFO);
    simpletimer events_timer;
    events_timer.start();

    const long long current = api.get_actual_event_id();
    // With 0 there is no number to start from and no row is added. With 1200, say, a row of type
    // None carrying 1200 and no target marks where the task's events begin.
    if (current != 0) {
        RemoteEventEntity start(RemoteEventEntity::Generated);
        start.setEventId(current);
        start.setTargetId(0);
        start.setParentId(0);
        start.setEventType(RemoteEventEntity::None);
        start.setTaskId(task.id);
        start.setStatus(true);
        db->addEvent(start, false);
    }
    EventManager::getInstance()->canStartNewSyncTask(false);

    bool nothing_to_do = false;
    {
        // The block ends the manager before the trees change owner. A false from StartSync means
        // there is nothing to do: the flag in memory is set at once, but the database learns it
        // only after both caches are stored, so a failed store cannot leave the task recorded as
        // synchronised.
        FullSyncManager full(api, task.id, task.local_folder);
        if (!full.StartSync(disk_tree, remote_tree)) {
            taskflags::set_full_sync(true, task.id);
            nothing_to_do = true;
        }
        if (full.hasElementDeleted()) {
            std::lock_guard<std::mutex> lock(mutex_);
            deleted_file_path_ = full.getFilePath().toStdString();
        } else {
            full.removeFile();
        }
    }
    log_at(tr("TV2_GENERATING_EVENTS_FOR_DONE", task.local_folder, foid, id, events_timer.stop()),
           LoggingLevel::INFO);
    // Registered once the walk has given the disk tree its platform ids and
    // nodes: the registry indexes a tree when it takes it.
    folders_manager::get_instance()->add_manager(task.id, task.local_folder, std::move(disk),
                                                 std::move(listed));
    // Says that the trees went to the registry, not that the start succeeded: it stays true when a
    // cache store fails below.
    taskstart::set_trees_registered(true);
    ConnectionSpeedManager* speed = ConnectionSpeedManager::get_instance();
    speed->setInitilisationTask(0);

    lock_methods::generate_locks(task.id, disk_tree, remote_tree, task.sync_mode, task.local_folder,
                                 account_id, true);
    state_manager::get_instance()->flush_database_writes();

    // Undoes a start whose trees are already registered, hence remove_manager, which the earlier
    // failure does not need. The tree pointers must not be used after it. It returns false so that
    // each store can leave with a single return.
    const auto fail = [&](const char* line, const char* key) {
        log_at(line, LoggingLevel::INFO);
        log_at(tr(key, task.local_folder, foid, id), LoggingLevel::FATAL);
        folders_manager::get_instance()->remove_manager(task.id);
        delete local_cache;
        delete remote_cache;
        taskstart::undo_task(task);
        return false;
    };
    speed->savingLocalCache(true);
    log_at(tr("TV_GUI_NEW_SYNC_STAGE_2"), LoggingLevel::INFO, guilogging::STATUS);
    simpletimer save_timer;
    save_timer.start();
    if (!db->add_folder(disk_tree, task.id, true, true, false))
        return fail("[CCH] L'ajout du cache local lors de l'initialisation est un echec.",
                    "TV2_LOCALCACHE_INSERT_ERROR");
    log_at(tr("TV2_LOCALCACHE_INSERT_DONE", task.local_folder, foid, id, save_timer.stop()),
           LoggingLevel::INFO);
    speed->savingLocalCache(false);
    speed->savingRemoteCache(true);
    log_at(tr("TV_GUI_NEW_SYNC_STAGE_3"), LoggingLevel::INFO, guilogging::STATUS);
    save_timer.start();
    if (!db->add_folder(remote_tree, task.id, false, true, false))
        return fail("[CCH] L'ajout du cache distant lors de l'initialisation est un echec.",
                    "TV2_REMOTECACHE_INSERT_ERROR");
    speed->savingRemoteCache(false);
    log_at(tr("TV2_REMOTECACHE_INSERT_DONE", task.local_folder, foid, id, save_timer.stop()),
           LoggingLevel::INFO);

    // When there was work, the stored status is left alone: a new task keeps the false written
    // with its row, and a start that still reads false goes through the first synchronisation
    // again.
    if (nothing_to_do)
        db->updateTaskStatus(task.id, true);
    return true;
}
