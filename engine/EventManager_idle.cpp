// The process loops of an idle engine. With nothing queued, no transfer
// running and every task past its first synchronisation, a finished run
// parks its loop instead of asking to be restarted after the idle wait:
// an idle client then makes no thread and runs no slot for nothing. Any
// entry added to a queue wakes the parked loops at once.
//
// A loop sets its flag before looking at the queues a last time, and a
// queue's door looks at the flag after adding under the queue's mutex: of
// the two, one always sees the other.

#include "engine/EventManager.h"

#include "storage/TaskManager.h"

#include <QMutexLocker>
#include <QThread>
#include <QTimer>

namespace {

template <class List> bool emptyUnder(QMutex& mutex, const List& list)
{
    QMutexLocker lock(&mutex);
    return list.isEmpty();
}

} // namespace

bool EventManager::engineIdle() const
{
    if (pauseWaiting || !dirtyUploads.empty() || !remoteEventList.empty())
        return false;
    if ((neighbours_.transfers ? neighbours_.transfers->running() : runningTransfers()) != 0)
        return false;
    if (!newSyncRemoteEventList.lock()->isEmpty() || !emptyUnder(localEventListMutex, localEventList) ||
        !newSyncLocalEventList.empty() || !transferQueues_.downloads().empty() ||
        !transferQueues_.uploads().empty())
        return false;
    // A task waiting for the end of its first synchronisation is looked at
    // on each idle run.
    return !TaskManager::getInstance()->hasNotInitTask();
}

bool EventManager::parkWhenIdle(std::atomic<bool>& parked)
{
    if (!engineIdle())
        return false;
    parked.store(true);
    if (engineIdle()) {
        pauseCountingWhenParked();
        scheduleTidy();
        return true;
    }
    // Work came in meanwhile: whoever clears the flag runs the loop.
    return !parked.exchange(false);
}

void EventManager::pauseCountingWhenParked()
{
    if (!calculateTimer || !remoteParked.load() || !localParked.load())
        return;
    calculateNumberEventList();
    calculateTimer->stop();
    countingPaused.store(true);
}

void EventManager::countWhileRunning()
{
    if (!countingPaused.load())
        return;
    // The next count comes a second later, as while the timer ran: counting
    // at once here would change when the idle badges are reset.
    const auto resume = [this] {
        if (countingPaused.exchange(false))
            calculateTimer->start();
    };
    if (QThread::currentThread() == coordinatorThread())
        resume();
    else
        postToCoordinator(resume);
}

void EventManager::wakeParkedRuns()
{
    wakeParked(true, true);
}

void EventManager::wakeParked(bool remote, bool local)
{
    if ((remote && remoteParked.load()) || (local && localParked.load()))
        postToCoordinator([this, remote, local] { resumeParked(remote, local); });
}

void EventManager::resumeParked(bool remote, bool local)
{
    if (stopping.load())
        return;
    if (remote && remoteParked.exchange(false)) {
        if (localRunning)
            remoteAfterLocal = true;
        else
            startRemoteRun(false);
    }
    if (local && localParked.exchange(false))
        startLocalRun(false);
}

void EventManager::startRemoteAfterLocal()
{
    if (!remoteAfterLocal)
        return;
    remoteAfterLocal = false;
    if (!stopping.load())
        startRemoteRun(false);
}
