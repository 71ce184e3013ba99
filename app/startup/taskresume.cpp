// Resuming a task: what changed while the program was not running becomes
// work for the engine.
#include "lifecycle/applicationinitialisation.h"

#include "api/apifunctions.h"
#include "api/tree_platform_adapter.h"
#include "app/startup/simpletimer.h"
#include "app/startup/taskflags.h"
#include "app/startup/tasktext.h"
#include "engine/EventListenerThread.h"
#include "engine/EventManager.h"
#include "engine/cache_compare.h"
#include "http/connectionspeedmanager.h"
#include "model/FolderInfoCustom.h"
#include "model/SyncChange.h"
#include "model/foldersmanip.h"
#include "model/lock_methods.h"
#include "model/pathstatemethods.h"
#include "model/state_manager.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "storage/userconfig.h"

#include <QElapsedTimer>

#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

using namespace tasktext;

namespace {

// Local deletions that the comparison claims: files count one each, a folder
// counts the files of its cached tree unless the platform says it is gone.
std::size_t count_deletions(const QList<local_ptr>& events, int task_id, const apifunctions& api)
{
    // Events whose status is set and events other than deletions are skipped. Example: three
    // deleted files and one deleted folder with 40 elements in its cached tree give 43; if the
    // platform answers 404 or 403 for that folder, the result is 3, since its absence is then no
    // sign of a damaged cache.
    std::size_t count = 0;
    for (const local_ptr& event : events) {
        if (event->getStatus() || event->getEventType() != LocalEventEntity::Delete)
            continue;
        if (event->isFile()) {
            ++count;
            continue;
        }
        // The cached tree is owned here and freed on each turn. The platform is asked even when
        // none was found, so each deleted folder costs one getFolderPath call.
        std::unique_ptr<FolderInfoCustom> cached(
            databasesynchronisation::get_instance()->get_folder(event->getFolderId(), task_id, true));
        const std::string answer = api.getFolderPath(event->getFolderId());
        const std::string quoted = "\"" + event->getSourcePath() + "\"";
        if (answer == "404")
            log_at("[CCL] Le dossier = " + quoted + " n'existe plus sur la plateforme (404)",
                   LoggingLevel::INFO);
        else if (answer == "403")
            log_at("[CCL] Le dossier = " + quoted + " n'est pas accessible sur la plateforme (403)",
                   LoggingLevel::INFO);
        else if (cached)
            count += foldersmanip::totalElementInFolder(cached.get());
        else
            log_at("[CCH] Impossible de trouver le dossier en cache pour vérification, dossier=" +
                       std::to_string(event->getFolderId()),
                   LoggingLevel::INFO);
    }
    return count;
}

bool is_pending(const RemoteEventEntity& row)
{
    return !row.getStatus() && row.getEventId() > 0;
}

QList<RemoteEventEntity> pending_of(const QList<RemoteEventEntity>& rows)
{
    QList<RemoteEventEntity> pending;
    for (const RemoteEventEntity& row : rows)
        if (is_pending(row))
            pending.append(row);
    return pending;
}

} // namespace

// Runs in a fixed order: compare disk and caches, rebuild states and locks, settle the stored
// event rows, then fetch what the platform did since. On false, start_task looks for a
// reinitialisation request to tell a restart as first synchronisation from a plain failure. The
// trees are borrowed: this method deletes none of them.
bool applicationinitialisation::startSync(int task_id, const apifunctions& api, FolderInfoCustom* local_disk,
                                          const syncjob& task, FolderInfoCustom* local_cache,
                                          FolderInfoCustom* remote_cache, FolderInfoCustom* remote,
                                          bool secure_compare, std::string account_id, bool caches_comparable)
{
    EventManager* engine = EventManager::getInstance();
    auto* db = databasesynchronisation::get_instance();
    const std::string foid = std::to_string(static_cast<int>(task.remote_folder_id));
    const bool synced_once = taskflags::synced_once(task_id);

    // When initializeCache returned false it had deleted both caches and nulled the pointers, so
    // there is nothing to compare the disk with.
    if (synced_once && caches_comparable) {
        simpletimer timer;
        timer.start();
        cache_compare compare(task_id, task.local_folder, secure_compare);
        QList<local_ptr> events = compare.compareLocalCache(local_cache, local_disk, "");
        compare.compareCaches();
        log_at(tr("TV2_CACHEDIFFS_DONE", task.local_folder, foid, taid(task_id), timer.stop()),
               LoggingLevel::DEBUG);
        if (!events.isEmpty()) {
            engine->offlineFolderModified(events);
            log_at("[CCL] Comparaison cache, evenements locaux generes, nbr=" + std::to_string(events.size()),
                   LoggingLevel::INFO);
            for (const local_ptr& event : events)
                log_at("[CCL] Nouvel evenement local, " + event->toString(), LoggingLevel::INFO);
            const std::size_t deleted = count_deletions(events, task_id, api);
            log_at("[CCL] " + std::to_string(deleted) +
                       " elements supprimes en local d'apres la comparaison du cache.",
                   LoggingLevel::INFO);
            // Strictly greater: a count equal to DELETION_GUARD passes. addLocalEventList comes
            // only after this block, so a suspect comparison is left before that call gives its
            // deletions to the engine.
            if (deleted > DELETION_GUARD) {
                log_at("[CCL] Reinitialisation automatique car le cache de Brindlecove Ruved semble corrompu "
                       ": " +
                           std::to_string(deleted) + " elements supprimes",
                       LoggingLevel::INFO);
                for (const syncjob& configured : configurationmanager::get_instance()->get_config().tasks)
                    if (configured.id == task_id)
                        db->updateTaskStatus(task_id, false, "none");
                // The task starts again as a first synchronisation in this
                // process: nothing is deleted on either side.
                taskflags::request_reinitialisation(task_id);
                return false;
            }
            engine->addLocalEventList(events);
        }
    }

    if (configurationmanager::get_instance()->get_config().helper) {
        auto* states = new path_state();
        pathstatemethods::generate_states(local_disk, FileStatus::NotComputed, *states);
        state_manager::get_instance()->set_all_states_for_basedirectory(task_id, states);
    }
    if (synced_once) {
        tree_platform_adapter adapter(api);
        // remote is null when start_task could rely on the cached remote tree; the locks are then
        // built from that cache.
        lock_methods::generate_locks2(adapter, task_id, remote != nullptr ? remote : remote_cache,
                                      task.sync_mode, task.local_folder, account_id, true);
    }

    configurationmanager* config = configurationmanager::get_instance();
    QList<RemoteEventEntity> rows = config->getLastEventsNumbers(task_id);
    QList<RemoteEventEntity> pending = pending_of(rows);
    bool incoherent = false;
    // The same event id can be stored twice, once waiting and once done, for example 812 with
    // status false and 812 with status true. The done row decides: a copy of it, status set, is
    // written back to settle the event.
    for (const RemoteEventEntity& waiting : pending)
        for (const RemoteEventEntity& row : rows)
            if (row.getEventId() == waiting.getEventId() && row.getStatus()) {
                log_at("[DBG] Event incoherent trouve evid=" + std::to_string(row.getEventId()),
                       LoggingLevel::ERROR);
                RemoteEventEntity repaired(row);
                repaired.setStatus(true);
                db->updateEventWithTask(repaired);
                incoherent = true;
            }
    if (incoherent) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // rows and pending were filled before the update, so both are read again; otherwise the
        // start id below could still come from a row that has just been settled.
        rows = config->getLastEventsNumbers(task_id);
        pending = pending_of(rows);
    }
    if (rows.isEmpty()) {
        log_at("[NEvt] Aucun numero d'evenement enregistre pour taid=" + taid(task_id), LoggingLevel::ERROR);
        // A synchronised task without them cannot resume the event stream (a
        // start that failed half-way): it starts again as a first
        // synchronisation, which deletes nothing on either side.
        if (synced_once) {
            // The request goes together with the status reset. A task that was not yet
            // synchronised returns false without a request, and start_task then reports a failed
            // start.
            db->updateTaskStatus(task_id, false, "none");
            taskflags::request_reinitialisation(task_id);
        }
        return false;
    }

    // The highest stored id is the default, and a waiting event moves the start back. Example:
    // rows 90 done, 95 waiting and 100 done give 95, so the platform is asked again from 95 and
    // not from 100. front() is the first waiting row in the order of the stored rows; no minimum
    // is searched.
    long long start = 0;
    for (const RemoteEventEntity& row : rows)
        start = std::max(start, row.getEventId());
    if (!pending.isEmpty())
        start = pending.front().getEventId();
    log_at("[NEvt] Generation des evenements depuis evid=" + std::to_string(start) + " taid=" + taid(task_id),
           LoggingLevel::INFO);

    QElapsedTimer stopwatch;
    stopwatch.start();
    // Asked before the fetch: an event that happens while the fetch runs is not covered by this
    // number, so it is not recorded below as reached.
    const long long current = api.get_actual_event_id();
    taskflags::set_sync_stage(task_id, 1);
    std::cout << "[DEBUG] About to get events since: " << start << std::endl;
    const apifunctions source(api);
    EventListener listener(nullptr, [source] { return source; });
    QList<RemoteEventEntity> fetched = listener.getEventSince(start, false);
    std::cout << "[DEBUG] Got " << fetched.size() << " remote events" << std::endl;
    taskflags::set_sync_stage(task_id, 2);

    bool current_fetched = false;
    for (const RemoteEventEntity& event : fetched)
        current_fetched = current_fetched || event.getEventId() == current;
    // Example: start 95, current 120 and a fetch that ends at 110 store a row 120 with its status
    // set, so it is not pending and a later resume can begin there. A current id of 0 is not
    // recorded, and one equal to start needs no new row.
    if (!current_fetched && current != start && current != 0) {
        RemoteEventEntity row(RemoteEventEntity::Generated);
        row.setEventId(current);
        row.setTaskId(task_id);
        row.setStatus(true);
        db->addEvent(row, false);
    }
    log_at("[DBG] Recuperation des evenements termines - " + std::to_string(fetched.size()) +
               " evenements a trier (" + std::to_string(stopwatch.elapsed()) + " ms) taid=" + taid(task_id),
           LoggingLevel::INFO);

    // A waiting event that the platform no longer returns would stay pending and pull later starts
    // back to it. It is marked done, with its retry counter and date passed through as they were.
    for (const RemoteEventEntity& waiting : pending) {
        bool returned = false;
        for (const RemoteEventEntity& event : fetched)
            returned = returned || event.getEventId() == waiting.getEventId();
        if (!returned)
            db->updateEvent(waiting.getEventId(), true, waiting.getTaskId(), waiting.getRetryCounter(),
                            waiting.getLastRetryDate(), true);
    }
    // The fetch can begin with an event that a stored row already calls done; it leaves the front
    // of the list so that it is not applied twice. After a removal the next row is tested against
    // the new front, and the empty check protects front(), which needs an element.
    for (const RemoteEventEntity& row : rows) {
        if (fetched.isEmpty())
            break;
        if (row.getStatus() && row.getEventId() == fetched.front().getEventId()) {
            log_at("[NEvt] L'evenement de depart a deja ete traite evid=" + std::to_string(row.getEventId()),
                   LoggingLevel::INFO);
            fetched.removeFirst();
        }
    }

    engine->setEventManagerStatus(EventManager::Generating);
    stopwatch.restart();
    // Generating surrounds this hand-over and Presync follows it, even when nothing was fetched,
    // so the engine's status does not depend on there being events.
    if (!fetched.isEmpty())
        engine->addRemoteEventList(fetched, true);
    log_at("[DBG] CALCUL DE PERTINENCE DES EVENTS - (" + std::to_string(stopwatch.elapsed()) + " ms)",
           LoggingLevel::INFO);
    engine->setEventManagerStatus(EventManager::Presync);

    ConnectionSpeedManager::get_instance()->setEventGenerationProgression(0);
    SyncChange::reset();
    EventManager::checkDatabaseErrors(task_id);
    return true;
}
