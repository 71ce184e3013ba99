// A remote event refused because another operation of the client holds its
// path (a local handler, a transfer) waits for that hold to end instead of
// being retried at once: no attempt is spent, it goes back to the front of
// the remote queue when a run or a transfer ends with the path free, and a
// hold that never ends sends it the usual way after a bound.
#include "model/internal_locks.h"
#include "tests/engine/hold_fixture.h"

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

const std::string held_path = "/w/Docs/notes.txt";

class RemoteHold : public HoldTest
{
protected:
    static remote_ptr deletion(long long id, long long target)
    {
        auto e = remote_ptr::create(E::Platform);
        e->setEventId(id);
        e->setEventType(E::DelFile);
        e->setTargetId(target);
        e->setParentId(500);
        e->setTaskId(1);
        return e;
    }
    // The remote run now going ends with nothing to report; the next one
    // starts with what was queued meanwhile.
    void end_run_and_take_next(std::size_t& next)
    {
        next = remote->runs();
        ASSERT_TRUE(remote->finish(remote_run_result{}));
        ASSERT_TRUE(eventually([&] { return remote->runs() > next && remote->running(); }));
    }
    // The remote run tries the event: the path is held, as the file handler
    // reports it.
    void refused_by_hold(const remote_ptr& e)
    {
        e->addAttempt();
        e->setErrorType(31);
        e->setHeldPath(held_path);
        remote_run_result result;
        result.failed.append(e);
        ASSERT_TRUE(remote->finish(result));
        settle();
    }
    QList<remote_ptr> delayed(EventManager& m)
    {
        QList<remote_ptr> list;
        m.runOnCoordinator([&] { list = m.delayedRemoteEvents(); });
        return list;
    }
    std::vector<long long> batch_ids(std::size_t run)
    {
        std::vector<long long> ids;
        for (const remote_ptr& e : remote->batch(run))
            ids.push_back(e->getEventId());
        return ids;
    }
    // Deletion 9 (`gone`) queued, taken alone by the next remote run (its
    // index in `run`) and refused by the hold of `held_path`, which stays
    // held unless `holder_let_go` (the holder ended before the run did).
    // `waits_spent` waits in a row are behind it already.
    void deletion_refused_by_hold(EventManager& m, bool holder_let_go = false, int waits_spent = 0)
    {
        if (!holder_let_go) {
            ASSERT_TRUE(internal_locks::get_instance()->lock(held_path, internal_locks::deletion_or_lock));
        }
        gone = deletion(9, 4);
        for (int i = 0; i < waits_spent; ++i)
            gone->spendWaitInsteadOfAttempt();
        m.addEventToRemoteList(gone);
        ASSERT_NO_FATAL_FAILURE(end_run_and_take_next(run));
        ASSERT_EQ(batch_ids(run), std::vector<long long>{9});
        ASSERT_NO_FATAL_FAILURE(refused_by_hold(gone));
    }

    remote_ptr gone;
    std::size_t run = 0;
};

TEST_F(RemoteHold, DeletionWaitsForTheHoldAndGoesBackFirstWithNoAttemptSpent)
{
    EventManager& m = in_sync();
    ASSERT_NO_FATAL_FAILURE(deletion_refused_by_hold(m));

    EXPECT_TRUE(logged("[RmtE] Suppression en attente de la fin de l'operation en cours sur le meme chemin, "
                       "evid=9 fina=\"" +
                       held_path + "\""));
    EXPECT_EQ(gone->getNumberOfAttempt(), 0) << "the wait spent no attempt";
    EXPECT_EQ(remote_events_held(m), 1u);
    EXPECT_FALSE(m.remoteEvents().contains(gone)) << "not retried while the path is held";
    EXPECT_TRUE(delayed(m).isEmpty()) << "not set aside for minutes either";
    m.runOnCoordinator([&] { m.calculateNumberEventList(); });
    EXPECT_EQ(m.getPendingEventNumber(), 1) << "the engine is not idle while it waits";

    // A platform event that came later runs meanwhile, once the local run
    // going has ended; that run ends with the path still held: the wait goes on.
    m.addEventToRemoteList(deletion(10, 5));
    ASSERT_TRUE(local->finish(local_run_result{}));
    ASSERT_TRUE(eventually([&] { return remote->running() && remote->runs() > run + 1; }));
    EXPECT_EQ(batch_ids(remote->runs() - 1), std::vector<long long>{10});
    EXPECT_EQ(remote_events_held(m), 1u);

    // The hold ends; another event is queued; the run going ends.
    internal_locks::get_instance()->unlock(held_path);
    m.addEventToRemoteList(deletion(11, 6));
    std::size_t next = 0;
    ASSERT_NO_FATAL_FAILURE(end_run_and_take_next(next));
    EXPECT_EQ(batch_ids(next), (std::vector<long long>{9, 11})) << "back first, ahead of what came later";
    EXPECT_EQ(gone->getNumberOfAttempt(), 0);
    EXPECT_TRUE(gone->getHeldPath().empty());
    EXPECT_EQ(remote_events_held(m), 0u);
    EXPECT_TRUE(delayed(m).isEmpty());
}

// The event belongs to a selective-sync change cancelled while it waits:
// the wait ends with it, and the hold's end gives nothing back.
TEST_F(RemoteHold, EventOfACancelledSyncChangeLeavesItsWait)
{
    EventManager& m = in_sync();
    ASSERT_NO_FATAL_FAILURE(deletion_refused_by_hold(m));
    ASSERT_EQ(remote_events_held(m), 1u);
    gone->setRelatedSyncChange(12);

    m.filterEvents({12});
    EXPECT_EQ(remote_events_held(m), 0u);
    // The end of a local run with the path free would give it back.
    internal_locks::get_instance()->unlock(held_path);
    ASSERT_TRUE(local->finish(local_run_result{}));
    settle();
    for (std::size_t later = run + 1; later < remote->runs(); ++later)
        EXPECT_FALSE(remote->batch(later).contains(gone)) << later;
    EXPECT_FALSE(m.remoteEvents().contains(gone));
    EXPECT_TRUE(delayed(m).isEmpty());
    ASSERT_TRUE(scheduler->fire(EventManager::REMOTE_HOLD_WAIT_MS, m));
    EXPECT_FALSE(logged("[RmtE] Fin de l'attente du chemin")) << "its timer finds it gone";
}

TEST_F(RemoteHold, EndOfALocalRunReleasesTheEvent)
{
    EventManager& m = in_sync();
    ASSERT_NO_FATAL_FAILURE(deletion_refused_by_hold(m));
    ASSERT_EQ(remote_events_held(m), 1u);

    internal_locks::get_instance()->unlock(held_path);
    ASSERT_TRUE(local->finish(local_run_result{}));
    ASSERT_TRUE(eventually([&] { return remote->running() && remote->runs() > run + 1; }));
    EXPECT_EQ(batch_ids(remote->runs() - 1), std::vector<long long>{9});
    EXPECT_EQ(remote_events_held(m), 0u);
}

TEST_F(RemoteHold, HoldEndedBeforeTheRunDidSendsTheEventBackAtOnce)
{
    EventManager& m = in_sync();
    // Refused, but the holder has let go by the time the run ends.
    ASSERT_NO_FATAL_FAILURE(deletion_refused_by_hold(m, true));
    ASSERT_TRUE(eventually([&] { return remote->running() && remote->runs() > run + 1; }));
    EXPECT_EQ(batch_ids(remote->runs() - 1), std::vector<long long>{9});
    EXPECT_EQ(gone->getNumberOfAttempt(), 0);
    EXPECT_EQ(remote_events_held(m), 0u);
    EXPECT_FALSE(logged("[RmtE] Suppression en attente"));
}

TEST_F(RemoteHold, HoldThatNeverEndsSendsTheEventTheUsualWayAfterTheBound)
{
    EventManager& m = in_sync();
    ASSERT_NO_FATAL_FAILURE(deletion_refused_by_hold(m));
    ASSERT_EQ(remote_events_held(m), 1u);

    ASSERT_TRUE(scheduler->fire(EventManager::REMOTE_HOLD_WAIT_MS, m));
    EXPECT_EQ(remote_events_held(m), 0u);
    EXPECT_TRUE(delayed(m).contains(gone)) << "set aside for the periodic put-back, as any failed event";
    EXPECT_TRUE(
        logged("[RmtE] Fin de l'attente du chemin, l'evenement suit les evenements en echec, evid=9"));
}

TEST_F(RemoteHold, WaitsInARowAreBounded)
{
    EventManager& m = in_sync();
    ASSERT_NO_FATAL_FAILURE(deletion_refused_by_hold(m, false, EventManager::MAX_REMOTE_HOLD_WAITS));
    EXPECT_EQ(remote_events_held(m), 0u);
    EXPECT_TRUE(delayed(m).contains(gone));
    EXPECT_EQ(gone->getNumberOfAttempt(), 1) << "this try counts";
    EXPECT_FALSE(logged("[RmtE] Suppression en attente"));
}

// A wait that ended is not ended again by its timer, even when the event
// waits anew.
TEST_F(RemoteHold, TimerOfAnEndedWaitLeavesTheNextWaitAlone)
{
    EventManager& m = in_sync();
    ASSERT_NO_FATAL_FAILURE(deletion_refused_by_hold(m));

    // Released by a run's end, taken again by the next run, refused again.
    internal_locks::get_instance()->unlock(held_path);
    ASSERT_TRUE(local->finish(local_run_result{}));
    ASSERT_TRUE(eventually([&] { return remote->running() && remote->runs() > run + 1; }));
    ASSERT_TRUE(internal_locks::get_instance()->lock(held_path, internal_locks::deletion_or_lock));
    ASSERT_NO_FATAL_FAILURE(refused_by_hold(gone));
    ASSERT_EQ(remote_events_held(m), 1u);

    ASSERT_TRUE(scheduler->fire(EventManager::REMOTE_HOLD_WAIT_MS, m));
    EXPECT_EQ(remote_events_held(m), 1u) << "the first wait's timer";
    ASSERT_TRUE(scheduler->fire(EventManager::REMOTE_HOLD_WAIT_MS, m));
    EXPECT_EQ(remote_events_held(m), 0u);
    EXPECT_TRUE(delayed(m).contains(gone));
}

// A folder deletion refused because the user moved something into the
// folder and that move is still to be handled waits for the local run that
// handles it, not for a free path, and not set aside for minutes.
class RemoteHoldOnAMove : public RemoteHold
{
protected:
    const std::string folder = "/w/Gone";

    static LocalEventEntity move_into(const std::string& dest)
    {
        LocalEventEntity move(LocalEventEntity::Watcher);
        move.setTaskId(1);
        move.setEventType(LocalEventEntity::Move);
        move.setIsFile(true);
        move.setSourcePath("/w/Kept/k.txt");
        move.setDestPath(dest);
        return move;
    }
    // The remote run tries the folder's deletion: a move into it is pending,
    // as the folder handler reports it.
    void refused_by_a_move(const remote_ptr& e)
    {
        e->addAttempt();
        e->setErrorType(31);
        e->setHeldPath(folder, RemoteEventEntity::HoldKind::MoveInto);
        remote_run_result result;
        result.failed.append(e);
        ASSERT_TRUE(remote->finish(result));
        settle();
    }
    // Ends the local run going with that result; the next one starts with
    // the move the test queued (again).
    void end_local_run(const local_run_result& result, std::size_t& next)
    {
        next = local->runs();
        ASSERT_TRUE(local->finish(result));
        ASSERT_TRUE(eventually([&] { return local->runs() > next && local->running(); }));
        ASSERT_EQ(local->batch(next).size(), 1);
        ASSERT_EQ(local->batch(next).front()->getEventType(), LocalEventEntity::Move);
    }
    // The deletion is tried by a remote run again; runs that started without
    // it end empty. With local work pending the remote loop is not parked:
    // it starts again on its idle timer.
    bool tried_again(EventManager& m, const remote_ptr& e)
    {
        for (int i = 0; i < 4; ++i) {
            settle();
            if (!remote->running())
                scheduler->fire(EventManager::IDLE_WAIT_MS, m);
            if (!eventually([&] { return remote->running(); }))
                return false;
            if (remote->batch(remote->runs() - 1).contains(e))
                return true;
            if (!remote->finish(remote_run_result{}))
                return false;
        }
        return false;
    }
};

TEST_F(RemoteHoldOnAMove, DeletionWaitsForTheLocalRunThatHandlesTheMove)
{
    EventManager& m = in_sync();
    // Queued while the local run going (an empty one) holds the local side.
    m.addLocalEvent(move_into(folder + "/k.txt"));
    ASSERT_EQ(m.localEvents().size(), 1);
    gone = deletion(9, 4);
    gone->setEventType(E::DelDir);
    m.addEventToRemoteList(gone);
    ASSERT_NO_FATAL_FAILURE(end_run_and_take_next(run));
    ASSERT_EQ(batch_ids(run), std::vector<long long>{9});
    ASSERT_NO_FATAL_FAILURE(refused_by_a_move(gone));

    EXPECT_TRUE(logged("[RmtE] Suppression en attente du deplacement local dans le dossier, evid=9 fina=\"" +
                       folder + "\""));
    EXPECT_EQ(gone->getNumberOfAttempt(), 0) << "the wait spent no attempt";
    EXPECT_EQ(remote_events_held(m), 1u);
    EXPECT_TRUE(delayed(m).isEmpty()) << "not set aside for minutes";
    m.runOnCoordinator([&] { m.calculateNumberEventList(); });
    EXPECT_EQ(m.getPendingEventNumber(), 2) << "the engine is not idle while it waits";

    // The run going ends without the move; the next one takes it: the path
    // was never held, yet the wait goes on while the move is handled.
    std::size_t local_run = 0;
    ASSERT_NO_FATAL_FAILURE(end_local_run(local_run_result{}, local_run));
    EXPECT_EQ(remote_events_held(m), 1u);
    EXPECT_FALSE(m.remoteEvents().contains(gone));

    // The move fails: it is still to be handled, and taken again after the
    // pause of a retry.
    const local_ptr move = local->batch(local_run).front();
    local_run_result failed;
    failed.failed.append(move);
    local_run = local->runs();
    ASSERT_TRUE(local->finish(failed));
    ASSERT_TRUE(eventually([&] { return scheduler->pending(EventManager::RETRY_PAUSE_MS); }));
    ASSERT_TRUE(scheduler->fire(EventManager::RETRY_PAUSE_MS, m));
    ASSERT_TRUE(eventually([&] { return local->runs() > local_run && local->running(); }));
    ASSERT_EQ(local->batch(local_run).front(), move);
    EXPECT_EQ(remote_events_held(m), 1u) << "a failed move does not end the wait";

    // Handled this time: the deletion goes back and is tried again.
    move->setStatus(true);
    ASSERT_TRUE(local->finish(local_run_result{}));
    EXPECT_TRUE(eventually([&] { return remote_events_held(m) == 0; }));
    EXPECT_TRUE(tried_again(m, gone));
    EXPECT_EQ(gone->getNumberOfAttempt(), 0);
    EXPECT_TRUE(gone->getHeldPath().empty());
    EXPECT_TRUE(delayed(m).isEmpty());
}

// The move is out of the queue while the local run going handles it: it is
// still a move pending into the folder (a deletion of the folder read
// meanwhile waits for it) until that run has ended.
TEST_F(RemoteHoldOnAMove, MoveTheLocalRunGoingHandlesIsStillPendingIntoTheFolder)
{
    EventManager& m = in_sync();
    m.addLocalEvent(move_into(folder + "/k.txt"));
    std::size_t local_run = 0;
    ASSERT_NO_FATAL_FAILURE(end_local_run(local_run_result{}, local_run));
    ASSERT_TRUE(m.localEvents().isEmpty()) << "taken by the run";
    EXPECT_TRUE(m.movePendingInto(folder));
    EXPECT_FALSE(m.movePendingInto("/w/Other"));

    ASSERT_TRUE(local->finish(local_run_result{}));
    settle();
    EXPECT_FALSE(m.movePendingInto(folder)) << "handled";
}

// The move was handled between the refusal and the remote run's end: the
// deletion goes back at once.
TEST_F(RemoteHoldOnAMove, MoveHandledBeforeTheRunEndedSendsTheDeletionBackAtOnce)
{
    EventManager& m = in_sync();
    gone = deletion(9, 4);
    gone->setEventType(E::DelDir);
    m.addEventToRemoteList(gone);
    ASSERT_NO_FATAL_FAILURE(end_run_and_take_next(run));
    // The local run going ends before the remote one reports the refusal.
    ASSERT_TRUE(local->finish(local_run_result{}));
    settle();
    ASSERT_NO_FATAL_FAILURE(refused_by_a_move(gone));
    EXPECT_TRUE(tried_again(m, gone));
    EXPECT_EQ(remote_events_held(m), 0u);
    EXPECT_EQ(gone->getNumberOfAttempt(), 0);
    EXPECT_FALSE(logged("[RmtE] Suppression en attente"));
}

// A move that is never handled does not keep the deletion for ever.
TEST_F(RemoteHoldOnAMove, MoveNeverHandledSendsTheDeletionTheUsualWayAfterTheBound)
{
    EventManager& m = in_sync();
    m.addLocalEvent(move_into(folder + "/k.txt"));
    gone = deletion(9, 4);
    gone->setEventType(E::DelDir);
    m.addEventToRemoteList(gone);
    ASSERT_NO_FATAL_FAILURE(end_run_and_take_next(run));
    ASSERT_NO_FATAL_FAILURE(refused_by_a_move(gone));
    ASSERT_EQ(remote_events_held(m), 1u);

    ASSERT_TRUE(scheduler->fire(EventManager::REMOTE_HOLD_WAIT_MS, m));
    EXPECT_EQ(remote_events_held(m), 0u);
    EXPECT_TRUE(delayed(m).contains(gone));
}

} // namespace

} // namespace RUVED_UNITY_ID
