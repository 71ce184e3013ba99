// A local deletion refused because another operation of the client holds its
// path (a transfer of the file) waits for that hold to end instead of going
// back to the local queue at once: retried at once, it met the same hold in
// a tight loop and was dropped once its attempts were spent.
#include "model/internal_locks.h"
#include "tests/engine/hold_fixture.h"

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

const std::string held_path = "/w/Docs/report.txt";

class LocalHold : public HoldTest
{
protected:
    static local_ptr deletion(const std::string& path)
    {
        auto e = local_ptr::create(LocalEventEntity::Watcher);
        e->setEventType(LocalEventEntity::Delete);
        e->setSourcePath(path);
        e->setTaskId(1);
        e->setIsFile(true);
        return e;
    }
    // The local run going tries the deletion: the path is held, as the
    // deletion handler reports it; `held` keeps the hold after the run.
    void refused_by_hold(const local_ptr& e, bool held = true)
    {
        if (held) {
            ASSERT_TRUE(internal_locks::get_instance()->lock(held_path, internal_locks::upload));
        }
        runs_before = local->runs();
        e->addAttempt();
        e->setHeldPath(held_path);
        local_run_result result;
        result.failed.append(e);
        ASSERT_TRUE(local->finish(result));
        settle();
    }
    std::size_t waiting(EventManager& m)
    {
        std::size_t n = 0;
        m.runOnCoordinator([&] { n = m.localEventsWaitingForAHold(); });
        return n;
    }
    // Local runs started since the refusal.
    std::size_t runs_since() { return local->runs() - runs_before; }

    std::size_t runs_before = 0;
};

TEST_F(LocalHold, DeletionWaitsForTheHoldWithNoRunAndNoAttemptSpentThenGoesBackFirst)
{
    EventManager& m = in_sync();
    const local_ptr gone = deletion(held_path);
    ASSERT_NO_FATAL_FAILURE(refused_by_hold(gone));

    EXPECT_TRUE(logged("[LclE] Suppression en attente de la fin de l'operation en cours sur le meme chemin, "
                       "fina=\"" +
                       held_path + "\""));
    EXPECT_EQ(waiting(m), 1u);
    EXPECT_EQ(gone->getNumberOfAttempt(), 0) << "the wait spent no attempt";
    EXPECT_FALSE(m.localEvents().contains(gone)) << "not queued again while the path is held";
    EXPECT_EQ(runs_since(), 0u) << "no local run tries it again meanwhile";
    m.runOnCoordinator([&] { m.calculateNumberEventList(); });
    EXPECT_EQ(m.getPendingEventNumber(), 1) << "the engine is not idle while it waits";

    // A remote run ends with the path still held: the wait goes on.
    ASSERT_TRUE(remote->finish(remote_run_result{}));
    settle();
    EXPECT_EQ(waiting(m), 1u);
    EXPECT_EQ(runs_since(), 0u);

    // The hold ends; a later event is queued; the next run's end lets it go.
    internal_locks::get_instance()->unlock(held_path);
    const local_ptr later = deletion("/w/Docs/other.txt");
    m.addEventToLocalList(later);
    ASSERT_TRUE(eventually([&] { return local->running() && runs_since() >= 1; }));
    ASSERT_TRUE(local->finish(local_run_result{}));
    ASSERT_TRUE(eventually([&] { return local->running() && runs_since() >= 2; }));
    EXPECT_EQ(local->batch(local->runs() - 1), (QList<local_ptr>{gone}))
        << "back at the front once the hold has ended";
    EXPECT_TRUE(gone->getHeldPath().empty());
    EXPECT_EQ(waiting(m), 0u);
}

TEST_F(LocalHold, EndOfARemoteRunReleasesTheDeletion)
{
    EventManager& m = in_sync();
    const local_ptr gone = deletion(held_path);
    ASSERT_NO_FATAL_FAILURE(refused_by_hold(gone));
    ASSERT_EQ(waiting(m), 1u);

    internal_locks::get_instance()->unlock(held_path);
    ASSERT_TRUE(remote->finish(remote_run_result{}));
    ASSERT_TRUE(eventually([&] { return local->running() && runs_since() >= 1; }));
    EXPECT_EQ(local->batch(local->runs() - 1), (QList<local_ptr>{gone}));
    EXPECT_EQ(waiting(m), 0u);
}

TEST_F(LocalHold, HoldEndedBeforeTheRunDidSendsTheDeletionBackAtOnce)
{
    EventManager& m = in_sync();
    const local_ptr gone = deletion(held_path);
    ASSERT_NO_FATAL_FAILURE(refused_by_hold(gone, false));
    ASSERT_TRUE(eventually([&] { return local->running() && runs_since() >= 1; }));
    EXPECT_EQ(local->batch(local->runs() - 1), (QList<local_ptr>{gone}));
    EXPECT_EQ(gone->getNumberOfAttempt(), 0);
    EXPECT_EQ(waiting(m), 0u);
    EXPECT_FALSE(logged("[LclE] Suppression en attente"));
}

TEST_F(LocalHold, HoldThatNeverEndsSendsTheDeletionBackAfterTheBound)
{
    EventManager& m = in_sync();
    const local_ptr gone = deletion(held_path);
    ASSERT_NO_FATAL_FAILURE(refused_by_hold(gone));
    ASSERT_EQ(waiting(m), 1u);

    ASSERT_TRUE(scheduler->fire(EventManager::LOCAL_HOLD_WAIT_MS, m));
    EXPECT_EQ(waiting(m), 0u);
    EXPECT_TRUE(logged("[LclE] Fin de l'attente du chemin, l'evenement est remis en file, fina=\"" +
                       held_path + "\""));
    ASSERT_TRUE(eventually([&] { return local->running() && runs_since() >= 1; }));
    EXPECT_EQ(local->batch(local->runs() - 1), (QList<local_ptr>{gone}));
}

TEST_F(LocalHold, WaitsInARowAreBounded)
{
    EventManager& m = in_sync();
    const local_ptr gone = deletion(held_path);
    for (int i = 0; i < EventManager::MAX_LOCAL_HOLD_WAITS; ++i)
        gone->spendWaitInsteadOfAttempt();
    ASSERT_NO_FATAL_FAILURE(refused_by_hold(gone));
    EXPECT_EQ(waiting(m), 0u);
    EXPECT_EQ(gone->getNumberOfAttempt(), 1) << "this try counts";
    EXPECT_FALSE(logged("[LclE] Suppression en attente"));
    // Queued again the usual way: after the pause of a retry.
    ASSERT_TRUE(eventually([&] { return scheduler->pending(EventManager::RETRY_PAUSE_MS); }));
    ASSERT_TRUE(scheduler->fire(EventManager::RETRY_PAUSE_MS, m));
    ASSERT_TRUE(eventually([&] { return local->running() && runs_since() >= 1; }));
    EXPECT_TRUE(local->batch(local->runs() - 1).contains(gone)) << "queued again the usual way";
}

} // namespace

} // namespace RUVED_UNITY_ID
