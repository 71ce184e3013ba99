/*
 * Drives the event coordinator through its presync and sync phases with worker doubles that hold a
 * run open until the test ends it. A test queues events, starts the phase, waits for a run,
 * inspects its batch and finishes it with a result naming downloads or failures, from which the
 * coordinator chooses its next step. These steps do not follow at once, so outcomes are polled
 * with eventually, and settle comes before a check that something has not happened. Where a manual
 * scheduler is given, a retry pause ends when the test fires it.
 */
#include "tests/engine/engine_fixture.h"
#include "tests/engine/thread_doubles.h"
#include "tests/engine/worker_doubles.h"

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

// Keeps the doubles as shared pointers, because the coordinator uses them while the test inspects
// and finishes their runs.
class Phases : public EngineTest
{
protected:
    // Builds the manager around the fixture's doubles. The scheduler is read at this moment, so a
    // derived fixture has to set it before calling start.
    EventManager& start(bool service = false, bool sudo = false)
    {
        engine_neighbours n;
        n.remote_worker = remote;
        n.local_worker = local;
        n.transfers = transfers;
        n.scheduler = scheduler; // none: the coordinator's own timers
        EventManager& m = make_manager(n);
        m.setIsLaunchAsService(service);
        m.setIsLaunchAsSudo(sudo);
        return m;
    }
    // Waits until the n-th run has begun and a run is still being held. Both parts matter: the
    // count alone would also accept a run already over, which leaves nothing to finish.
    bool remote_runs(std::size_t n)
    {
        return eventually([&] { return remote->runs() >= n && remote->running(); });
    }
    bool local_runs(std::size_t n)
    {
        return eventually([&] { return local->runs() >= n && local->running(); });
    }

    std::shared_ptr<HeldRemoteWorker> remote = std::make_shared<HeldRemoteWorker>();
    std::shared_ptr<HeldLocalWorker> local = std::make_shared<HeldLocalWorker>();
    std::shared_ptr<RecordingTransfers> transfers = std::make_shared<RecordingTransfers>();
    std::shared_ptr<ManualScheduler> scheduler;
};

TEST_F(Phases, PresyncSimplifiesRunsRemoteWorkThenLocalWorkThenSync)
{
    add_local_folder(1, 500);
    EventManager& m = start(true, true);
    m.setEventManagerStatus(EventManager::Presync);
    // The first argument is the event's number, by which the surviving event is recognised below.
    // Both events lie in folder 500, which was added to task 1 just before.
    QList<RemoteEventEntity> batch{event(1, E::Lock, 5, 500), event(2, E::AddFile, 6, 500)};
    m.addRemoteEventList(batch, true);
    auto local_event = QSharedPointer<LocalEventEntity>::create(LocalEventEntity::Watcher);
    local_event->setEventType(LocalEventEntity::Add);
    local_event->setTaskId(2);
    m.addLocalEventList({local_event});

    m.processPresyncThread();
    // The batch exists once the run has begun, so this wait must come before batch(0) is read.
    ASSERT_TRUE(remote_runs(1));
    EXPECT_EQ(m.getEventManagerStatus(), EventManager::Presync);
    ASSERT_EQ(remote->batch(0).size(), 1); // the lock was simplified away
    EXPECT_EQ(remote->batch(0).first()->getEventId(), 2);
    EXPECT_TRUE(logged("[NEvt] Demarrage de la pre-synchronisation : 2 evenements distants a traiter"));
    EXPECT_TRUE(logged("[NEvt] Demarrage de la pre-synchronisation : 1 evenements distants a traiter apres "
                       "simplification"));

    // The run downloads the file; no remote work is left and task 2 awaits
    // its first full synchronisation, so the local work runs next.
    remote_run_result result;
    // Naming the event as a download in the result is what passes it to the transfers; the double
    // records that one download below.
    result.downloads = remote->batch(0);
    ASSERT_TRUE(remote->finish(result));
    ASSERT_TRUE(local_runs(1));
    EXPECT_EQ(local->batch(0).size(), 1);
    EXPECT_EQ(transfers->downloads.size(), 1);
    // The count is still 1: the coordinator went to the local work without a second remote run in
    // between.
    EXPECT_EQ(remote->runs(), 1u);

    // An empty result leaves neither failures nor further work, and with that the presync ends and
    // the phase becomes Sync.
    ASSERT_TRUE(local->finish(local_run_result{}));
    EXPECT_TRUE(eventually([&] { return m.getEventManagerStatus() == EventManager::Sync; }));
    EXPECT_TRUE(logged("[NEvt] Pre-synchronisation terminee"));
    EXPECT_EQ(access->pictures, 1);
    // Both notices are expected because start was called with service and sudo set.
    EXPECT_TRUE(logged("en mode service. Redemarrage automatique desactive."));
    EXPECT_TRUE(logged("en mode sudo. Redemarrage automatique desactive."));
    // The sync phase starts remote work of its own, which makes this the second run.
    EXPECT_TRUE(remote_runs(2));
}

TEST_F(Phases, PresyncWithNothingQueuedStillRunsOneRemoteStep)
{
    // With task 2 marked as fully synchronised, the presync has no local step to wait for. The
    // empty remote run therefore leads straight to Sync, unlike in the test above.
    TaskManager::getInstance()->setFullSyncTask(true, 2);
    EventManager& m = start();
    m.processPresyncThread();
    ASSERT_TRUE(remote_runs(1));
    EXPECT_TRUE(remote->batch(0).isEmpty());
    ASSERT_TRUE(remote->finish(remote_run_result{}));
    EXPECT_TRUE(eventually([&] { return m.getEventManagerStatus() == EventManager::Sync; }));
    // The local process thread starts only with the sync phase.
    EXPECT_TRUE(eventually([&] { return local->runs() == 1u; }));
}

TEST_F(Phases, FailedEventSetAsideIsNotGivenBackNorCountedDown)
{
    add_local_folder(1, 500);
    EventManager& m = start();
    m.setEventManagerStatus(EventManager::Presync);
    QList<RemoteEventEntity> batch{event(7, E::AddFile, 6, 500), event(8, E::AddFile, 9, 500)};
    m.addRemoteEventList(batch, true);
    m.processPresyncThread();
    ASSERT_TRUE(remote_runs(1));
    ASSERT_EQ(remote->batch(0).size(), 2);

    // Event 7 failed today: it waits in the delayed list. Event 8 is done.
    remote_run_result result;
    // The failed event is copied into the result first, because the next line empties the batches
    // it is taken from.
    result.failed.append(remote->batch(0).first());
    // The double's batches share ownership of both events. They are released so that event 8 can
    // end with its run; otherwise the count below would stay at 2. Event 7 lives on in the result
    // and in the delayed list.
    remote->batches.clear();
    ASSERT_TRUE(remote->finish(result));
    // Either outcome shows that the coordinator has dealt with the result and moved on, so both
    // are accepted.
    EXPECT_TRUE(
        eventually([&] { return local->runs() == 1u || m.getEventManagerStatus() == EventManager::Sync; }));
    settle();
    QList<remote_ptr> delayed;
    // The list belongs to the coordinator, so it is copied there and examined here afterwards.
    m.runOnCoordinator([&] { delayed = m.delayedRemoteEvents(); });
    ASSERT_EQ(delayed.size(), 1);
    EXPECT_EQ(delayed.first()->getEventId(), 7);
    EXPECT_TRUE(m.remoteEvents().isEmpty());
    // Event 8 has ended, event 7 is still alive: no end-of-presync notice.
    EXPECT_TRUE(eventually([&] { return m.getPresyncEventCount() == 1; }));
    EXPECT_TRUE(notifier->notes().empty());
}

// An event that fails at once and comes back every time (a generated one
// has no retry record to set it aside) is run again only after a pause.
class FailingEveryTime : public Phases
{
protected:
    // The scheduler is set in the constructor so that it exists when the test body calls start.
    // Without it the pauses would run on real timers and fire would have nothing to act on.
    FailingEveryTime() { scheduler = std::make_shared<ManualScheduler>(); }
    // The number 0 marks the event as generated, in contrast to the numbered events 7 and 8 of the
    // test above.
    static QList<RemoteEventEntity> generated() { return {event(0, E::AddFile, 6, 500)}; }
    // Fails the running remote run's whole batch.
    bool fail_the_run()
    {
        remote_run_result result;
        // Runs are counted from 1 and batches from 0, so during the third run the batch is
        // batch(2).
        result.failed = remote->batch(remote->runs() - 1);
        return remote->finish(result);
    }
};

TEST_F(FailingEveryTime, ThePresyncWaitsBeforeRunningItAgain)
{
    add_local_folder(1, 500);
    EventManager& m = start();
    m.setEventManagerStatus(EventManager::Presync);
    QList<RemoteEventEntity> batch = generated();
    m.addRemoteEventList(batch, true);
    m.processPresyncThread();
    ASSERT_TRUE(remote_runs(1));
    ASSERT_EQ(remote->batch(0).size(), 1);

    // The round equals the number of runs so far: in round 1 the first run fails, the count stays
    // at 1 during the pause, and firing it brings run 2. After three rounds there have been four
    // runs.
    for (std::size_t round = 1; round <= 3; ++round) {
        ASSERT_TRUE(fail_the_run());
        ASSERT_TRUE(eventually([&] { return scheduler->pending(EventManager::RETRY_PAUSE_MS); }));
        // Gives a run started too early the time to appear; without it the count could be read
        // before the mistake shows.
        settle();
        EXPECT_EQ(remote->runs(), round) << "no run before the pause";
        ASSERT_TRUE(scheduler->fire(EventManager::RETRY_PAUSE_MS, m));
        ASSERT_TRUE(remote_runs(round + 1));
    }
}

TEST_F(FailingEveryTime, TheSyncLoopWaitsBeforeRunningALocalFailureAgain)
{
    EventManager& m = start();
    reach_sync_phase(m, *remote, *local, *scheduler);
    // Reaching the sync phase has already used some local runs, so later counts are taken relative
    // to this one.
    const std::size_t before = local->runs();
    auto change = QSharedPointer<LocalEventEntity>::create(LocalEventEntity::Watcher);
    change->setEventType(LocalEventEntity::Add);
    change->setTaskId(2);
    m.addLocalEventList({change});
    // The run in flight ends empty; the next one takes the event at once.
    ASSERT_TRUE(local->finish({}));
    ASSERT_TRUE(local_runs(before + 1));
    ASSERT_EQ(local->batch(local->runs() - 1).size(), 1);

    // If before is 1, the event is first taken by run 2. Round 1 fails that run and sees the count
    // stay at 2, then firing the pause brings run 3; round 3 ends with run 5.
    for (std::size_t round = 1; round <= 3; ++round) {
        local_run_result result;
        result.failed = local->batch(local->runs() - 1);
        ASSERT_TRUE(local->finish(result));
        ASSERT_TRUE(eventually([&] { return scheduler->pending(EventManager::RETRY_PAUSE_MS); }));
        settle();
        EXPECT_EQ(local->runs(), before + round) << "no run before the pause";
        ASSERT_TRUE(scheduler->fire(EventManager::RETRY_PAUSE_MS, m));
        ASSERT_TRUE(local_runs(before + round + 1));
    }
}

TEST_F(Phases, CountersAddTheListsUp)
{
    add_local_folder(1, 500);
    EventManager& m = start();
    // The status is set directly and no phase is started, so no worker takes the events and the
    // lists stay as filled.
    m.setEventManagerStatus(EventManager::Sync);
    QList<RemoteEventEntity> batch{event(7, E::AddFile, 6, 500), event(8, E::AddFile, 9, 500)};
    m.addRemoteEventList(batch, true);
    RemoteEventEntity init = event(9, E::AddFile, 10, 500, 1);
    init.setIsInitEvent(true);
    m.addNewSyncEvent(init);
    m.addNewSyncEvent(init); // the same content once
    // The totals are worked out on the coordinator, where the lists live; the getters below then
    // return the result.
    m.runOnCoordinator([&] { m.calculateNumberEventList(); });
    EXPECT_EQ(m.getNewSyncEvent(), 1);
    // The two queued remote events and the one new sync event make 3. The repeated event adds
    // nothing, and none is being processed yet.
    EXPECT_EQ(m.getPendingEventNumber(), 3);
    EXPECT_EQ(m.getProcessEventNumber(), 0);
    EXPECT_TRUE(m.calculateTimerObject()->isActive());
}

} // namespace

} // namespace RUVED_UNITY_ID
