// Bringing one configured task from its stored state to a running state.
#include "lifecycle/applicationinitialisation.h"
#include "model/local_listing.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/macoswrapper.h"
#include "api/apifunctions.h"
#include "api/platform_mapper.h"
#include "app/startup/simpletimer.h"
#include "app/startup/taskflags.h"
#include "app/startup/taskstart_internal.h"
#include "app/startup/tasktext.h"
#include "engine/EventManager.h"
#include "engine/FolderWatcher.h"
#include "engine/command_seams.h"
#include "ipc/overlayhelper.h"
#include "model/FolderInfoCustom.h"
#include "model/brindlecovelocks.h"
#include "model/folders_manager.h"
#include "model/node_memory.h"
#include "model/safe_folder_protector.h"
#include "model/shared_texts.h"
#include "model/state_manager.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"

#include <iostream>
#include <memory>

#include <sys/stat.h>

using namespace tasktext;

namespace {

constexpr long long task_root_id = -1;

// A status row that can be read and already says not synchronised is left alone, so the direction
// stored in it survives. Otherwise the status is set to not synchronised with "none". Task id 0 is
// ignored.
void mark_for_reinitialisation(int task_id)
{
    if (task_id == 0)
        return;
    log_at("[DBG] Reinitialisation de la tache de synchronisation du a un probleme de cache. taid=" +
               taid(task_id),
           LoggingLevel::INFO);
    auto* db = databasesynchronisation::get_instance();
    std::string priority;
    bool synchronised = false;
    if (db->getTaskStatus(task_id, priority, synchronised) == 1 && !synchronised)
        return;
    db->updateTaskStatus(task_id, false, "none");
}

// Drops memory and storage together: both trees are deleted and the caller's pointers set to null,
// then the stored caches, the event numbers and the record read from them go. Clearing only one
// part would leave caches without an event to resume from, or an event without caches, and
// initializeCache would have to reset again at the next start.
void reset_caches(int task_id, applicationinitialisation::event_record& record,
                  FolderInfoCustom*& local_cache, FolderInfoCustom*& remote_cache)
{
    delete local_cache;
    delete remote_cache;
    local_cache = nullptr;
    remote_cache = nullptr;
    databasesynchronisation::get_instance()->delete_caches_of_task(task_id);
    configurationmanager::get_instance()->delete_events_numbers(task_id);
    record.first = 0;
    record.second.clear();
}

// The folder must still be a real folder: a wiped folder or one replaced by
// a link would have the task synchronise into the wrong place.
bool folder_is_in_place(const std::string& path)
{
    struct stat info
    {
    };
    // lstat looks at the link itself, so a link to an existing folder fails the directory test;
    // stat would follow the link and accept it.
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void register_with_overlays(const std::string& folder)
{
    int major = 0, minor = 0, patch = 0;
    macoswrapper::get_mac_os_x_version(major, minor, patch);
    std::cout << "OS Version is: " << major << "." << minor << "." << patch << std::endl;
    if (overlayhelper::supported())
        overlayhelper::send({overlayhelper::add_command(folder)});
}

} // namespace

// Takes back the watcher, the folder lock and the state registration of a start that ends early.
// It frees no tree and leaves the folder registry alone: callers delete the trees they hold and,
// before a restart, call remove_manager themselves.
void taskstart::undo_task(const syncjob& task)
{
    LocalEventListener::getInstance()->deleteWatcher(task.id);
    safe_folder_protector::get_instance().unlock(task.local_folder);
    state_manager::get_instance()->unregister_task(task.id);
}

// The order is folder check, registrations, watcher, event numbers, caches, remote listing if
// needed, disk listing, first synchronisation, resume. task is taken by value because its watcher
// type and priority are changed on the way, and this changed copy is what a restart at the end
// receives.
bool applicationinitialisation::start_task(syncjob task, const apifunctions& api,
                                           const std::string& account_id, bool secure_compare)
{
    if (!folder_is_in_place(task.local_folder)) {
        log_at("[APP] Le dossier de la tache n'existe plus ou est un lien, tache non demarree taid=" +
                   taid(task.id) + " fona=\"" + task.local_folder + "\"",
               LoggingLevel::ERROR);
        return false;
    }
    state_manager::get_instance()->register_task(task.id, task.local_folder);
    filesystem::customize_sync_dir_icon(task.local_folder);
    register_with_overlays(task.local_folder);
    safe_folder_protector::get_instance().lock(task.local_folder);
    brindlecovelocks::get_instance()->clear_fs_locks(task.local_folder);

    log_at("[DBG] Demarrage du filewatcher en cours...", LoggingLevel::INFO);
    // startFilewatcher and getEventId_old take the registrations back themselves when they fail,
    // so these two exits do not call undo_task.
    if (!startFilewatcher(task)) {
        log_at("[DBG] Le demarrage du filewatcher a echoue. taskid=" + taid(task.id), LoggingLevel::ERROR);
        return false;
    }
    event_record record;
    if (!getEventId_old(task, record)) {
        log_at("[DBG] Impossible de recuperer les evenements locaux. taskid=" + taid(task.id),
               LoggingLevel::ERROR);
        return false;
    }
    log_at("[DBG] Recuperation des events locaux terminee", LoggingLevel::DEBUG);

    auto* db = databasesynchronisation::get_instance();
    std::string priority = task.init_priority;
    bool synchronised = false;
    // Only a result of 1 stands for a row that was read; with other results the task counts as not
    // synchronised and goes through the cache cleaning below.
    if (db->getTaskStatus(task.id, priority, synchronised) != 1)
        synchronised = false;
    task.init_priority = priority;
    log_at("[CCH] Statut de la tache de synchronisation taid=" + taid(task.id) +
               " status=" + (synchronised ? "1" : "0") + " initpriority=" + priority,
           LoggingLevel::INFO);

    bool kept = false;
    RemoteEventEntity kept_row(RemoteEventEntity::Generated);
    if (!synchronised) {
        log_at("[DBG] Purge du cache de la tache de synchronisation pour permettre la reprise de "
               "l'initialisation taid=" +
                   taid(task.id),
               LoggingLevel::INFO);
        db->delete_caches_of_task(task.id);
        // One row, the first whose id is not -1, is set aside because initializeCache may delete
        // the event numbers. Example: row 812 is kept, the caches are gone, initializeCache finds
        // an event without a cache and resets, and 812 is added again further down.
        for (const RemoteEventEntity& row : db->getEventsInTask(task.id)) {
            if (row.getEventId() == -1)
                continue;
            kept_row = row;
            kept = true;
            log_at("[DBG] Dernier evenement depuis la synchronisation trouvee evid=" +
                       std::to_string(row.getEventId()),
                   LoggingLevel::INFO);
            break;
        }
    }

    // A task's trees are stored under the root id, whatever its remote folder.
    FolderInfoCustom* local_cache = db->get_folder(task_root_id, task.id, true);
    FolderInfoCustom* remote_cache = db->get_folder(task_root_id, task.id, false);
    // May delete both trees and null the pointers passed by reference, so the test of remote_cache
    // has to come after this call.
    const bool comparable = initializeCache(task, record, local_cache, remote_cache);
    log_at("[DBG] Initialisation du cache local terminee", LoggingLevel::DEBUG);

    // The kept row is added again only if the table is now empty, so surviving rows are not
    // doubled.
    if (!synchronised && kept && db->getEventsInTask(task.id).isEmpty() && kept_row.getEventId() != 0) {
        log_at("[DBG] Ajout de l'evenement evid=" + std::to_string(kept_row.getEventId()) +
                   " pour la tache de synchronisation taid=" + taid(kept_row.getTaskId()),
               LoggingLevel::INFO);
        db->addEvent(kept_row, false);
    }

    FolderInfoCustom* remote = nullptr;
    boost::tuples::tuple<unsigned int, unsigned int, unsigned int> version(0, 0, 0);
    // The remote tree is listed when there is no cached one or when the version request fails;
    // without a cache, || skips that request. Otherwise remote stays null, and startSync then
    // builds the locks from remote_cache.
    if (remote_cache == nullptr || api.check_platform_version(&version) != Ok) {
        remote = get_distant_folder_infos(task, api);
        if (remote == nullptr) {
            delete local_cache;
            delete remote_cache;
            taskstart::undo_task(task);
            return false;
        }
    }

    log_at("[DBG] Initialisation du cache distant terminee", LoggingLevel::DEBUG);
    log_at(tr("TV2_LOCALFOLDER_LISTING", task.local_folder), LoggingLevel::INFO);
    simpletimer timer;
    timer.start();
    // Compared and kept by names, like the caches: no node keeps its own path.
    FolderInfoCustom* local_disk = local_listing::get_folder_names(task.local_folder);
    if (local_disk == nullptr) {
        log_at(tr("TV2_LOCALFOLDER_LISTING_ERROR", task.local_folder), LoggingLevel::FATAL);
        log_at(timer.stop(), LoggingLevel::DEBUG);
        // The trees are still plain pointers owned here, so this exit deletes them one by one;
        // remote may be null, which delete accepts.
        delete remote;
        delete local_cache;
        delete remote_cache;
        taskstart::undo_task(task);
        return false;
    }
    local_disk->name.clear();
    log_at(tr("TV2_LOCALFOLDER_LISTING_DONE", task.local_folder, timer.stop()), LoggingLevel::INFO);

    // Cleared for each start because the answer is read right after startFirstSync. A true left
    // from another task would skip add_manager for this one and leave its trees without an owner.
    taskstart::set_trees_registered(false);
    if (!startFirstSync(task, local_cache, remote_cache, local_disk, remote, api, account_id))
        return false;
    log_at("[DBG] Demarrage de la premiere synchronisation terminee pour taid=" + taid(task.id),
           LoggingLevel::DEBUG);
    log_at("[DBG] Nombre d'evenement genere pour la premiere synchronisation (si utile) : " +
               std::to_string(EventManager::getInstance()->getNewSyncEvent()),
           LoggingLevel::INFO);

    // A first synchronisation handed the disk and remote trees to the
    // registry; a resume keeps them only for its own comparison.
    std::unique_ptr<FolderInfoCustom> owned_disk;
    std::unique_ptr<FolderInfoCustom> owned_remote;
    if (!taskstart::trees_registered()) {
        owned_disk.reset(local_disk);
        owned_remote.reset(remote);
        // Both caches name most files by the same guid: one copy of each is kept.
        share_file_guids(local_cache, remote_cache);
        // The registry takes over both caches, while the raw pointers are still passed to
        // startSync below: the manager must stay in place until that call has returned.
        folders_manager::get_instance()->add_manager(task.id, task.local_folder,
                                                     std::unique_ptr<FolderInfoCustom>(local_cache),
                                                     std::unique_ptr<FolderInfoCustom>(remote_cache));
    }
    log_at("[DBG] Gestionnaire des listes de fichiers ajoute", LoggingLevel::DEBUG);
    const bool started = startSync(task.id, api, local_disk, task, local_cache, remote_cache, remote,
                                   secure_compare, account_id, comparable);
    if (owned_disk) {
        // The compared listing held as many nodes as the task has files.
        owned_disk.reset();
        owned_remote.reset();
        // Comes after both resets, since only memory that no node occupies any more can be given
        // back.
        const released_memory released = release_unused_node_memory();
        log_at("[DBG] Memoire des listes comparees rendue, blocs fichiers=" +
                   std::to_string(released.file_blocks) +
                   " dossiers=" + std::to_string(released.folder_blocks),
               LoggingLevel::DEBUG);
    }
    // The request is looked for only after a failed resume, and taking it removes it. The manager
    // and the registrations go before the restart because start_task sets up the watcher, lock and
    // state again. startSync has set the stored status to not synchronised, which sends the new
    // pass through the cache cleaning.
    if (!started && taskflags::take_reinitialisation(task.id)) {
        log_at("[CCL] Reprise de la tache par une premiere synchronisation taid=" + taid(task.id),
               LoggingLevel::INFO);
        folders_manager::get_instance()->remove_manager(task.id);
        taskstart::undo_task(task);
        return start_task(task, api, account_id, secure_compare);
    }
    return started;
}

bool applicationinitialisation::startFilewatcher(syncjob& task)
{
    // In the other modes no watcher is started, and true then means that there was nothing to do.
    if (task.sync_mode != syncmode::OneWayFromClient && task.sync_mode != syncmode::TwoWays)
        return true;
    // A type other than Native is changed in the saved configuration and in the caller's task, so
    // the choice lasts and the log line below names the type in use.
    if (task.filewatcher_type != filewatchertype::Native) {
        configurationmanager* config = configurationmanager::get_instance();
        config->set_filewatcher_type(task.id, filewatchertype::Native);
        task.filewatcher_type = filewatchertype::Native;
        config->save_config_file();
    }
    simpletimer timer;
    timer.start();
    if (!LocalEventListener::getInstance()->addWatcher(task.id, task.local_folder)) {
        log_at(tr("TV2_FILEWATCHER_START_ERROR", task.local_folder), LoggingLevel::ERROR);
        state_manager::get_instance()->unregister_task(task.id);
        safe_folder_protector::get_instance().unlock(task.local_folder);
        return false;
    }
    log_at(tr("TV2_FILEWATCHER_INIT", task.local_folder,
              std::string(filewatchertype_name(task.filewatcher_type)), timer.stop()),
           LoggingLevel::INFO);
    return true;
}

bool applicationinitialisation::getEventId_old(const syncjob& task, event_record& record)
{
    auto numbers = configurationmanager::get_instance()->get_last_events_numbers(task.id);
    if (numbers) {
        record = *numbers;
        return true;
    }
    log_at(tr("TV2_EVENTSNUMBERS_ERROR", task.local_folder), LoggingLevel::ERROR);
    taskstart::undo_task(task);
    return false;
}

// True comes back in two cases: both caches exist with an event number to resume from, or there is
// no cache at all. Before each false, the caches, event numbers and record have been cleared, the
// pointers are null and mark_for_reinitialisation has been called.
bool applicationinitialisation::initializeCache(const syncjob& task, event_record& record,
                                                FolderInfoCustom*& local_cache,
                                                FolderInfoCustom*& remote_cache)
{
    const std::string id = taid(task.id);
    // This mode drops the event number before the checks. With both caches present, record.first
    // is then 0, so the test further down resets them and returns false; without caches the method
    // gets to its end and returns true.
    if (task.sync_mode == syncmode::OneWayFromClient) {
        log_at("[CCH] Le mode de synchronisation semble etre parametre sur OneWayFromClient. taid=" + id,
               LoggingLevel::INFO);
        configurationmanager::get_instance()->delete_events_numbers(task.id);
        record.first = 0;
        record.second.clear();
    } else if (task.sync_mode == syncmode::OneWayFromServer) {
        log_at("[CCH] Le mode de synchronisation semble etre parametre sur OneWayFromServer. taid=" + id,
               LoggingLevel::INFO);
        reset_caches(task.id, record, local_cache, remote_cache);
        // Without its caches and event numbers the task can only start again
        // through a first synchronisation.
        mark_for_reinitialisation(task.id);
        return false;
    }
    const bool has_local = local_cache != nullptr;
    const bool has_remote = remote_cache != nullptr;
    // The comparison needs both caches, so one alone is of no use: the state is reported and both
    // sides are reset, the one that was found included.
    if (has_local != has_remote) {
        log_at(has_local ? "[CCH] Le cache distant est vide pour une raison inconnue. taid=" + id
                         : "[CCH] Le cache local est vide pour une raison inconnue. taid=" + id,
               LoggingLevel::ERROR);
        const std::string corrupt =
            tr("TV2_CACHE_CORRUPT", task.local_folder, std::string(has_local ? "true" : "false"),
               std::string(has_remote ? "true" : "false"));
        log_at(corrupt, LoggingLevel::ERROR);
        command_seams::supportReport()->automatic_report("startup_corrupted_cache", corrupt);
        reset_caches(task.id, record, local_cache, remote_cache);
        mark_for_reinitialisation(task.id);
        return false;
    }
    if (has_local) {
        log_at("[CCH] Le cache local n'est pas vide. taid=" + id, LoggingLevel::INFO);
        // The event number ties the caches to a point in the platform's event stream; with 0 there
        // is no point from which to fetch what changed since.
        if (record.first != 0)
            return true;
        log_at("[CCH] Il n'existe pas d'evenement pour cette tache de synchronisation. taid=" + id,
               LoggingLevel::INFO);
        reset_caches(task.id, record, local_cache, remote_cache);
        mark_for_reinitialisation(task.id);
        return false;
    }
    if (record.first != 0) {
        log_at("[CCH] Il n'y a pas de dossier de cache. Pourtant, un evenement est present dans la table "
               "config.db/eventsnumber. taid=" +
                   id,
               LoggingLevel::ERROR);
        const std::string corrupt = tr("TV2_CACHE_CORRUPT2", task.local_folder);
        log_at(corrupt, LoggingLevel::ERROR);
        command_seams::supportReport()->automatic_report("startup_corrupted_cache", corrupt);
        // Both pointers are already null here, so the reset serves to remove the event numbers and
        // the record that have no cache to go with them.
        reset_caches(task.id, record, local_cache, remote_cache);
        mark_for_reinitialisation(task.id);
    }
    return true;
}

FolderInfoCustom* applicationinitialisation::get_distant_folder_infos(const syncjob& task,
                                                                      const apifunctions& api)
{
    // The tree is loaded from the folder ids stored for the task; remote_folder_id serves only the
    // log texts. The caller owns the result, and null means that the listing failed.
    const QList<long long> ids = databasesynchronisation::get_instance()->getSyncFolders(task.id);
    log_at(tr("TV2_REMOTEFOLDER_LISTING", std::string("API"), std::to_string(task.remote_folder_id)),
           LoggingLevel::INFO);
    simpletimer timer;
    timer.start();
    PlatformMapper mapper(api);
    FolderInfoCustom* tree = mapper.load(ids);
    if (tree != nullptr)
        log_at(tr("TV2_REMOTEFOLDER_LISTING_DONE", tree->name, timer.stop()), LoggingLevel::INFO);
    else
        log_at(tr("TV2_REMOTEFOLDER_LISTING_ERROR", std::to_string(task.remote_folder_id)),
               LoggingLevel::ERROR);
    return tree;
}
