// Phases of the coordinator: presync (queued work run before listening
// starts), then sync (the listener and both process threads in a loop).

#include "engine/EventManager.h"
#include "engine/enginelog.h"
#include "http/connectionspeedmanager.h"
#include "storage/TaskManager.h"
#include "storage/databasesynchronisation.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>

void EventManager::startRemoteRun(bool presync)
{
    if (!presync && heldByPause(true)) {
        afterPauseRound([this] { startRemoteRun(false); });
        return;
    }
    countWhileRunning();
    const bool paused = !presync && ConnectionSpeedManager::get_instance()->are_transfers_paused();
    const QList<remote_ptr> batch = paused ? takePauseOrders() : feedRemoteProcessThread();
    remoteRunning = true;
    auto finished = [this, presync](remote_run_result result) {
        postToCoordinator([this, result, presync] { remoteRunFinished(result, presync); });
    };
    if (neighbours_.remote_worker)
        neighbours_.remote_worker->start(batch, finished);
    else
        finished(remote_run_result{});
}

void EventManager::startLocalRun(bool presync)
{
    if (!presync && heldByPause(false)) {
        afterPauseRound([this] { startLocalRun(false); });
        return;
    }
    countWhileRunning();
    const QList<local_ptr> batch = feedLocalProcessThread();
    localRunning = true;
    // The results come over through the coordinator's own hand-over, which
    // the thread checker sees (Qt's event queue it does not).
    auto finished = [this, presync](local_run_result result) {
        postToCoordinator([this, result, presync] { localRunFinished(result, presync); });
    };
    if (neighbours_.local_worker)
        neighbours_.local_worker->start(batch, finished);
    else
        finished(local_run_result{});
}

void EventManager::remoteRunFinished(remote_run_result result, bool presync)
{
    remoteRunning = false;
    releaseRemoteHolds();
    releaseLocalHolds();
    lastRemoteResult.failed.append(result.failed);
    lastRemoteResult.delayed.append(result.delayed);
    lastRemoteResult.downloads.append(result.downloads);
    if (firstSyncRunning) {
        processFirstSyncThreadFinished();
        return;
    }
    if (presync) {
        processPresyncThreadFinished();
        return;
    }
    const remote_run_result harvest = lastRemoteResult;
    lastRemoteResult = remote_run_result{};
    neighbours_.connection->when_connected(this, [this, harvest] { continueRemote(harvest); });
}

void EventManager::localRunFinished(local_run_result result, bool presync)
{
    localRunning = false;
    {
        // What it did not handle is among its failed events below.
        QMutexLocker lock(&localEventListMutex);
        localRunBatch.clear();
    }
    // A handler of the run may have held a path a remote event waits for, or
    // handled the move a folder deletion waits for; a move that failed is
    // not handled, though not queued again yet.
    releaseRemoteHolds(result.failed);
    releaseLocalHolds();
    lastLocalResult.failed.append(result.failed);
    lastLocalResult.uploads.append(result.uploads);
    if (firstSyncRunning) {
        processFirstSyncThreadFinished();
        return;
    }
    if (presync) {
        processPresyncThreadFinished();
        return;
    }
    const local_run_result harvest = lastLocalResult;
    lastLocalResult = local_run_result{};
    neighbours_.connection->when_connected(this, [this, harvest] { continueLocal(harvest); });
}

bool EventManager::harvestRemote(const remote_run_result& result)
{
    const bool connectionProblem = takeBackFailedRemote(result);
    for (const remote_ptr& event : result.downloads) {
        if (!event || !event->isValidEvent())
            continue;
        if (neighbours_.transfers)
            neighbours_.transfers->add_download(event);
        else
            addEventToDownloadList(event, false);
    }
    return connectionProblem;
}

bool EventManager::takeBackFailedRemote(const remote_run_result& result)
{
    remoteGivenBack = 0;
    bool connectionProblem = false;
    for (const remote_ptr& event : result.failed) {
        if (!event)
            continue;
        if (waitForHold(event))
            continue;
        if (getEventManagerStatus() == Presync && event->getErrorType() == CONNECTION_ERROR)
            connectionProblem = true;
        failRemote(event);
    }
    if (!result.delayed.isEmpty()) {
        QList<remote_ptr> delayed = result.delayed;
        addDelayedRemoteEventList(delayed);
    }
    return connectionProblem;
}

void EventManager::failRemote(const remote_ptr& event)
{
    // An event set aside waits in its list; giving it back as well would
    // run it twice.
    const bool setAside = manageRetrySystem(event);
    if (setAside || !event->isValidEvent())
        return;
    ++remoteGivenBack;
    giveBackFailedRemote(event);
}

void EventManager::giveBackFailedRemote(const remote_ptr& event)
{
    // The same record goes back, so whatever is tied to it (the presync
    // count) follows it rather than ending with it.
    if (event->isInitEvent())
        addNewSyncEvent(event);
    else
        takeInShared(event, true);
}

void EventManager::harvestLocal(const local_run_result& result)
{
    takeBackFailedLocal(result.failed);
    for (const local_ptr& event : result.uploads) {
        if (!event)
            continue;
        if (neighbours_.transfers)
            neighbours_.transfers->add_upload(event);
        else
            addEventToUploadList(event);
    }
}

void EventManager::takeBackFailedLocal(const QList<local_ptr>& failed)
{
    localGivenBack = 0;
    for (const local_ptr& event : failed) {
        if (!event || waitForHold(event))
            continue;
        ++localGivenBack;
        if (event->isInitEvent()) {
            auto newSyncLocal = newSyncLocalEventList.lock();
            newSyncLocal->append(event);
        } else {
            addLocalEventList({event});
        }
    }
}

void EventManager::processPresyncThread()
{
    if (QThread::currentThread() != thread_.get()) {
        QMetaObject::invokeMethod(this, "processPresyncThread", Qt::QueuedConnection);
        return;
    }
    const auto remoteCount = [this] { return remoteEventList.size() + newSyncRemoteEvents().size(); };
    enginelog::info("[NEvt] Demarrage de la pre-synchronisation : " + std::to_string(remoteCount()) +
                    " evenements distants a traiter");
    simplifyEvent();
    enginelog::info("[NEvt] Demarrage de la pre-synchronisation : " + std::to_string(remoteCount()) +
                    " evenements distants a traiter apres simplification");
    setEventManagerStatus(Presync);
    enginelog::info(enginelog::tr("TV_GUI_PRESYNC_STARTED"), guilogging::STATUS);
    transferDispatch_.set_threads(presyncThreadNumber.load());
    enginelog::info("[DBG] Max thread available : " + std::to_string(transferDispatch_.max_threads()));
    createTransferPool();
    startRemoteRun(true);
}

void EventManager::processPresyncThreadFinished()
{
    if (ConnectionSpeedManager::get_instance()->are_transfers_paused()) {
        // Checked again in a while; the coordinator's thread stays free.
        neighbours_.access->mark_paused();
        enginelog::info("[DBG] Transfert mis en pause par l'utilisateur...");
        QTimer::singleShot(PAUSE_ROUND_MS, this, &EventManager::processPresyncThreadFinished);
        return;
    }
    neighbours_.connection->when_connected(this, [this] { presyncStep(); });
}

void EventManager::presyncStep()
{
    int count = remoteEventList.size();
    {
        QMutexLocker lock(&localEventListMutex);
        count += localEventList.size();
    }
    {
        auto newSyncLocal = newSyncLocalEventList.lock();
        count += newSyncLocal->size();
    }
    count += newSyncRemoteEvents().size();
    {
        auto uploads = transferQueues_.uploads().lock();
        count += uploads->size();
    }
    count += downloadEvents().size();
    enginelog::info(enginelog::tr("TV_GUI_TRAY_PRESYNC") + " (" + std::to_string(count) + " " +
                        enginelog::tr("TV_GUI_EVENT") + ")",
                    guilogging::STATUS);
    enginelog::info("[NEvt] " + std::to_string(count) + " evenements a traiter pour la pre-synchronisation");

    const remote_run_result remote = lastRemoteResult;
    lastRemoteResult = remote_run_result{};
    const bool problem = harvestRemote(remote);
    const bool remoteRetried = remoteGivenBack > 0;
    neighbours_.connection->when_platform_answers(problem, this,
                                                  [this, remoteRetried] { presyncContinue(remoteRetried); });
}

void EventManager::startRemoteRunAfter(bool retried, bool presync)
{
    if (retried)
        neighbours_.scheduler->after(RETRY_PAUSE_MS, this, [this, presync] { startRemoteRun(presync); });
    else
        startRemoteRun(presync);
}

void EventManager::startLocalRunAfter(bool retried, bool presync)
{
    if (retried)
        neighbours_.scheduler->after(RETRY_PAUSE_MS, this, [this, presync] { startLocalRun(presync); });
    else
        startLocalRun(presync);
}

void EventManager::presyncContinue(bool remoteRetried)
{
    if (!remoteEventList.empty() || !newSyncRemoteEvents().isEmpty()) {
        startRemoteRunAfter(remoteRetried, true);
        return;
    }
    if (TaskManager::getInstance()->hasNotInitTask()) {
        const local_run_result local = lastLocalResult;
        lastLocalResult = local_run_result{};
        harvestLocal(local);
        const bool localRetried = localGivenBack > 0;
        bool waiting = false;
        {
            QMutexLocker lock(&localEventListMutex);
            waiting = !localEventList.isEmpty();
        }
        {
            auto newSyncLocal = newSyncLocalEventList.lock();
            waiting = waiting || !newSyncLocal->isEmpty();
        }
        if (waiting) {
            startLocalRunAfter(localRetried, true);
            return;
        }
    }
    enginelog::info("[NEvt] Pre-synchronisation terminee");
    neighbours_.access->request_profile_picture();
    neighbours_.scheduler->after(END_OF_PRESYNC_MS, this, [this] { processSyncThread(); });
}

void EventManager::processSyncThread()
{
    if (isLaunchAsService.load())
        enginelog::info(
            "[DBG] EventManager a detecte que Brindlecove Ruved etait en mode service. Redemarrage "
            "automatique desactive.");
    if (isLaunchAsSudo.load())
        enginelog::info("[DBG] EventManager a detecte que Brindlecove Ruved etait en mode sudo. Redemarrage "
                        "automatique desactive.");
    loadDelayedTimer->start();
    loadProxyDelayedTimer->start();
    enginelog::info("[NEvt] Demarrage du traitement multithread des evenements locaux et distants");
    setEventManagerStatus(Sync);
    clearFileAddedCache();
    enginelog::info(enginelog::tr("TV_GUI_START_MSG"), guilogging::STATUS);
    transferDispatch_.set_threads(syncThreadNumber.load());
    if (!isLaunchAsService.load() && !isLaunchAsSudo.load() && !awakeRunning) {
        awakeRunning = true;
        neighbours_.scheduler->after(AWAKE_MS, this, [this] { awakeTimeoutSlot(); });
    }
    lastEventId = databasesynchronisation::get_instance()->getLastEventId();
    if (neighbours_.listener)
        neighbours_.listener->start(lastEventId + 1);
    // What the last presync runs left is taken in before the loop starts.
    harvestRemote(lastRemoteResult);
    lastRemoteResult = remote_run_result{};
    harvestLocal(lastLocalResult);
    lastLocalResult = local_run_result{};
    startRemoteRun(false);
    startLocalRun(false);
}
