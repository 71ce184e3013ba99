// The executor's dispatch table: which handler each remote and local event
// type reaches, what the rows without a handler log, the count of the
// selective-sync change, the task lookup and the sync-type handler.
#include "engine/EventWorker.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/case_name.h"

#include <cstdio>
#include <map>
#include <set>

namespace RUVED_UNITY_ID {

using namespace enginetest;
using L = LocalEventEntity;

namespace {

// Every handler recorded and answered with a scripted verdict.
class RecordingWorker : public EventWorker
{
public:
    // The coordinator cannot be passed here: this object is a fixture member, built before SetUp
    // makes the manager, so SetUp hands it over with setCoordinator.
    RecordingWorker() : EventWorker(true, nullptr) {}

// The stringised method name goes into reached, so the tests compare plain names with their
// expected tables. The override keyword makes the build fail when a handler's name or signature in
// EventWorker no longer matches, instead of leaving a recorder that is never called. The event
// itself is ignored.
#define RECORD(name, Entity)                                                                                 \
    bool name(QSharedPointer<Entity>) override                                                               \
    {                                                                                                        \
        reached.push_back(#name);                                                                            \
        return verdict;                                                                                      \
    }
    RECORD(remoteFileCreated, RemoteEventEntity)
    RECORD(remoteFileModified, RemoteEventEntity)
    RECORD(remoteFileDeleted, RemoteEventEntity)
    RECORD(remoteFolderCreated, RemoteEventEntity)
    RECORD(remoteFolderModified, RemoteEventEntity)
    RECORD(remoteFolderDeleted, RemoteEventEntity)
    RECORD(remoteLockUnlock, RemoteEventEntity)
    RECORD(bugReportRequested, RemoteEventEntity)
    RECORD(remoteRightChange, RemoteEventEntity)
    RECORD(deleteUserContent, RemoteEventEntity)
    RECORD(handleFileUploadRequestEvent, RemoteEventEntity)
    RECORD(cleanRightEvent, RemoteEventEntity)
    RECORD(handleReinitLight, RemoteEventEntity)
    RECORD(handleReinitFull, RemoteEventEntity)
    RECORD(forceSyncOnFolder, RemoteEventEntity)
    RECORD(forceLocalSyncOnFolder, RemoteEventEntity)
    RECORD(handleRestart, RemoteEventEntity)
    RECORD(pauseEvent, RemoteEventEntity)
    RECORD(deleteTransferTempFolders, RemoteEventEntity)
    RECORD(checkDatabaseError, RemoteEventEntity)
    RECORD(localFileOrFolderCreated, LocalEventEntity)
    RECORD(localFileOrFolderDeleted, LocalEventEntity)
    RECORD(localFolderMoved, LocalEventEntity)
    RECORD(localLock, LocalEventEntity)
    RECORD(localUnlock, LocalEventEntity)
#undef RECORD

    bool makePartialSync(qint64 eventId, bool internal, qint64 folderId, int taskId, bool recursive) override
    {
        // Written out by hand because its parameters differ from the single event pointer the
        // macro expects.
        reached.push_back("makePartialSync");
        // Booleans become 1 or 0 through std::to_string, so an internal, recursive call for event
        // 5, folder 900 and task 1 reads "5|1|900|1|1".
        partialSyncArgs = std::to_string(eventId) + "|" + std::to_string(internal) + "|" +
                          std::to_string(folderId) + "|" + std::to_string(taskId) + "|" +
                          std::to_string(recursive);
        return verdict;
    }

    // Shared by all recorded handlers, so a test sets it before dispatching and it holds until
    // changed.
    bool verdict = true;
    // Grows in call order and is not reset by the worker. A test that dispatches several events
    // and compares exact contents has to clear it before each one.
    std::vector<std::string> reached;
    // Holds the arguments of the latest makePartialSync call; an earlier call is overwritten.
    std::string partialSyncArgs;
};

// Types with a handler of their own and the handler they reach.
const std::map<int, std::string> remoteHandlers = {
    {3, "remoteFileCreated"},
    {4, "remoteFileModified"},
    {5, "remoteFileDeleted"},
    {6, "remoteFolderCreated"},
    {7, "remoteFolderModified"},
    {8, "remoteFolderDeleted"},
    {11, "remoteLockUnlock"},
    {12, "remoteLockUnlock"},
    {15, "bugReportRequested"},
    {16, "remoteRightChange"},
    {17, "remoteRightChange"},
    {18, "remoteRightChange"},
    {20, "deleteUserContent"},
    {22, "handleFileUploadRequestEvent"},
    {23, "cleanRightEvent"},
    {25, "handleReinitLight"},
    {26, "handleReinitFull"},
    {27, "makePartialSync"},
    {28, "forceSyncOnFolder"},
    {29, "forceLocalSyncOnFolder"},
    {31, "handleRestart"},
    {32, "pauseEvent"},
    {33, "deleteTransferTempFolders"},
    {36, "checkDatabaseError"},
};

// Combines a real database and manager with the recording worker, so filtering, logging and
// counting run for real while the handlers just note that they were reached. GoogleTest builds a
// new fixture for each test, so verdict and reached start afresh.
class ExecutorDispatch : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Folder 500 is synchronised, folder 501 is not.
        auto root = std::make_unique<FolderInfoCustom>();
        root->id = -1;
        root->sync_type = FolderInfoCustom::Full;
        ruvedtest::new_folder(500, "synced", root.get(), FolderInfoCustom::Full);
        ruvedtest::new_folder(501, "unsynced", root.get(), FolderInfoCustom::NoSync);
        // The tree has to be stored before a test dispatches anything, because the filter tests
        // depend on 500 and 501 having different sync types.
        ASSERT_TRUE(db->add_folder(root.get(), 1, true, true, false));
        make_manager();
        worker.setCoordinator(manager.get());
    }

    // The numbers given to event are the event id, type, target, parent folder and task. The
    // target 900 is deliberately different from the parent 500, so a test can tell which of the
    // two a handler received.
    remote_ptr remote(int type, long long id = 77)
    {
        // Events of a selective-sync change pass the filter whatever their folder.
        remote_ptr e(new RemoteEventEntity(event(id, type, 900, 500, 1)));
        e->setOptions(RemoteEventEntity::FromSyncChange);
        return e;
    }
    static local_ptr local(int type)
    {
        // The cast lets a loop pass plain numbers, including 9, which is logged as Inconnu. The
        // path need not exist, since the recorded handlers never look at the disk.
        local_ptr e(new L(L::Watcher));
        e->setTaskId(1);
        e->setEventType(static_cast<L::EventType>(type));
        e->setSourcePath("/nowhere/x");
        return e;
    }
    // The event count of the one stored selective-sync change.
    int changeCount()
    {
        SyncChange change;
        // Reads the count back from the database, so it proves that a change was stored. EXPECT is
        // used because GoogleTest's ASSERT macros cannot return from a function that has a result.
        EXPECT_TRUE(db->getNextSyncChange(0, change));
        return change.getEventCount();
    }
    // The returned id must be put on an event with setRelatedSyncChange, or dispatching that event
    // has no link to this count.
    unsigned long long storeChange(int count)
    {
        const unsigned long long id = db->addSyncChange(1, 900, 500, SyncChange::AddSelf);
        EXPECT_NE(0u, id);
        EXPECT_TRUE(db->setEventCount(id, count));
        return id;
    }

    RecordingWorker worker;
};

TEST_F(ExecutorDispatch, EveryRemoteTypeFromTwoToThirtySevenReachesItsRow)
{
    for (int type = 2; type <= 37; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        // Both records are emptied for each type: the handler list is compared as a whole, and a
        // [DBG] line left by type 19 would fail the check that type 21 logs none.
        worker.reached.clear();
        log.clear();
        const remote_ptr e = remote(type, 1000 + type);
        const bool done = worker.processRemoteEvent(e);
        EXPECT_EQ(1u, lines_with("[RmtE] Traitement event, " + e->toString()).size());
        const auto handler = remoteHandlers.find(type);
        if (handler != remoteHandlers.end()) {
            // Comparing the whole vector also catches a row that calls a second handler or the
            // same one twice.
            ASSERT_EQ(std::vector<std::string>{handler->second}, worker.reached);
            // Type 27 answers the negation: creation events queued means not finished.
            EXPECT_EQ(type != 27, done);
            continue;
        }
        EXPECT_TRUE(done);
        // Type 35 is exempt because the recording worker does not override syncTypeChanged, so
        // what that row reaches is not pinned here.
        EXPECT_TRUE(worker.reached.empty() || type == 35);
        const std::string id = std::to_string(1000 + type);
        // Rows without a handler fall into three groups: 19 and 24 are logged by name, 21 and 35
        // log no [DBG] line, and the rest (2, 9, 10, 13, 14, 30, 34 and 37) are logged as unknown.
        // Type 2, for example, gives "evid=1002 evttype=2".
        if (type == 19)
            EXPECT_TRUE(logged("[DBG] Evenement non gere evttype=DeleteUser evid=" + id));
        else if (type == 24)
            EXPECT_TRUE(logged("[DBG] Evenement non gere evttype=ResetRightsRequested evid=" + id));
        else if (type == 21 || type == 35)
            EXPECT_FALSE(logged("[DBG]"));
        else
            EXPECT_TRUE(
                logged("[DBG] Type de l'evenement inconnu evid=" + id + " evttype=" + std::to_string(type)));
        EXPECT_FALSE(e->getStatus()) << "the caller marks finished events, not the row";
    }
}

TEST_F(ExecutorDispatch, FilteredRemoteEventIsDroppedAndFinishedWithoutHandler)
{
    // Built without remote(), whose FromSyncChange option would let it pass the filter. Its parent
    // 501 is not synchronised, so it is refused before the processing line is logged.
    const remote_ptr e(new RemoteEventEntity(event(88, 3, 901, 501, 1)));
    EXPECT_TRUE(worker.processRemoteEvent(e));
    EXPECT_TRUE(worker.reached.empty());
    EXPECT_TRUE(e->getStatus());
    EXPECT_EQ(e->getMaxAttempt(), e->getNumberOfAttempt());
    EXPECT_EQ(1u, lines_with("[FLTR] event filtre, " + e->toString()).size());
    EXPECT_FALSE(logged("[RmtE] Traitement event"));
}

TEST_F(ExecutorDispatch, EventTheFilterCannotDecideWaitsWithoutHandler)
{
    // Parent 500 is synchronised, so this event would be accepted if the folder database could be
    // read; the outcome below comes from the damaged file alone.
    const remote_ptr e(new RemoteEventEntity(event(89, 3, 901, 500, 1)));
    const std::string path = db->folders_cache_path();
    ASSERT_EQ(0, std::rename(path.c_str(), (path + ".away").c_str()));
    // Junk is written in place of the database, so the path still exists but its content is no
    // longer a database.
    ruvedtest::write_file(path, std::string(4096, 'x'));
    EXPECT_FALSE(worker.processRemoteEvent(e));
    // Put back before the remaining checks. The dispatch check above is an EXPECT, so the file is
    // restored even when that check fails.
    ASSERT_EQ(0, std::rename((path + ".away").c_str(), path.c_str()));
    EXPECT_TRUE(worker.reached.empty());
    EXPECT_FALSE(e->getStatus()) << "neither finished nor dropped: tried again later";
    EXPECT_EQ(0, e->getNumberOfAttempt());
    EXPECT_FALSE(logged("[FLTR] event filtre"));
}

TEST_F(ExecutorDispatch, RemoteVerdictOfTheHandlerIsTheAnswer)
{
    worker.verdict = false;
    EXPECT_FALSE(worker.processRemoteEvent(remote(4)));
    // The internal partial sync that queued nothing is finished.
    EXPECT_TRUE(worker.processRemoteEvent(remote(27)));
    const remote_ptr partial = remote(27, 5);
    partial->setSpecialType(RemoteEventEntity::RecursivePartialSync);
    worker.processRemoteEvent(partial);
    // The folder passed on is the event's target 900, not its parent 500, and the special type set
    // above gives the final 1.
    EXPECT_EQ("5|1|900|1|1", worker.partialSyncArgs);
}

// With verdict true, types 5, 6 and 8 each take one off, so 40 becomes 37; the second round, with
// verdict false, leaves it at 37. That round also covers type 27, which answers true when its
// handler says false and still must not move the count.
TEST_F(ExecutorDispatch, ChangeCountMovesOnlyForFileDeletionAndFolderCreationOrDeletionThatSucceed)
{
    const unsigned long long change = storeChange(40);
    int expected = 40;
    for (const bool verdict : {true, false}) {
        worker.verdict = verdict;
        for (int type = 2; type <= 37; ++type) {
            SCOPED_TRACE("type " + std::to_string(type) + (verdict ? " true" : " false"));
            const remote_ptr e = remote(type);
            e->setRelatedSyncChange(change);
            worker.processRemoteEvent(e);
            if (verdict && (type == 5 || type == 6 || type == 8))
                --expected;
            // Checked after each event rather than at the end, so a wrong decrement is reported
            // under its own type and two opposite errors cannot cancel out.
            EXPECT_EQ(expected, changeCount());
        }
    }
    EXPECT_EQ(37, expected);
}

TEST_F(ExecutorDispatch, EveryLocalTypeReachesItsRow)
{
    const std::map<int, std::string> handlers = {{0, "localFileOrFolderCreated"},
                                                 {8, "localFileOrFolderCreated"},
                                                 {2, "localFileOrFolderDeleted"},
                                                 {3, "localFolderMoved"},
                                                 {4, "localLock"},
                                                 {5, "localUnlock"}};
    const std::map<int, std::string> unhandled = {{1, "LocalElementModified"},
                                                  {6, "LocalCreationIgnored"},
                                                  {7, "LocalDeletionIgnored"},
                                                  {9, "Inconnu"}};
    // Rows without a handler answer true, so a false verdict shows that the answer really came
    // from the handler.
    worker.verdict = false;
    for (int type = 0; type <= 9; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        worker.reached.clear();
        log.clear();
        const local_ptr e = local(type);
        const bool done = worker.processLocalEvent(e);
        EXPECT_EQ(1u, lines_with("[LclE] Traitement event, " + e->toString()).size());
        if (handlers.count(type)) {
            EXPECT_EQ(std::vector<std::string>{handlers.at(type)}, worker.reached);
            EXPECT_FALSE(done) << "the handler's verdict";
        } else {
            EXPECT_TRUE(worker.reached.empty());
            EXPECT_TRUE(done);
            // The two maps together must cover 0 to 9, because at() throws for a type found in
            // neither.
            EXPECT_TRUE(logged("[DBG] Evenement non gere evttype=" + unhandled.at(type)));
        }
    }
}

TEST_F(ExecutorDispatch, TaskLookupNeedsAKnownParentFolder)
{
    EventWorker real(true, nullptr);
    real.setCoordinator(manager.get());
    const remote_ptr known = remote(3);
    EXPECT_TRUE(real.checkTaskId(known)) << "a task id is enough";

    // Task 0 stands for no task yet, and folder 4242 is in no stored tree, so the lookup fails and
    // leaves the event's task at 0.
    const remote_ptr unknown(new RemoteEventEntity(event(10, 3, 900, 4242, 0)));
    EXPECT_FALSE(real.checkTaskId(unknown));
    EXPECT_EQ(0, unknown->getTaskId());

    // Stored under task 2 while the fixture's own tree uses task 1, so the 2 found on the event
    // afterwards must come from looking up parent 600.
    add_local_folder(2, 600);
    const remote_ptr resolved(new RemoteEventEntity(event(11, 3, 900, 600, 0)));
    EXPECT_TRUE(real.checkTaskId(resolved));
    EXPECT_EQ(2, resolved->getTaskId());
}

TEST_F(ExecutorDispatch, SyncTypeChangeWithoutStoredChangeIsFinishedAtOnce)
{
    EventWorker real(true, nullptr);
    // The event has no related change set and none was stored, and this worker was given no
    // coordinator, so the handler has to answer true without needing either.
    EXPECT_TRUE(real.syncTypeChanged(remote(35)));
}

} // namespace

} // namespace RUVED_UNITY_ID
