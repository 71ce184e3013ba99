// Paths of the coordinator that nothing in the client starts: a first
// synchronisation run on both process threads, a direct loop over the remote
// list, and the rotation of the background coherence scan over the tasks.

#include "engine/BackgroundSyncThread.h"
#include "engine/EventManager.h"
#include "engine/EventWorker.h"
#include "engine/enginelog.h"
#include "engine/executor_factory.h"
#include "http/connectionspeedmanager.h"
#include "storage/TaskManager.h"
#include "storage/databasesynchronisation.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QTimer>

namespace {

void storeRow(const RemoteEventEntity& event)
{
    databasesynchronisation::get_instance()->updateEvent(event.getEventId(), event.getStatus(),
                                                         event.getTaskId(), event.getRetryCounter(),
                                                         event.getLastRetryDate(), false);
}

} // namespace

void EventManager::processFirstSyncThread()
{
    if (QThread::currentThread() != thread_.get()) {
        QMetaObject::invokeMethod(this, "processFirstSyncThread", Qt::QueuedConnection);
        return;
    }
    enginelog::info("[NEvt] Demarrage de la premiere synchronisation");
    setEventManagerStatus(FirstSync);
    transferDispatch_.set_threads(presyncThreadNumber.load());
    enginelog::info("[DBG] Max thread available : " + std::to_string(transferDispatch_.max_threads()));
    createTransferPool();
    // Events set aside after a failure come back with the delayed reloads,
    // as in the sync phase.
    loadDelayedTimer->start();
    loadProxyDelayedTimer->start();
    firstSyncRunning = true;
    firstSyncLocalStarted = false;
    startRemoteRun(false);
}

void EventManager::processFirstSyncThreadFinished()
{
    enginelog::info("[NEvt] PST : " + std::to_string(remoteEventList.size()) +
                    " evenements distants a traiter");
    enginelog::info("[DBG] Download Event List : " + std::to_string(lastRemoteResult.downloads.size()));
    firstSyncStep();
}

void EventManager::firstSyncStep()
{
    if (ConnectionSpeedManager::get_instance()->are_transfers_paused()) {
        // Checked again in a while; the coordinator's thread stays free.
        neighbours_.access->mark_paused();
        enginelog::info("[DBG] Transfert mis en pause par l'utilisateur...");
        QTimer::singleShot(PAUSE_ROUND_MS, this, &EventManager::firstSyncStep);
        return;
    }
    // Failed events follow the sync phase's rules: retried at once, a
    // lasting failure would spin through its attempts.
    const remote_run_result remote = lastRemoteResult;
    lastRemoteResult = remote_run_result{};
    takeBackFailedRemote(remote);
    for (const remote_ptr& event : remote.downloads)
        if (event && event->isValidEvent())
            addEventToDownloadList(event, false);

    if (!remoteEventList.empty() || !downloadEvents().isEmpty()) {
        // A thread still running is not started twice.
        if (!remoteRunning)
            startRemoteRun(false);
        return;
    }
    if (firstSyncLocalStarted) {
        const local_run_result local = lastLocalResult;
        lastLocalResult = local_run_result{};
        takeBackFailedLocal(local.failed);
        for (const local_ptr& event : local.uploads)
            addEventToUploadList(event);
        bool localEmpty = false;
        {
            QMutexLocker lock(&localEventListMutex);
            localEmpty = localEventList.isEmpty();
        }
        if (localEmpty && uploadEvents().isEmpty()) {
            if (holdWaits.size() != 0 || spacedRetries.size() != 0 || !spacedDownloads.empty() ||
                !delayedRemoteEvents().isEmpty() || !proxyDelayedRemoteEvents().isEmpty()) {
                // Events wait for a hold's end, a spaced retry or a delayed reload: the loops
                // are woken when one goes back to its queue (a run still
                // going comes back here at its end).
                if (!remoteRunning && !localRunning) {
                    remoteParked.store(true);
                    localParked.store(true);
                }
                return;
            }
            enginelog::info("[NEvt] Premiere synchronisation terminee");
            firstSyncRunning = false;
            return;
        }
    } else {
        enginelog::info("Demarrage du thread local");
    }
    if (localRunning)
        return;
    firstSyncLocalStarted = true;
    startLocalRun(false);
}

void EventManager::processEvents()
{
    enginelog::info("[NEvt] Demarrage de la premiere synchronisation : ProcessEvents");
    const std::unique_ptr<EventWorker> eventWorker = executor_factory::make(nullptr);
    const auto any = [](const remote_ptr&) { return true; };
    while (!remoteEventList.empty()) {
        const remote_ptr event = remoteEventList.find_first(any);
        if (!event)
            break;
        const auto remove = [this, &event] {
            remoteEventList.remove_if([&event](const remote_ptr& listed) { return listed == event; });
        };
        lastEventId = event->getEventId();
        if (event->getTaskId() == 0)
            findEventTaskId(event);
        if (event->getNumberOfAttempt() >= event->getMaxAttempt()) {
            event->setStatus(true);
            storeRow(*event);
            remove();
            continue;
        }
        event->addAttempt();
        if (!eventWorker->processRemoteEvent(event)) {
            remoteEventList.with_list([&event](QList<remote_ptr>& list) {
                if (!list.isEmpty() && list.first() == event)
                    list.append(list.takeFirst());
            });
            continue;
        }
        const int type = event->getEventType();
        if (type != RemoteEventEntity::AddFile && type != RemoteEventEntity::ModFile) {
            event->setStatus(true);
            storeRow(*event);
        }
        remove();
    }
    enginelog::info("[NEvt] Premiere synchronisation terminee");
}

void EventManager::backgroundSyncThreadFinished()
{
    TaskManager* tasks = TaskManager::getInstance();
    const int next = backgroundSyncTaskIndex + 1;
    backgroundSyncTaskIndex = next >= tasks->getActiveTaskNumber() ? 0 : next;
    // The scan thread is never created in the client; without one there is
    // nothing to start.
    if (!backgroundSyncThread)
        return;
    const QList<SyncTask> list = tasks->getTaskList();
    if (backgroundSyncTaskIndex < list.size()) {
        const SyncTask& task = list.at(backgroundSyncTaskIndex);
        backgroundSyncThread->setTask(task.localPath, task.taskId);
    }
    backgroundSyncThread->resetRestartPath();
    backgroundSyncThread->start();
}
