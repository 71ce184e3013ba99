// The coordinator's paths that the client never starts, run directly: the
// first synchronisation on both process threads, the direct loop over the
// remote list and the background scan's rotation over the tasks.
#include "engine/BackgroundSyncThread.h"
#include "model/internal_locks.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/thread_doubles.h"
#include "tests/engine/worker_doubles.h"

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

class DormantPaths : public EngineTest
{
protected:
    void TearDown() override
    {
        internal_locks::dispose();
        EngineTest::TearDown();
    }
    EventManager& start()
    {
        engine_neighbours n;
        n.remote_worker = remote;
        n.local_worker = local;
        n.transfers = transfers;
        n.scheduler = scheduler;
        return make_manager(n);
    }
    static remote_ptr queued(long long id, int type, int task = 1)
    {
        auto e = remote_ptr::create(E::Platform);
        e->setEventId(id);
        e->setEventType(static_cast<E::EventType>(type));
        e->setTaskId(task);
        return e;
    }
    static local_ptr local_event(const std::string& path)
    {
        auto e = local_ptr::create(LocalEventEntity::Watcher);
        e->setSourcePath(path);
        e->setTaskId(1);
        return e;
    }

    std::shared_ptr<HeldRemoteWorker> remote = std::make_shared<HeldRemoteWorker>();
    std::shared_ptr<HeldLocalWorker> local = std::make_shared<HeldLocalWorker>();
    std::shared_ptr<RecordingTransfers> transfers = std::make_shared<RecordingTransfers>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
};

TEST_F(DormantPaths, TheNewTaskFlagIsStoredAsGiven)
{
    EventManager& m = start();
    EXPECT_FALSE(m.getCanStartNewSyncTask());
    m.canStartNewSyncTask(true);
    EXPECT_TRUE(m.getCanStartNewSyncTask());
    m.canStartNewSyncTask(false);
    EXPECT_FALSE(m.getCanStartNewSyncTask());
}

TEST_F(DormantPaths, FirstSynchronisationRunsRemoteWorkThenLocalWorkThenEnds)
{
    EventManager& m = start();
    m.setPresyncThreadNumber(3);
    m.addEventToRemoteList(queued(1, E::AddDir));
    m.addEventToLocalList(local_event("a"));
    m.processFirstSyncThread();
    ASSERT_TRUE(eventually([&] { return remote->runs() == 1u && remote->running(); }));
    EXPECT_EQ(m.getEventManagerStatus(), EventManager::FirstSync);
    EXPECT_EQ(remote->batch(0).size(), 1);
    EXPECT_TRUE(logged("[NEvt] Demarrage de la premiere synchronisation"));
    EXPECT_TRUE(logged("[DBG] Max thread available : 3"));

    // Remote work left: the remote thread goes again, the local one waits.
    m.addEventToRemoteList(queued(2, E::AddDir));
    ASSERT_TRUE(remote->finish(remote_run_result{}));
    ASSERT_TRUE(eventually([&] { return remote->runs() == 2u && remote->running(); }));
    EXPECT_EQ(remote->batch(1).first()->getEventId(), 2);
    EXPECT_EQ(local->runs(), 0u);
    EXPECT_TRUE(logged("[NEvt] PST : 1 evenements distants a traiter"));

    // No remote work: the local thread starts with the waiting local event.
    ASSERT_TRUE(remote->finish(remote_run_result{}));
    ASSERT_TRUE(eventually([&] { return local->runs() == 1u && local->running(); }));
    EXPECT_TRUE(logged("Demarrage du thread local"));
    EXPECT_EQ(local->batch(0).first()->getSourcePath(), "a");

    // A failed local event comes back and runs again; then the path ends.
    local_run_result failed;
    failed.failed.append(local->batch(0).first());
    ASSERT_TRUE(local->finish(failed));
    ASSERT_TRUE(eventually([&] { return local->runs() == 2u && local->running(); }));
    EXPECT_FALSE(logged("[NEvt] Premiere synchronisation terminee"));
    ASSERT_TRUE(local->finish(local_run_result{}));
    ASSERT_TRUE(eventually([&] { return logged("[NEvt] Premiere synchronisation terminee"); }));
    settle();
    EXPECT_EQ(remote->runs(), 2u);
    EXPECT_EQ(local->runs(), 2u);
    EXPECT_FALSE(remote->running());
    EXPECT_FALSE(local->running());
}

// The local event's path is held by another operation of the client: the
// event waits for the hold's end, with no run and no attempt spent, and the
// first synchronisation does not end meanwhile.
TEST_F(DormantPaths, FirstSynchronisationLocalEventRefusedByAHoldWaitsForItsEnd)
{
    const std::string held = "/w/Docs/report.txt";
    EventManager& m = start();
    m.addEventToLocalList(local_event(held));
    m.processFirstSyncThread();
    ASSERT_TRUE(eventually([&] { return remote->running(); }));
    ASSERT_TRUE(remote->finish(remote_run_result{}));
    ASSERT_TRUE(eventually([&] { return local->runs() == 1u && local->running(); }));
    const local_ptr refused = local->batch(0).first();

    ASSERT_TRUE(internal_locks::get_instance()->lock(held, internal_locks::upload));
    refused->addAttempt();
    refused->setHeldPath(held);
    local_run_result failed;
    failed.failed.append(refused);
    ASSERT_TRUE(local->finish(failed));
    settle();
    EXPECT_EQ(local->runs(), 1u) << "not tried again while the path is held";
    EXPECT_EQ(refused->getNumberOfAttempt(), 0) << "the wait spent no attempt";
    EXPECT_TRUE(logged("[LclE] Suppression en attente de la fin de l'operation en cours sur le meme chemin"));
    EXPECT_FALSE(logged("[NEvt] Premiere synchronisation terminee"));

    // The hold ends; at the wait's bound the event goes back and runs.
    internal_locks::get_instance()->unlock(held);
    ASSERT_TRUE(scheduler->fire(EventManager::LOCAL_HOLD_WAIT_MS, m));
    ASSERT_TRUE(eventually([&] { return local->runs() == 2u && local->running(); }));
    EXPECT_EQ(local->batch(1), (QList<local_ptr>{refused}));
    ASSERT_TRUE(local->finish(local_run_result{}));
    EXPECT_TRUE(eventually([&] { return logged("[NEvt] Premiere synchronisation terminee"); }));
}

// A remote event that failed is set aside for the delayed reload, as in the
// sync phase, instead of going through its attempts in a row; the first
// synchronisation ends once the reloaded event has been handled.
TEST_F(DormantPaths, FirstSynchronisationSetsAFailedRemoteEventAsideUntilTheDelayedReload)
{
    EventManager& m = start();
    const remote_ptr failing = queued(21, E::AddDir);
    db->addEvent(*failing, false);
    m.addEventToRemoteList(failing);
    m.processFirstSyncThread();
    ASSERT_TRUE(eventually([&] { return remote->runs() == 1u && remote->running(); }));
    remote_run_result failed;
    failed.failed.append(failing);
    ASSERT_TRUE(remote->finish(failed));
    // The local step follows, with nothing to do.
    ASSERT_TRUE(eventually([&] { return local->runs() == 1u && local->running(); }));
    EXPECT_EQ(remote->runs(), 1u) << "not run again at once";
    EXPECT_EQ(m.delayedRemoteEvents(), (QList<remote_ptr>{failing}));
    ASSERT_TRUE(local->finish(local_run_result{}));
    settle();
    EXPECT_FALSE(logged("[NEvt] Premiere synchronisation terminee")) << "an event is still set aside";

    m.runOnCoordinator([&] { m.loadDelayedEventList(); });
    ASSERT_TRUE(eventually([&] { return remote->runs() == 2u && remote->running(); }));
    EXPECT_EQ(remote->batch(1), (QList<remote_ptr>{failing}));
    ASSERT_TRUE(remote->finish(remote_run_result{}));
    EXPECT_TRUE(eventually([&] { return logged("[NEvt] Premiere synchronisation terminee"); }));
}

TEST_F(DormantPaths, FirstSynchronisationSendsRemoteDownloadsToTheDownloadList)
{
    EventManager& m = start();
    m.processFirstSyncThread();
    ASSERT_TRUE(eventually([&] { return remote->running(); }));
    remote_run_result result;
    result.downloads.append(queued(7, E::AddFile));
    ASSERT_TRUE(remote->finish(result));
    // A download waiting keeps the remote thread going.
    ASSERT_TRUE(eventually([&] { return remote->runs() == 2u && remote->running(); }));
    EXPECT_TRUE(logged("[DBG] Download Event List : 1"));
    ASSERT_EQ(m.downloadEvents().size(), 1);
    EXPECT_EQ(m.downloadEvents().first()->getEventId(), 7);
    EXPECT_EQ(local->runs(), 0u);
}

TEST_F(DormantPaths, DirectLoopRunsEachEventUntilDoneOrOutOfAttempts)
{
    EventManager& m = start();
    const remote_ptr folder = queued(11, E::AddDir);
    const remote_ptr file = queued(12, E::AddFile);
    const remote_ptr failing = queued(13, E::DelDir);
    failing->setMaxAttempt(2);
    for (const remote_ptr& e : {folder, file, failing}) {
        db->addEvent(*e, false);
        m.addEventToRemoteList(e);
    }
    std::map<long long, int> calls;
    ExecutorScope scope([&](const remote_ptr& e) {
        ++calls[e->getEventId()];
        return e->getEventId() != 13;
    });
    m.processEvents();

    EXPECT_TRUE(m.remoteEvents().isEmpty());
    EXPECT_EQ(calls, (std::map<long long, int>{{11, 1}, {12, 1}, {13, 2}}));
    EXPECT_EQ(m.getLastEventId(), 13);
    // A folder event and the exhausted event are stored as handled; a file
    // event is left to its download.
    EXPECT_TRUE(db->getEventFromIdAndTask(11, 1).getStatus());
    EXPECT_FALSE(db->getEventFromIdAndTask(12, 1).getStatus());
    EXPECT_TRUE(db->getEventFromIdAndTask(13, 1).getStatus());
    EXPECT_TRUE(logged("[NEvt] Demarrage de la premiere synchronisation : ProcessEvents"));
    EXPECT_TRUE(logged("[NEvt] Premiere synchronisation terminee"));
}

// A scan thread that only records that it was started.
class RecordingScan : public BackgroundSyncThread
{
public:
    explicit RecordingScan(EventManager* engine)
        : BackgroundSyncThread("", 0, "restart/here", nullptr, engine)
    {
    }
    std::atomic<int> runs{0};

protected:
    void run() override { ++runs; }
};

TEST_F(DormantPaths, BackgroundScanRotatesOverTheTasksSynchronisedOnce)
{
    add_task(3, 300, true);
    EventManager& m = start();
    // Without a scan thread only the index moves.
    m.runOnCoordinator([&] { m.backgroundSyncThreadFinished(); });
    EXPECT_EQ(m.getBackgroundSyncTaskIndex(), 1);

    RecordingScan scan(&m);
    m.setBackgroundSyncThread(&scan);
    std::vector<int> order;
    for (int round = 0; round < 3; ++round) {
        m.runOnCoordinator([&] { m.backgroundSyncThreadFinished(); });
        ASSERT_TRUE(scan.wait(20000));
        order.push_back(m.getBackgroundSyncTaskIndex());
        if (round == 0) {
            // Index 0 of the registry: task 1, its folder, no restart point.
            EXPECT_EQ(scan.scannedTask(), 1);
            EXPECT_EQ(scan.scannedPath().toStdString(), home.home() + "/task1");
            EXPECT_TRUE(scan.restartPath().isEmpty());
        }
    }
    // Two tasks synchronised once: the index goes 0, 1, 0.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(scan.runs.load(), 3);
    EXPECT_EQ(scan.scannedTask(), 1);
    m.setBackgroundSyncThread(nullptr);
}

} // namespace

} // namespace RUVED_UNITY_ID
