// The coordinator's worker threads in the sync phase: feeding the process
// threads, what each finished run leads to, the connection check and the
// forced restart after a day of activity. Nothing here waits on the
// coordinator's thread: waits are scheduler delays.

#include "engine/EventManager.h"
#include "engine/connection_keeper.h"
#include "engine/enginelog.h"
#include "http/connectionspeedmanager.h"
#include "platform/launcher.h"
#include "platform/restart.h"
#include "platform/services.h"
#include "storage/TaskManager.h"
#include "storage/databasesynchronisation.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>
#include <mutex>

namespace {

// Starts our own executable again (found through /proc/self/exe, started
// with an argument list) and leaves.
void relaunchSelf()
{
    const std::string program = platform::executable_path();
    // The check comes before quit, so a refused restart leaves the running program as it was.
    if (program.empty() || !platform::is_trusted_program(program)) {
        enginelog::error("[DBG] Redemarrage impossible : executable introuvable ou modifiable par d'autres");
        return;
    }
    // This only asks the event loop to end and then returns, so the lines below still run and
    // start the successor.
    QCoreApplication::quit();
    // The new process waits for this one to let the instance lock go.
    platform::start_waiting_restart(program, {});
    QCoreApplication::exit(0);
}

} // namespace

serviceslot<EventManager::relauncher>& EventManager::relauncher_slot()
{
    // Built on the first call and then shared by all callers. A relauncher placed in it replaces
    // relaunchSelf in awakeTimeoutSlot.
    static serviceslot<relauncher> slot;
    return slot;
}

// Each firing arms the next one after its check, so a single call is enough; a second call would
// start a second chain beside the first.
void EventManager::scheduleConnectionCheck()
{
    neighbours_.scheduler->after(CONNECTION_CHECK_MS, this, [this] {
        checkConnectionStateSlot();
        scheduleConnectionCheck();
    });
}

void EventManager::checkConnectionStateSlot()
{
    // A connection of another type, or none, makes the cast give null and the check is skipped.
    if (auto keeper = std::dynamic_pointer_cast<connection_keeper>(neighbours_.connection))
        keeper->check_connection(this);
}

// Feeding ---------------------------------------------------------------------

QList<remote_ptr> EventManager::feedRemoteProcessThread()
{
    // The batch grows with the number of downloads the dispatcher allows, so that one run can
    // supply them all.
    const int batch = std::max(REMOTE_BATCH, transferDispatch_.max_downloads());
    QList<remote_ptr> handed;
    TaskManager* tasks = TaskManager::getInstance();
    {
        auto newSyncRemote = newSyncRemoteEventList.lock();
        if (!newSyncRemote->isEmpty()) {
            if (newSyncRemote->size() > batch) {
                // The list holds more than a batch here, so take_first finds an entry each time.
                // Refused entries go to the back and still use up a turn: with a batch of 10 and
                // 25 entries of which 4 are refused, 6 are handed out and 19 stay.
                for (int i = 0; i < batch; ++i) {
                    remote_ptr front = newSyncRemote->take_first();
                    if (tasks->canStartFullSync(front->getTaskId()))
                        handed.append(front);
                    else
                        newSyncRemote->append(front);
                }
            } else {
                for (int examined = 0; examined < newSyncRemote->size(); ++examined) {
                    const remote_ptr front = newSyncRemote->first();
                    if (tasks->canStartFullSync(front->getTaskId())) {
                        handed.append(front);
                        const RemoteEventEntity& last = *newSyncRemote->last();
                        const bool known =
                            std::any_of(firstSyncTaskEventList.begin(), firstSyncTaskEventList.end(),
                                        [&last](const RemoteEventEntity& e) {
                                            return e.getTaskId() == last.getTaskId();
                                        });
                        if (!known)
                            firstSyncTaskEventList.append(last);
                        newSyncRemote->remove_first();
                    } else {
                        newSyncRemote->append(newSyncRemote->take_first());
                    }
                }
            }
            // Returns even when nothing was handed out: as long as new-sync events were waiting at
            // the start, the ordinary queue is not touched.
            return handed;
        }
    }
    remoteEventList.with_list([&](QList<remote_ptr>& list) {
        while (handed.size() < batch && !list.isEmpty()) {
            handed.append(list.takeFirst());
            // Tells resetWhenIdle and continueRemoteUnpaused that work was handed out and the
            // overlays need a reset once all is done.
            overlaysToReset = true;
        }
    });
    return handed;
}

// Hands out at most one event per run, and new-sync events come before the ordinary ones.
QList<local_ptr> EventManager::feedLocalProcessThread()
{
    {
        auto newSyncLocal = newSyncLocalEventList.lock();
        if (!newSyncLocal->isEmpty()) {
            const local_ptr front = newSyncLocal->takeFirst();
            if (TaskManager::getInstance()->canStartFullSync(front->getTaskId()))
                return {front};
            // The refused event moves to the back so that the next call looks at another one,
            // perhaps of a task that may start.
            newSyncLocal->append(front);
            return {};
        }
    }
    QMutexLocker lock(&localEventListMutex);
    if (localEventList.isEmpty())
        return {};
    overlaysToReset = true;
    // Kept in a member as well as returned, but only for an ordinary event; the new-sync path
    // above leaves localRunBatch unchanged.
    localRunBatch = {localEventList.takeFirst()};
    return localRunBatch;
}

// Finished runs -----------------------------------------------------------------

bool EventManager::remoteListsEmpty() const
{
    // Only these two queues count; downloads and the waiting lists are not looked at.
    if (!remoteEventList.empty())
        return false;
    auto newSyncRemote = newSyncRemoteEventList.lock();
    return newSyncRemote->isEmpty();
}

void EventManager::endFirstSynchronisations()
{
    TaskManager* tasks = TaskManager::getInstance();
    for (const SyncTask& task : tasks->getTaskList()) {
        const int id = task.taskId;
        // Leaves out tasks that may not start their full synchronisation yet and those already
        // declared.
        if (!tasks->canStartFullSync(id) || tasks->isFullySyncOnce(id))
            continue;
        {
            auto newSyncRemote = newSyncRemoteEventList.lock();
            // The new-sync lists are tested as a whole, not per task, so an event of one task also
            // delays the declaration of the others. Each lock ends with its block, before the
            // transfer checks below.
            if (!newSyncRemote->isEmpty())
                continue;
        }
        {
            auto newSyncLocal = newSyncLocalEventList.lock();
            if (!newSyncLocal->isEmpty())
                continue;
        }
        // An upload waiting for its spaced retry, or any event delayed by the proxy, still counts
        // as unfinished work.
        if (hasDownloadInTask(id, true) || hasUploadInTask(id) || spacedRetries.waits_in_task(id) ||
            !proxyDelayedRemoteEvents().isEmpty())
            continue;
        declareFullySynchronised(id, true);
    }
}

void EventManager::logRemoteProgress()
{
    int total = remoteEventList.size();
    {
        auto downloads = transferQueues_.downloads().lock();
        total += downloads->size() + transferDispatch_.taken_ahead();
    }
    {
        auto newSyncRemote = newSyncRemoteEventList.lock();
        total += newSyncRemote->size();
    }
    // Zero returns without touching the last logged count, so totals of 5, 5, 0, 5 give a single
    // line.
    if (total == 0 || total == lastRemoteCountLogged)
        return;
    lastRemoteCountLogged = total;
    // The hidden count can exceed the total, as with 3 events and 5 hidden; the line then shows 0
    // rather than -2.
    const int shown = std::max(0, total - hiddenEvent.load());
    enginelog::info("[EM] " + std::to_string(shown) + " evenements distants a traiter (" +
                    std::to_string(hiddenEvent.load()) + " masques)");
}

void EventManager::logLocalProgress()
{
    int sum = 0;
    bool any = false;
    {
        QMutexLocker lock(&localEventListMutex);
        sum += localEventList.size();
    }
    {
        auto uploads = transferQueues_.uploads().lock();
        sum += uploads->size();
    }
    {
        auto newSyncLocal = newSyncLocalEventList.lock();
        // New-sync events are not added to the sum; they only allow a sum of 0 to be logged while
        // they wait.
        any = !newSyncLocal->isEmpty();
    }
    if ((sum == 0 && !any) || sum == lastLocalCountLogged)
        return;
    lastLocalCountLogged = sum;
    enginelog::info("[EM] " + std::to_string(sum) + " evenements locaux a traiter");
}

bool EventManager::quietNow()
{
    int live = 0;
    if (neighbours_.remote_worker)
        live += neighbours_.remote_worker->remaining();
    if (neighbours_.local_worker)
        live += neighbours_.local_worker->remaining();
    live += runningTransfers();
    // The processing count matters only while a worker or a transfer is live. With a count of 2
    // and nothing live the program is quiet; with one live transfer it is not.
    return getPendingEventNumber() == 0 && getNewSyncEvent() == 0 &&
           (live == 0 || getProcessEventNumber() == 0);
}

void EventManager::resetWhenIdle()
{
    if (!overlaysToReset || !quietNow())
        return;
    // Once per idle period: the badges of what is no longer pending, and
    // later what the work left behind.
    resetOverlays();
    scheduleTidy();
    ConnectionSpeedManager* speed = ConnectionSpeedManager::get_instance();
    // The progress is reset only if the flag was set, so an ordinary idle period writes no log
    // line.
    if (speed->get_generating_events()) {
        speed->set_generating_events(false);
        speed->setEventGenerationProgression(0);
        enginelog::info("[EM] Event processing complete - generating events status cleared");
    }
}

// Kept apart from continueRemoteUnpaused so that the first-synchronisation check is made once per
// finished run and not again on each round of a pause.
void EventManager::continueRemote(remote_run_result result)
{
    endFirstSynchronisations();
    continueRemoteUnpaused(result);
}

void EventManager::continueRemoteUnpaused(const remote_run_result& result)
{
    if (heldByPause(true)) {
        // The result is captured by value because the reference would no longer be valid when the
        // round ends. It is harvested only after the pause.
        afterPauseRound([this, result] { continueRemoteUnpaused(result); });
        return;
    }
    harvestRemote(result);
    logRemoteProgress();
    if (overlaysToReset && getPendingEventNumber() == 0 && getProcessEventNumber() == 0 &&
        getNewSyncEvent() == 0)
        resetOverlays();
    // One of three things follows: another run if events remain, parking if parkWhenIdle accepts,
    // or a new look after IDLE_WAIT_MS. Once parked, no timer is set here, so the next run has to
    // be started from elsewhere.
    if (!remoteListsEmpty())
        startRemoteRunAfter(remoteGivenBack > 0, false);
    else if (!parkWhenIdle(remoteParked))
        neighbours_.scheduler->after(IDLE_WAIT_MS, this, [this] { startRemoteRun(false); });
    startFileTransferThread();
}

void EventManager::continueLocal(local_run_result result)
{
    if (heldByPause(false)) {
        // A remote run this one held back may still carry a pause order.
        startRemoteAfterLocal();
        afterPauseRound([this, result] { continueLocal(result); });
        return;
    }
    // Harvested before the counts are logged and the idle test is made, so that both see the state
    // after the run.
    harvestLocal(result);
    logLocalProgress();
    resetWhenIdle();
    bool waiting = false;
    {
        // The answer is copied out and the mutex released before any run is started.
        QMutexLocker lock(&localEventListMutex);
        waiting = !localEventList.isEmpty();
    }
    // What the local run left is taken in before the remote run it held back.
    startRemoteAfterLocal();
    if (waiting)
        startLocalRunAfter(localGivenBack > 0, false);
    else if (!parkWhenIdle(localParked))
        neighbours_.scheduler->after(LOCAL_IDLE_WAIT_MS, this, [this] { startLocalRun(false); });
    startFileTransferThread();
}

// Forced restart ------------------------------------------------------------------

void EventManager::awakeTimeoutSlot()
{
    if (getPendingEventNumber() != 0) {
        // Pending events put the restart off, as often as needed; the slot asks again after each
        // delay.
        neighbours_.scheduler->after(AWAKE_RETRY_MS, this, [this] { awakeTimeoutSlot(); });
        return;
    }
    awakeRunning = false;
    enginelog::info("[DBG] Redemarrage force de Brindlecove Ruved. Raison : Plus de 24H d'activite.");
    neighbours_.scheduler->after(RESTART_PAUSE_MS, this, [] {
        // The slot is read when the delay ends, so a relauncher set in the meantime is used. The
        // local shared pointer keeps it alive during the call even if the slot is changed.
        if (const std::shared_ptr<relauncher> relaunch = relauncher_slot().get())
            relaunch->relaunch();
        else
            relaunchSelf();
    });
}
