// A platform edit of a file the trees do not hold yet, refused because the
// file's creation is still underway (queued, or its download running), waits
// for that creation instead of the delayed reload: it spends no attempt,
// and goes back to the front of the remote queue once the creation has landed.
#include "storage/TaskManager.h"
#include "tests/engine/transfers_fixture.h"

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

constexpr long long file = 4;
const std::string file_path = "/w/Docs/late.txt";

class CreationWait : public Transfers
{
protected:
    // The sync phase over the scripted pool, with a remote and a local run
    // going, both empty.
    EventManager& in_sync()
    {
        engine_neighbours n;
        n.remote_worker = remote;
        n.local_worker = local;
        n.scheduler = scheduler;
        n.listener = std::make_shared<RecordingListener>();
        EventManager& m = make_manager(n);
        m.setPresyncThreadNumber(2);
        reach_sync_phase(m, *remote, *local, *scheduler);
        return m;
    }
    static remote_ptr creation()
    {
        auto e = remote_ptr::create(E::Platform);
        e->setEventId(8);
        e->setEventType(E::AddFile);
        e->setTargetId(file);
        e->setParentId(500);
        e->setTaskId(1);
        e->setFullPath(file_path);
        return e;
    }
    // The remote run going tried the edit: the trees do not hold the file
    // and its creation is underway, as the file handler reports it.
    void edit_refused_for_its_creation()
    {
        edit = remote_ptr::create(E::Platform);
        edit->setEventId(9);
        edit->setEventType(E::ModFile);
        edit->setTargetId(file);
        edit->setParentId(500);
        edit->setTaskId(1);
        edit->addAttempt();
        edit->setErrorType(31);
        edit->setHeldPath({}, RemoteEventEntity::HoldKind::Creation);
        remote_run_result result;
        result.failed.append(edit);
        ASSERT_TRUE(remote->finish(result));
        settle();
    }
    bool set_aside(EventManager& m)
    {
        bool found = false;
        m.runOnCoordinator([&] { found = m.delayedRemoteEvents().contains(edit); });
        return found;
    }
    void expect_waiting(EventManager& m)
    {
        EXPECT_TRUE(logged("[RmtE] Modification en attente de la creation du fichier, evid=9 fiid=4"));
        EXPECT_EQ(remote_events_held(m), 1u);
        EXPECT_FALSE(set_aside(m)) << "not set aside for the delayed reload";
        EXPECT_FALSE(m.remoteEvents().contains(edit));
        EXPECT_EQ(edit->getNumberOfAttempt(), 0) << "the wait spent no attempt";
    }
    void expect_taken_up(EventManager& m)
    {
        EXPECT_EQ(remote_events_held(m), 0u);
        EXPECT_FALSE(set_aside(m));
        const QList<remote_ptr> queued = m.remoteEvents();
        ASSERT_FALSE(queued.isEmpty());
        EXPECT_EQ(queued.front(), edit) << "back first";
    }

    remote_ptr edit;
};

TEST_F(CreationWait, AnEditWaitsForItsCreationsDownloadAndIsTakenUpWhenItLands)
{
    EventManager& m = in_sync();
    const remote_ptr created = creation();
    queue(m, created);
    ScriptedSlot* slot = holding(file_path);
    ASSERT_NE(slot, nullptr) << "the creation's download runs";
    ASSERT_NO_FATAL_FAILURE(edit_refused_for_its_creation());
    expect_waiting(m);

    end(m, slot, true);
    expect_taken_up(m);
}

} // namespace

} // namespace RUVED_UNITY_ID
