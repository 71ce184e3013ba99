// The coordinator's worker loop in the sync phase, on a hand-fired scheduler:
// batch feeding, idle waits, the end of a task's first synchronisation, and
// the forced restart after a day of activity.
#include "tests/engine/engine_fixture.h"
#include "tests/engine/thread_doubles.h"
#include "tests/engine/worker_doubles.h"

#include "platform/launcher.h"
#include "platform/restart.h"
#include "platform/services.h"
#include "storage/databasesynchronisation.h"
#include "tests/support/folder_tree_builders.h"
#include "tests/support/sqlite_helpers.h"

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

class RecordingLauncher : public platform::launcher_service
{
public:
    bool start_detached(const std::string& program, const std::vector<std::string>& arguments) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        started.push_back({program, arguments});
        return true;
    }
    bool start_detached_script(const std::string&, const platform::trusted_script&,
                               const std::vector<std::string>&) override
    {
        return false;
    }
    int run(const std::string&, const std::vector<std::string>&) override { return -1; }
    std::mutex mutex;
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
};

class SyncLoop : public EngineTest
{
protected:
    void TearDown() override
    {
        EventManager::relauncher_slot().install(nullptr);
        EngineTest::TearDown();
    }
    EventManager& start(bool service = false)
    {
        engine_neighbours n;
        n.remote_worker = remote;
        n.local_worker = local;
        n.transfers = transfers;
        n.scheduler = scheduler;
        n.listener = listener;
        EventManager& m = make_manager(n);
        m.setIsLaunchAsService(service);
        return m;
    }
    // Presync with nothing queued, then the sync phase.
    void into_sync(EventManager& m)
    {
        TaskManager::getInstance()->setFullSyncTask(true, 2);
        m.processPresyncThread();
        ASSERT_TRUE(eventually([&] { return remote->runs() >= 1 && remote->running(); }));
        ASSERT_TRUE(remote->finish(remote_run_result{}));
        // The presync's end waits on the hand-fired scheduler.
        ASSERT_TRUE(eventually([&] { return scheduler->pending(EventManager::END_OF_PRESYNC_MS); }));
        ASSERT_TRUE(scheduler->fire(EventManager::END_OF_PRESYNC_MS, m));
        ASSERT_TRUE(eventually([&] { return m.getEventManagerStatus() == EventManager::Sync; }));
        // The status changes half-way through entering sync; the timers and
        // the first runs are in place once that slot has returned.
        m.runOnCoordinator([] {});
    }
    // The sync phase with task 2 in its first synchronisation: presync
    // declared nothing, so the task was marked synchronised before it; the
    // local run ends, so that the remote loop is not held behind it.
    void into_first_sync_of_task_2(EventManager& m)
    {
        ASSERT_NO_FATAL_FAILURE(into_sync(m));
        TaskManager::getInstance()->setFullSyncTask(false, 2);
        TaskManager::getInstance()->setCanStartFullSync(2, true);
        ASSERT_TRUE(eventually([&] { return local->running(); }));
        ASSERT_TRUE(local->finish(local_run_result{}));
    }
    // Waits for both loops' runs after entering sync and ends them with
    // nothing to do; gives the run counts at that point.
    void endRunningRuns(std::size_t& remoteRuns, std::size_t& localRuns)
    {
        ASSERT_TRUE(eventually([&] { return remote->running() && local->running(); }));
        remoteRuns = remote->runs();
        localRuns = local->runs();
        ASSERT_TRUE(remote->finish(remote_run_result{}));
        ASSERT_TRUE(local->finish(local_run_result{}));
    }
    // Into sync, both first runs ended with nothing to do, then let settle
    // until the loops park.
    void parkAfterSync(EventManager& m, std::size_t& remoteRuns, std::size_t& localRuns)
    {
        ASSERT_NO_FATAL_FAILURE(into_sync(m));
        ASSERT_NO_FATAL_FAILURE(endRunningRuns(remoteRuns, localRuns));
        settle();
        settle();
    }
    remote_ptr queued(long long id, int task, bool init)
    {
        auto e = remote_ptr::create(E::Platform);
        e->setEventId(id);
        e->setEventType(E::AddDir);
        e->setTaskId(task);
        e->setIsInitEvent(init);
        return e;
    }
    std::vector<long long> ids(const QList<remote_ptr>& list)
    {
        std::vector<long long> out;
        for (const remote_ptr& e : list)
            out.push_back(e->getEventId());
        return out;
    }

    std::shared_ptr<HeldRemoteWorker> remote = std::make_shared<HeldRemoteWorker>();
    std::shared_ptr<HeldLocalWorker> local = std::make_shared<HeldLocalWorker>();
    std::shared_ptr<RecordingTransfers> transfers = std::make_shared<RecordingTransfers>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
};

TEST_F(SyncLoop, RemoteBatchIsTenOrTheDownloadBudgetWhenLarger)
{
    EventManager& m = start();
    for (int i = 1; i <= 30; ++i)
        m.addEventToRemoteList(queued(i, 1, false));
    QList<remote_ptr> first;
    QList<remote_ptr> second;
    m.runOnCoordinator([&] {
        m.setMaxDownloadThreads(3);
        first = m.feedRemoteProcessThread();
        m.setMaxDownloadThreads(12);
        second = m.feedRemoteProcessThread();
    });
    EXPECT_EQ(first.size(), 10);
    EXPECT_EQ(first.first()->getEventId(), 1);
    EXPECT_EQ(second.size(), 12);
    EXPECT_EQ(second.first()->getEventId(), 11);
    EXPECT_EQ(m.remoteEvents().size(), 8);
}

TEST_F(SyncLoop, FirstSynchronisationEventsGoFirstAndOnlyForTasksThatMayStart)
{
    TaskManager* tasks = TaskManager::getInstance();
    tasks->setCanStartFullSync(1, true);
    tasks->setCanStartFullSync(2, false);
    EventManager& m = start();
    m.addEventToRemoteList(queued(900, 1, false));
    for (int i = 1; i <= 25; ++i)
        m.addNewSyncEvent(queued(i, 1, true));
    QList<remote_ptr> big;
    m.runOnCoordinator([&] { big = m.feedRemoteProcessThread(); });
    EXPECT_EQ(ids(big), (std::vector<long long>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(m.newSyncRemoteEvents().size(), 15);

    // Six left of a task that may start: the first half, rounded up.
    m.runOnCoordinator([&] {
        m.feedRemoteProcessThread();
        big = m.feedRemoteProcessThread();
    });
    EXPECT_EQ(ids(big), (std::vector<long long>{21, 22, 23}));

    // Only events of a task that may not start: rotated, nothing handed, and
    // the plain remote list waits.
    m.removeRemoteEventInTask(1);
    m.addEventToRemoteList(queued(901, 1, false));
    m.addNewSyncEvent(queued(50, 2, true));
    m.addNewSyncEvent(queued(51, 2, true));
    m.runOnCoordinator([&] { big = m.feedRemoteProcessThread(); });
    EXPECT_TRUE(big.isEmpty());
    EXPECT_EQ(ids(m.newSyncRemoteEvents()), (std::vector<long long>{50, 51}));
    EXPECT_EQ(m.remoteEvents().size(), 1);
}

TEST_F(SyncLoop, IdleThreadsParkUntilWorkIsQueuedThenStartAtOnce)
{
    EventManager& m = start();
    std::size_t remoteRuns = 0;
    std::size_t localRuns = 0;
    ASSERT_NO_FATAL_FAILURE(parkAfterSync(m, remoteRuns, localRuns));
    // Nothing to do: no wait asked, no run restarted.
    EXPECT_FALSE(scheduler->pending(EventManager::IDLE_WAIT_MS));
    EXPECT_FALSE(scheduler->pending(EventManager::LOCAL_IDLE_WAIT_MS));
    EXPECT_EQ(remote->runs(), remoteRuns);
    EXPECT_EQ(local->runs(), localRuns);
    EXPECT_TRUE(m.runsParked());

    // A local event starts the local run with it, without any wait fired.
    local_ptr saved = local_ptr::create(LocalEventEntity::Watcher);
    saved->setSourcePath("saved");
    m.addEventToLocalList(saved);
    ASSERT_TRUE(eventually([&] { return local->runs() == localRuns + 1; }));
    EXPECT_FALSE(m.runsParked());
    ASSERT_EQ(local->batch(localRuns).size(), 1);
    EXPECT_EQ(local->batch(localRuns).first(), saved);
    ASSERT_TRUE(local->finish(local_run_result{}));
    settle();
    // A remote event does the same for the remote run.
    m.addEventToRemoteList(queued(77, 1, false));
    ASSERT_TRUE(eventually([&] { return remote->runs() == remoteRuns + 1; }));
    EXPECT_EQ(ids(remote->batch(remoteRuns)), std::vector<long long>{77});

    // Both park again once their work is done.
    ASSERT_TRUE(remote->finish(remote_run_result{}));
    settle();
    settle();
    EXPECT_FALSE(scheduler->pending(EventManager::IDLE_WAIT_MS));
    EXPECT_FALSE(scheduler->pending(EventManager::LOCAL_IDLE_WAIT_MS));
    EXPECT_EQ(local->runs(), localRuns + 1);
    EXPECT_EQ(remote->runs(), remoteRuns + 1);
    EXPECT_TRUE(m.runsParked());

    // A task entering sync is looked at once by both loops.
    m.setEventManagerStatus(EventManager::Sync);
    EXPECT_TRUE(
        eventually([&] { return local->runs() == localRuns + 2 && remote->runs() == remoteRuns + 2; }));
}

// Announcements whose echo never came (a burst of downloads) are let go of
// once the engine has parked and they have outlived their life, without
// waiting for the next change on the disk.
TEST_F(SyncLoop, AnnouncementsLeftByABurstGoOnceTheLoopsHaveParked)
{
    EventManager& m = start();
    std::size_t remoteRuns = 0;
    std::size_t localRuns = 0;
    ASSERT_NO_FATAL_FAILURE(parkAfterSync(m, remoteRuns, localRuns));
    ASSERT_TRUE(m.runsParked());
    ASSERT_TRUE(scheduler->pending(EventManager::TIDY_AFTER_IDLE_MS));
    const auto announce = [&](const std::string& path) {
        LocalEventEntity written(LocalEventEntity::Counter);
        written.setTaskId(2);
        written.setEventType(LocalEventEntity::Add);
        written.setSourcePath(path);
        m.addCounterEvent(written);
    };
    announce("/t/a.bin");
    announce("/t/b.bin");
    clock->set(clock->now().addMSecs(EventManager::COUNTER_EVENT_LIFETIME_MS + 1));
    announce("/t/young.bin");
    ASSERT_EQ(m.counterEvents().size(), 3);

    ASSERT_TRUE(scheduler->fire(EventManager::TIDY_AFTER_IDLE_MS, m));
    const QList<local_ptr> left = m.counterEvents();
    ASSERT_EQ(left.size(), 1) << "only the one still within its life stays";
    EXPECT_EQ(left.first()->getSourcePath(), "/t/young.bin");
    EXPECT_FALSE(scheduler->pending(EventManager::TIDY_AFTER_IDLE_MS)) << "once per parking";

    // Work wakes the loops: a tidy asked before runs nothing, the next
    // parking asks again.
    m.addEventToRemoteList(queued(78, 1, false));
    ASSERT_TRUE(eventually([&] { return remote->runs() == remoteRuns + 1; }));
    ASSERT_TRUE(remote->finish(remote_run_result{}));
    settle();
    settle();
    ASSERT_TRUE(m.runsParked());
    EXPECT_TRUE(scheduler->pending(EventManager::TIDY_AFTER_IDLE_MS));
}

TEST_F(SyncLoop, CountersAreRefreshedEverySecondOnlyWhileALoopRuns)
{
    EventManager& m = start();
    into_sync(m);
    const auto counting = [&m] {
        bool active = false;
        m.runOnCoordinator([&] { active = m.calculateTimerObject()->isActive(); });
        return active;
    };
    EXPECT_TRUE(counting());
    std::size_t remoteRuns = 0;
    std::size_t localRuns = 0;
    ASSERT_NO_FATAL_FAILURE(endRunningRuns(remoteRuns, localRuns));
    settle();
    settle();
    // Both parked: counted a last time, then no timer.
    EXPECT_FALSE(counting());
    EXPECT_EQ(m.getPendingEventNumber(), 0);
    EXPECT_EQ(m.getProcessEventNumber(), 0);

    // Queued work starts the loop, and the timer with it.
    // One event: the wake is immediate, so a second one could make a run of its own.
    m.addEventToRemoteList(queued(77, 1, false));
    ASSERT_TRUE(eventually([&] { return remote->runs() == remoteRuns + 1; }));
    EXPECT_TRUE(counting());
    EXPECT_EQ(ids(remote->batch(remoteRuns)), (std::vector<long long>{77}));

    // Parked again once the work is done.
    ASSERT_TRUE(remote->finish(remote_run_result{}));
    settle();
    settle();
    EXPECT_FALSE(counting());
}

TEST_F(SyncLoop, AParkedRemoteThreadWokenDuringALocalRunStartsAtThatRunsEnd)
{
    EventManager& m = start();
    std::size_t remoteRuns = 0;
    std::size_t localRuns = 0;
    ASSERT_NO_FATAL_FAILURE(parkAfterSync(m, remoteRuns, localRuns));

    // A folder moved on disk is being handled...
    local_ptr moved = local_ptr::create(LocalEventEntity::Watcher);
    moved->setSourcePath("Trip/Docs");
    m.addEventToLocalList(moved);
    ASSERT_TRUE(eventually([&] { return local->running() && local->runs() == localRuns + 1; }));
    // ...when the platform tells of the deletion of its new parent.
    m.addEventToRemoteList(queued(78, 1, false));
    settle();
    settle();
    EXPECT_FALSE(remote->running());
    EXPECT_EQ(remote->runs(), remoteRuns);

    ASSERT_TRUE(local->finish(local_run_result{}));
    ASSERT_TRUE(eventually([&] { return remote->runs() == remoteRuns + 1; }));
    EXPECT_EQ(ids(remote->batch(remoteRuns)), std::vector<long long>{78});
}

TEST_F(SyncLoop, ParkedThreadsStayParkedOnceStopping)
{
    EventManager& m = start();
    into_sync(m);
    std::size_t remoteRuns = 0;
    std::size_t localRuns = 0;
    ASSERT_NO_FATAL_FAILURE(endRunningRuns(remoteRuns, localRuns));
    settle();
    m.stopEngineThreads();
    local_ptr late = local_ptr::create(LocalEventEntity::Watcher);
    late->setSourcePath("late");
    m.addEventToLocalList(late);
    settle();
    settle();
    EXPECT_EQ(local->runs(), localRuns);
    EXPECT_FALSE(local->running());
}

TEST_F(SyncLoop, IdleThreadsWaitTwoSecondsAndTwoHundredMillisecondsWhileATaskAwaitsItsFirstSynchronisation)
{
    EventManager& m = start();
    into_sync(m);
    // Task 2 not synchronised once and not allowed to start: the idle runs
    // keep looking at it.
    TaskManager::getInstance()->setFullSyncTask(false, 2);
    std::size_t remoteRuns = 0;
    std::size_t localRuns = 0;
    ASSERT_NO_FATAL_FAILURE(endRunningRuns(remoteRuns, localRuns));
    ASSERT_TRUE(eventually([&] {
        return scheduler->pending(EventManager::IDLE_WAIT_MS) &&
               scheduler->pending(EventManager::LOCAL_IDLE_WAIT_MS);
    }));
    // Nothing restarts until the waits are fired; the coordinator stays free.
    settle();
    EXPECT_EQ(remote->runs(), remoteRuns);
    EXPECT_EQ(local->runs(), localRuns);
    ASSERT_TRUE(scheduler->fire(EventManager::LOCAL_IDLE_WAIT_MS, m));
    ASSERT_TRUE(scheduler->fire(EventManager::IDLE_WAIT_MS, m));
    EXPECT_TRUE(
        eventually([&] { return remote->runs() == remoteRuns + 1 && local->runs() == localRuns + 1; }));

    // Work waiting: the next run starts at once, one local event per run.
    local_ptr a = local_ptr::create(LocalEventEntity::Watcher);
    local_ptr b = local_ptr::create(LocalEventEntity::Watcher);
    a->setSourcePath("a");
    b->setSourcePath("b");
    m.addEventToLocalList(a);
    m.addEventToLocalList(b);
    ASSERT_TRUE(local->finish(local_run_result{}));
    ASSERT_TRUE(eventually([&] { return local->runs() == localRuns + 2 && local->running(); }));
    EXPECT_EQ(local->batch(localRuns + 1).size(), 1);
}

TEST_F(SyncLoop, FirstSynchronisationEndsOnceWithItsNotification)
{
    EventManager& m = start();
    ASSERT_NO_FATAL_FAILURE(into_first_sync_of_task_2(m));
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(eventually([&] { return remote->running(); }));
        ASSERT_TRUE(remote->finish(remote_run_result{}));
        settle();
        // The idle wait while the task's end is awaited; once it is over the
        // loop parks and a task entering sync has it look again.
        if (!scheduler->fire(EventManager::IDLE_WAIT_MS, m))
            m.setEventManagerStatus(EventManager::Sync);
    }
    EXPECT_EQ(notifier->first_sync_ends(), 1);
    EXPECT_TRUE(TaskManager::getInstance()->isFullySyncOnce(2));
    EXPECT_EQ(lines_with("La tache de synchronisation 2 est maintenant totalement synchronisee").size(), 1u);
}

// Rows a first synchronisation's downloads left to the folder cache's
// writer are in the file once the task is marked synchronised.
TEST_F(SyncLoop, RowsLeftQueuedAreWrittenWhenTheFirstSynchronisationEnds)
{
    databasesynchronisation* db = databasesynchronisation::get_instance();
    const std::unique_ptr<FolderInfoCustom> root(ruvedtest::root_with_child(10, "A"));
    ASSERT_TRUE(db->add_folder(root.get(), 2, false, true, false));
    EventManager& m = start();
    ASSERT_NO_FATAL_FAILURE(into_first_sync_of_task_2(m));
    FileInfoCustom file;
    file.id = 77;
    file.name = "last download";
    file.parent_id = 10;
    std::vector<cache_file_row> rows;
    rows.push_back(cache_file_row::of(file, 2, false));
    db->queue_files(std::move(rows)); // left queued: nothing writes them yet
    for (int round = 0; round < 3 && !TaskManager::getInstance()->isFullySyncOnce(2); ++round) {
        ASSERT_TRUE(eventually([&] { return remote->running(); }));
        ASSERT_TRUE(remote->finish(remote_run_result{}));
        settle();
        if (!scheduler->fire(EventManager::IDLE_WAIT_MS, m))
            m.setEventManagerStatus(EventManager::Sync);
    }
    ASSERT_TRUE(TaskManager::getInstance()->isFullySyncOnce(2));
    EXPECT_EQ(
        ruvedtest::SqliteFile(db->folders_cache_path()).column("SELECT name FROM RemoteFiles WHERE id=77"),
        std::vector<std::string>{"last download"});
}

TEST_F(SyncLoop, AfterADayWithEventsPendingChecksEveryTenSecondsThenRelaunchesOnce)
{
    struct counted_relaunch : EventManager::relauncher
    {
        void relaunch() override { ++times; }
        int times = 0;
    };
    const auto counted = std::make_shared<counted_relaunch>();
    EventManager::relauncher_slot().install(counted);
    const int& relaunches = counted->times;
    EventManager& m = start();
    into_sync(m);
    ASSERT_TRUE(scheduler->pending(EventManager::AWAKE_MS));
    // From the highest stored event id + 1.
    EXPECT_TRUE(eventually([&] { return listener->started() == std::vector<long long>{1}; }));

    local_ptr waiting = local_ptr::create(LocalEventEntity::Watcher);
    waiting->setSourcePath("pending");
    waiting->setTaskId(1);
    // The local run is held: the event stays pending.
    ASSERT_TRUE(eventually([&] { return local->running(); }));
    m.addEventToLocalList(waiting);
    m.runOnCoordinator([&] { m.calculateNumberEventList(); });
    ASSERT_GT(m.getPendingEventNumber(), 0);
    ASSERT_TRUE(scheduler->fire(EventManager::AWAKE_MS, m));
    for (int check = 0; check < 3; ++check) {
        ASSERT_TRUE(scheduler->pending(EventManager::AWAKE_RETRY_MS));
        ASSERT_TRUE(scheduler->fire(EventManager::AWAKE_RETRY_MS, m));
    }
    EXPECT_FALSE(logged("Redemarrage force"));
    m.removeLocalEventInTask(1);
    m.runOnCoordinator([&] { m.calculateNumberEventList(); });
    ASSERT_EQ(m.getPendingEventNumber(), 0);
    ASSERT_TRUE(scheduler->fire(EventManager::AWAKE_RETRY_MS, m));
    EXPECT_TRUE(logged("[DBG] Redemarrage force de Brindlecove Ruved. Raison : Plus de 24H d'activite."));
    EXPECT_FALSE(scheduler->pending(EventManager::AWAKE_RETRY_MS));
    EXPECT_EQ(relaunches, 0) << "one second passes first";
    ASSERT_TRUE(scheduler->fire(EventManager::RESTART_PAUSE_MS, m));
    EXPECT_EQ(relaunches, 1);
    EXPECT_FALSE(scheduler->pending(EventManager::AWAKE_MS));
    EXPECT_FALSE(scheduler->pending(EventManager::AWAKE_RETRY_MS));
}

TEST_F(SyncLoop, RelaunchStartsOurOwnExecutableWithAnArgumentList)
{
    auto launcher = std::make_shared<RecordingLauncher>();
    platform::services().set_launcher(launcher);
    EventManager& m = start();
    into_sync(m);
    m.runOnCoordinator([&] { m.awakeTimeoutSlot(); });
    ASSERT_TRUE(scheduler->fire(EventManager::RESTART_PAUSE_MS, m));
    ASSERT_EQ(launcher->started.size(), 1u);
    EXPECT_EQ(launcher->started[0].first, platform::executable_path());
    // The new process is told to wait for this one's instance lock.
    EXPECT_EQ(launcher->started[0].second, std::vector<std::string>{platform::restart_argument});
    platform::services().reset();
}

TEST_F(SyncLoop, ServiceModeNeverArmsTheDailyRestart)
{
    EventManager& m = start(true);
    into_sync(m);
    EXPECT_FALSE(scheduler->pending(EventManager::AWAKE_MS));
}

} // namespace

} // namespace RUVED_UNITY_ID
