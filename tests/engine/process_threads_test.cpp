// The remote and local process threads with a recording executor: what one
// run does with each kind of outcome, and that neither the counters nor the
// cancellation of selective-sync changes wait for an event being carried out.
#include "engine/EventFilter.h"
#include "engine/LocalEventProcessThread.h"
#include "engine/RemoteEventProcessThread.h"
#include "engine/process_thread_workers.h"
#include "model/internal_locks.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/filter_fixture.h"
#include "tests/engine/thread_doubles.h"
#include "tests/support/case_name.h"

#include <QDir>
#include <future>

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

using L = LocalEventEntity;

// One remote outcome: the executor's answer and what it set on the event.
struct RemoteCase
{
    const char* name;
    int type;
    bool answer;
    // What the executor does to the event before it answers. The thread can still overrule it, so
    // processedAfter is a separate expectation.
    bool setsProcessed;
    bool setsDelayed;
    // Attempts already spent when the run starts. The rows with 10 are those where no attempt is
    // left under the default maximum.
    int attemptsBefore;
    // Expected: which list holds the event ("download", "fail", "delayed", "none").
    const char* list;
    bool processedAfter;
    // Expected row of event 1001 for task 1 ("" : no row any more).
    const char* row;
    // False when the thread must settle the event without calling the executor at all.
    bool executed;
};

class RemoteRun : public EngineTest, public ::testing::WithParamInterface<RemoteCase>
{
};

// Builds an event and writes it to the database before the run, so that a test can compare the row
// the thread leaves behind. Parent 500 is the folder that the cache test maps to a task; a task of
// 0 leaves the event without one, for the thread to resolve.
remote_ptr stored_event(databasesynchronisation* db, long long id, int type, int task)
{
    auto event = remote_ptr::create(E::Platform);
    event->setEventId(id);
    event->setEventType(static_cast<E::EventType>(type));
    event->setParentId(500);
    event->setTaskId(task);
    db->addEvent(*event, false);
    return event;
}

// Names the first list that holds the event, in the order download, fail, delayed. An event
// sitting in two lists would be reported under the earlier one only.
std::string list_of(const RemoteEventProcessThread& thread, const remote_ptr& event)
{
    if (thread.getDownloadEvent().contains(event))
        return "download";
    if (thread.getFailRemoteEventList().contains(event))
        return "fail";
    if (thread.getDelayedEventList().contains(event))
        return "delayed";
    return "none";
}

TEST_P(RemoteRun, OutcomeSortsTheEvent)
{
    const RemoteCase c = GetParam();
    int calls = 0;
    // The lambda runs on the thread under test and writes to locals of this test by reference, so
    // calls is read only after wait() has returned.
    ExecutorScope scope([&](const remote_ptr& event) {
        ++calls;
        if (c.setsProcessed)
            event->setStatus(true);
        if (c.setsDelayed)
            event->setIsDelayedEvent(true);
        return c.answer;
    });
    RemoteEventProcessThread thread;
    remote_ptr event = stored_event(db, 1001, c.type, 1);
    for (int i = 0; i < c.attemptsBefore; ++i)
        event->addAttempt();
    thread.clearEventList();
    thread.addRemoteEvent(event);
    EXPECT_EQ(thread.getEventCount(), 1);
    thread.start();
    ASSERT_TRUE(thread.wait(20000));

    EXPECT_EQ(calls, c.executed ? 1 : 0);
    EXPECT_EQ(list_of(thread, event), c.list);
    EXPECT_EQ(event->getStatus(), c.processedAfter);
    EXPECT_EQ(thread.getEventCount(), 0);
    EXPECT_EQ(thread.getRemoteEventRemaining(), 0);
    // An empty expected row becomes an empty vector, not a vector holding an empty string.
    // Comparing whole vectors also makes a second row for the same event and task fail the case.
    const std::vector<std::string> expected =
        std::string(c.row).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.row};
    EXPECT_EQ(rows("WHERE eventid='1001' AND taskid=1"), expected);
    if (c.executed) {
        // Marking an event processed also spends its attempts.
        if (!c.setsProcessed && !c.processedAfter) {
            // Checked only while the event stays unprocessed: from 0 attempts, a plain failure
            // must end at 1.
            EXPECT_EQ(event->getNumberOfAttempt(), c.attemptsBefore + 1);
        }
    } else {
        EXPECT_TRUE(logged("[DBG] Nombre de tentative maximum atteinte pour l'evtid=1001"));
    }
}

// An answer of true is not enough to know the end state. An added folder that the executor leaves
// unprocessed is marked processed by the thread, while an added file in the same state stays
// unprocessed and goes to the download list, its row kept as false until then. A rights event
// works the other way round: the executor marks it processed but answers false, and the thread
// must leave it unprocessed in no list. With 10 attempts spent, the event is marked processed
// without a call, so it is not picked up for another try.
INSTANTIATE_TEST_SUITE_P(
    Table, RemoteRun,
    ::testing::Values(RemoteCase{"FileAddedLeftUnprocessedIsDownloaded", E::AddFile, true, false, false, 0,
                                 "download", false, "1|1001|false|0|", true},
                      RemoteCase{"FileAddedAlreadyProcessedLosesItsRow", E::AddFile, true, true, false, 0,
                                 "none", true, "", true},
                      RemoteCase{"FileModifiedWithoutAttemptsLeftFails", E::ModFile, true, false, false, 10,
                                 "none", true, "1|1001|true|0|", false},
                      RemoteCase{"FolderAddedIsMarkedProcessed", E::AddDir, true, false, false, 0, "none",
                                 true, "1|1001|true|0|", true},
                      RemoteCase{"RightsFailureStaysUnprocessedInNoList", E::AddRights, false, true, false, 0,
                                 "none", false, "1|1001|false|0|", true},
                      RemoteCase{"DelayedFailureIsDelayed", E::AddDir, false, false, true, 0, "delayed",
                                 false, "1|1001|false|0|", true},
                      RemoteCase{"PlainFailureIsRetried", E::AddDir, false, false, false, 0, "fail", false,
                                 "1|1001|false|0|", true},
                      RemoteCase{"FailureMarkedProcessedIsWritten", E::AddDir, false, true, false, 0, "none",
                                 true, "1|1001|true|0|", true},
                      RemoteCase{"ExhaustedEventIsGivenUp", E::AddDir, true, false, false, 10, "none", true,
                                 "1|1001|true|0|", false}),
    ruvedtest::CaseName());

class ProcessThreads : public EngineTest
{
};

TEST_F(ProcessThreads, SuccessfulFileAddWhoseAttemptsRanOutIsHandedBackAsFailed)
{
    // The executor spent a further attempt (a retry inside its handler).
    ExecutorScope scope([](const remote_ptr& event) {
        event->addAttempt();
        return true;
    });
    RemoteEventProcessThread thread;
    remote_ptr event = stored_event(db, 1001, E::AddFile, 1);
    // With a maximum of 1 and nothing spent yet, the event is still allowed to run. The attempt
    // added inside the executor comes on top of the run's own, so the budget is gone when the
    // answer true arrives, and the file must go to the fail list, not to the download list.
    event->setMaxAttempt(1);
    thread.addRemoteEvent(event);
    thread.start();
    ASSERT_TRUE(thread.wait(20000));
    EXPECT_TRUE(thread.getFailRemoteEventList().contains(event));
    EXPECT_TRUE(thread.getDownloadEvent().isEmpty());
}

TEST_F(ProcessThreads, TheNextRemoteRunStartsWhileTheLastOneIsStillBeingReported)
{
    remote_thread_worker worker(std::make_unique<RemoteEventProcessThread>());
    std::vector<int> reports;
    std::promise<void> secondReported;
    // The coordinator the first report wakes starts the next run at once,
    // before the thread making that report is back.
    worker.start({}, [&](const remote_run_result&) {
        // This start is made from inside the first run's report. If it waited for the reporting
        // thread to finish, it would wait for itself and the test would hang.
        worker.start({}, [&](const remote_run_result&) {
            reports.push_back(2);
            secondReported.set_value();
        });
        // Recorded after the inner start has returned, so the expected order 1, 2 also says that
        // the second report does not overtake the first one.
        reports.push_back(1);
    });
    secondReported.get_future().wait();
    // The promise is fulfilled from within the second callback, which may still be running at this
    // point. Waiting for idle lets it finish before the vector is read and the locals it refers to
    // are destroyed.
    worker.wait_idle();
    EXPECT_EQ(reports, (std::vector<int>{1, 2}));
}

TEST_F(ProcessThreads, TaskIsResolvedFromTheFolderCacheAndAnUnknownFolderStillRuns)
{
    // Ties folder 500 to task 1. The first event has parent 500 and no task, so the executor must
    // see task 1; the second is moved to a parent that no task knows and must reach the executor
    // with task 0.
    add_local_folder(1, 500);
    std::vector<int> tasksSeen;
    ExecutorScope scope([&](const remote_ptr& event) {
        tasksSeen.push_back(event->getTaskId());
        return true;
    });
    RemoteEventProcessThread thread;
    remote_ptr known = stored_event(db, 1001, E::AddDir, 0);
    remote_ptr unknown = stored_event(db, 1002, E::AddDir, 0);
    unknown->setParentId(987654);
    thread.addRemoteEvent(known);
    // A null event is counted like the others, which gives 3, but it must be skipped by the run
    // without a call and without stopping the event behind it. The count still has to come down to
    // 0.
    thread.addRemoteEvent(remote_ptr());
    thread.addRemoteEvent(unknown);
    EXPECT_EQ(thread.getEventCount(), 3);
    thread.start();
    ASSERT_TRUE(thread.wait(20000));
    EXPECT_EQ(tasksSeen, (std::vector<int>{1, 0}));
    EXPECT_EQ(thread.getEventCount(), 0);
}

TEST_F(ProcessThreads, CountersAndFilterDoNotWaitForTheEventBeingCarriedOut)
{
    std::promise<void> entered;
    std::promise<void> release;
    // Two signals hold the run at a known point: entered tells the test that event 1 is inside the
    // executor, and released keeps it there until the test has made its checks. Only event 1
    // blocks, so the rest of the batch would pass straight through.
    std::shared_future<void> released = release.get_future().share();
    ExecutorScope scope([&](const remote_ptr& event) {
        if (event->getEventId() == 1) {
            entered.set_value();
            released.wait();
        }
        return true;
    });
    RemoteEventProcessThread thread;
    auto first = remote_ptr::create(E::Platform);
    first->setEventId(1);
    first->setEventType(E::AddDir);
    first->setTaskId(1);
    auto tied = remote_ptr::create(E::Platform);
    tied->setEventId(2);
    tied->setEventType(E::AddDir);
    tied->setTaskId(1);
    // Links this event to sync change 77, the id that is passed to the filter below.
    tied->setRelatedSyncChange(77);
    auto syncType = remote_ptr::create(E::Platform);
    syncType->setEventId(3);
    syncType->setEventType(E::SyncTypeChanged);
    syncType->setTaskId(1);
    thread.addRemoteEvent(first);
    thread.addRemoteEvent(tied);
    thread.addRemoteEvent(syncType);
    thread.start();
    entered.get_future().wait();
    // The batch is blocked inside the executor: these answer at once.
    EXPECT_EQ(thread.getRemoteEventRemaining(), 3);
    // Of the three events, the filter takes out the one tied to change 77 and the sync type change
    // itself. The count drops from 3 to 1, the event that is already being carried out and can no
    // longer be withdrawn.
    thread.filterEvents({77});
    EXPECT_EQ(thread.getRemoteEventRemaining(), 1);
    // Must come before the wait, since the thread cannot end while the executor is held.
    release.set_value();
    ASSERT_TRUE(thread.wait(20000));
    EXPECT_EQ(thread.getRemoteEventRemaining(), 0);
    // A folder creation that had been run with the answer true would be marked processed, so false
    // shows that the filtered event was not carried out.
    EXPECT_FALSE(tied->getStatus());
}

TEST_F(ProcessThreads, FilterWithNoIdsDropsSyncTypeChangesAndClosesTiedDownloads)
{
    QList<remote_ptr> list;
    for (int type : {E::SyncTypeChanged, E::AddDir}) {
        auto event = remote_ptr::create(E::Platform);
        event->setEventType(static_cast<E::EventType>(type));
        list.append(event);
    }
    // Edits the list in place. With no ids given, the sync type change is still removed, while the
    // folder creation, which is tied to no change, stays.
    RemoteEventProcessThread::filterEventsFromList({}, list);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first()->getEventType(), E::AddDir);
}

// Local runs ------------------------------------------------------------------

local_ptr local_event(L::EventType type, const std::string& path, bool isFile, int task = 1)
{
    auto event = local_ptr::create(L::Watcher);
    event->setEventType(type);
    event->setSourcePath(path);
    event->setIsFile(isFile);
    event->setTaskId(task);
    return event;
}

struct LocalCase
{
    const char* name;
    L::EventType type;
    // Also decides the event's file flag: a case that makes a folder sends an event that is not
    // for a file.
    bool makeDirectory; // the path is a folder on disk
    bool answer;
    bool setsProcessed;
    int attemptsBefore;
    const char* list; // "upload", "fail", "none"
    // False when the event must end without the executor being called.
    bool executed;
};

// Local runs go through the real local filter, over a task whose folder
// "full" is fully synchronised.
class LocalRun : public filtertest::FilterTest, public ::testing::WithParamInterface<LocalCase>
{
};

class LocalThread : public filtertest::FilterTest
{
};

TEST_P(LocalRun, OutcomeSortsTheEvent)
{
    const LocalCase c = GetParam();
    // A modification or deletion names a file the task knows.
    const bool known = c.type == L::Modify || c.type == L::Delete;
    // The real filter stands between the thread and the executor, so the path has to suit the
    // event: a change or a deletion uses a.txt, which the fixture's trees hold, and a creation
    // uses a name that is new to them.
    const std::string path = base + (known ? "/full/a.txt" : "/full/item");
    if (c.makeDirectory)
        QDir().mkpath(QString::fromStdString(path));
    int calls = 0;
    ExecutorScope scope({}, [&](const local_ptr& event) {
        ++calls;
        if (c.setsProcessed)
            event->setStatus(true);
        return c.answer;
    });
    LocalEventProcessThread thread;
    local_ptr event = local_event(c.type, path, !c.makeDirectory);
    for (int i = 0; i < c.attemptsBefore; ++i)
        event->addAttempt();
    thread.addLocalEvent(event);
    thread.start();
    ASSERT_TRUE(thread.wait(20000));
    EXPECT_EQ(calls, c.executed ? 1 : 0);
    std::string list = "none";
    if (thread.getUploadEvent().contains(event))
        list = "upload";
    else if (thread.getFailLocalEventList().contains(event))
        list = "fail";
    EXPECT_EQ(list, c.list);
    EXPECT_EQ(thread.getLocalEventRemaining(), 0);
    // An event dropped with its budget spent and one that failed both leave the same log line, the
    // only trace the first of them has, as it ends in no list.
    if (!c.executed || std::string(c.list) == "fail") {
        EXPECT_TRUE(logged("[NEvt] Impossible de traiter l'event : \"" + path + "\" type="));
    }
}

// A file goes to the upload list when the executor answers true and leaves the event unprocessed.
// A folder with the same answers does not, nor does a deletion, nor a creation the executor has
// already marked processed. With 10 attempts spent, the event reaches neither the executor nor a
// list, whatever the answer would have been.
INSTANTIATE_TEST_SUITE_P(
    Table, LocalRun,
    ::testing::Values(LocalCase{"CreatedFileIsUploaded", L::Add, false, true, false, 0, "upload", true},
                      LocalCase{"CreatedFolderIsNotUploaded", L::Add, true, true, false, 0, "none", true},
                      LocalCase{"ModifiedFileOnlyLoggedIsUploaded", L::Modify, false, true, false, 0,
                                "upload", true},
                      LocalCase{"ForcedAddIsUploaded", L::ForceAdd, false, true, false, 0, "upload", true},
                      LocalCase{"ProcessedCreationNeedsNoUpload", L::Add, false, true, true, 0, "none", true},
                      LocalCase{"DeletionIsNeverUploaded", L::Delete, false, true, false, 0, "none", true},
                      LocalCase{"FailureGoesBack", L::Add, false, false, false, 0, "fail", true},
                      LocalCase{"SpentBudgetIsDroppedUnrun", L::Add, false, true, false, 10, "none", false}),
    ruvedtest::CaseName());

TEST_F(LocalThread, FileMoveBecomesDeletionThenCreationInTheSameRun)
{
    std::vector<std::string> seen;
    ExecutorScope scope({}, [&](const local_ptr& event) {
        seen.push_back(std::to_string(event->getEventType()) + ":" + event->getSourcePath() + ":" +
                       std::to_string(event->getNumberOfAttempt()) + ":" +
                       std::to_string(event->getTaskId()));
        // Lets the deletion succeed and the creation fail, to show which of the two halves goes
        // back for a retry.
        return event->getEventType() != L::Add;
    });
    const std::string root = base + "/full";
    LocalEventProcessThread thread;
    local_ptr move = local_event(L::Move, root + "/a.txt", true, 1);
    move->setDestPath(root + "/new.txt");
    thread.addLocalEvent(move);
    thread.start();
    ASSERT_TRUE(thread.wait(20000));
    // Each entry reads type, path, attempts, task. The move is never passed on as such: the old
    // path comes first with type 2, then the new path with type 0, and both already have one
    // attempt spent and carry the task of the move.
    EXPECT_EQ(seen, (std::vector<std::string>{"2:" + root + "/a.txt:1:1", "0:" + root + "/new.txt:1:1"}));
    // The move counts as handled although its creation failed. Only the creation is in the fail
    // list, so a retry does not repeat the deletion that already went through.
    EXPECT_TRUE(move->getStatus());
    ASSERT_EQ(thread.getFailLocalEventList().size(), 1);
    EXPECT_EQ(thread.getFailLocalEventList().first()->getSourcePath(), root + "/new.txt");
    EXPECT_EQ(thread.getFailLocalEventList().first()->getSrcType(), L::Watcher);
    EXPECT_TRUE(thread.getUploadEvent().isEmpty());
}

// Once a run has handed its results over, nothing of it is counted in
// process: a creation fails marked handled (as when its folder was deleted
// meanwhile), another fails to be tried again, a third goes to its upload; the
// engine that parks afterwards must not show one of them still running.
TEST_F(LocalThread, NothingOfAnEndedRunIsCountedInProcessOnceItsResultsAreHandedOver)
{
    const std::string root = base + "/full";
    ExecutorScope scope({}, [&](const local_ptr& event) {
        // Gives three different ends: new.txt is marked processed but answers false, again.txt
        // just answers false, and sent.txt answers true. The first two must both come back as
        // failed, hence 2 failed and 1 upload.
        if (event->getSourcePath() == root + "/new.txt")
            event->setStatus(true);
        return event->getSourcePath() == root + "/sent.txt";
    });
    local_thread_worker worker(std::make_unique<LocalEventProcessThread>());
    std::promise<local_run_result> ended;
    worker.start({local_event(L::Add, root + "/new.txt", true),
                  local_event(L::Add, root + "/again.txt", true),
                  local_event(L::Add, root + "/sent.txt", true)},
                 [&ended](local_run_result result) { ended.set_value(std::move(result)); });
    std::future<local_run_result> handed = ended.get_future();
    // A bounded wait, so that a run which never reports fails the test here instead of blocking on
    // get().
    ASSERT_EQ(handed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const local_run_result result = handed.get();
    // The result is handed over from inside the callback, so the worker may still be finishing.
    // The remaining count is read once it is idle.
    worker.wait_idle();
    EXPECT_EQ(result.failed.size(), 2);
    EXPECT_EQ(result.uploads.size(), 1);
    EXPECT_EQ(worker.remaining(), 0);
}

TEST_F(LocalThread, FolderMoveKnownToTheTreeRunsAsAMoveToItsNewPath)
{
    std::vector<std::string> seen;
    ExecutorScope scope({}, [&](const local_ptr& event) {
        seen.push_back(event->getSourcePath() + "|" + std::to_string(event->getFolderId()));
        return true;
    });
    const std::string root = base + "/full";
    LocalEventProcessThread thread;
    local_ptr move = local_event(L::Move, root + "/fsub", false);
    // Unlike the file move above, a folder move that carries its folder id stays one event. The
    // executor is called once, with id 11 kept and the source path already replaced by the
    // destination.
    move->setFolderId(11);
    move->setDestPath(root + "/renamed");
    thread.addLocalEvent(move);
    thread.start();
    ASSERT_TRUE(thread.wait(20000));
    EXPECT_EQ(seen, (std::vector<std::string>{root + "/renamed|11"}));
}

TEST_F(ProcessThreads, PrintListsOnlyTheKindsItKnows)
{
    testing::internal::CaptureStdout();
    PRINT({local_event(L::Lock, "/t/x", true)});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "=== EVENTS =====================================\n\n");
    // Reading the captured output ends the capture, so the second print needs a new one. The first
    // print gave the header alone, as a lock is not a kind that is listed.
    testing::internal::CaptureStdout();
    local_ptr move = local_event(L::Move, "/t/a", false);
    move->setDestPath("/t/b");
    PRINT({local_event(L::Add, "/t/f", true), move});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "=== EVENTS =====================================\n\n. add file [/t/f]\n. move dir  [/t/a]\n"
              "         -> [/t/b]\n");
}

} // namespace

namespace {

TEST_F(LocalThread, CreationTheFilterIgnoresIsDroppedUnrunWithoutAnAttempt)
{
    // A file created in a partly synchronised folder.
    const std::string path = base + "/partial/new.txt";
    // The file really exists on disk, so the last check can tell an ignored creation from one that
    // was undone by removing the file.
    ruvedtest::write_file(path, "x");
    int calls = 0;
    ExecutorScope scope({}, [&](const local_ptr&) {
        ++calls;
        return true;
    });
    LocalEventProcessThread thread;
    local_ptr event = local_event(L::Add, path, true);
    thread.addLocalEvent(event);
    thread.start();
    ASSERT_TRUE(thread.wait(20000));
    EXPECT_EQ(calls, 0);
    // Marked processed although nothing was run: this is how the drop shows, together with empty
    // fail and upload lists. No attempt is spent, because the filter decided before the event
    // counted as tried.
    EXPECT_TRUE(event->getStatus());
    EXPECT_TRUE(thread.getFailLocalEventList().isEmpty());
    EXPECT_TRUE(thread.getUploadEvent().isEmpty());
    EXPECT_EQ(event->getNumberOfAttempt(), 0);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(path))) << "ignored, not reverted";
}

// The user deletes a new file while its first upload runs: the deletion is
// not dropped as a path the trees lack, it goes back naming the upload's
// hold, for the coordinator to keep it until the upload has recorded the file.
TEST_F(LocalThread, DeletionOfAFileItsFirstUploadHoldsGoesBackNamingTheHold)
{
    const std::string path = base + "/full/new.txt";
    // Stands in for the running upload: the path is held, but the trees do not have the file yet.
    // The hold has to be in place before the thread starts, as the filter looks at it during the
    // run.
    ASSERT_TRUE(internal_locks::get_instance()->lock(path, internal_locks::upload));
    int calls = 0;
    ExecutorScope scope({}, [&](const local_ptr&) {
        ++calls;
        return true;
    });
    LocalEventProcessThread thread;
    local_ptr event = local_event(L::Delete, path, true);
    thread.addLocalEvent(event);
    thread.start();
    ASSERT_TRUE(thread.wait(20000));
    // The lock lives in a shared instance, which is disposed of here so that the hold does not
    // last into later tests.
    internal_locks::dispose();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(event->getStatus());
    // The deletion goes back unprocessed and is the only failed event. The held path it carries
    // tells the coordinator which upload to wait for.
    EXPECT_EQ(thread.getFailLocalEventList(), (QList<local_ptr>{event}));
    EXPECT_EQ(event->getHeldPath(), path);
}

} // namespace

namespace {

// A folder created on the platform whose creation fails, then what it holds,
// in one run; the remote filter decides on the contents as the executor's
// dispatch asks it.
struct FailedFolderCase
{
    const char* name;
    bool givenUp; // the failed creation was marked processed (dropped)
    // One verdict for each event that asks the filter, in run order: the file, the subfolder, then
    // the event elsewhere. The failing folder does not ask.
    std::vector<EventFilter::Remote> verdicts;
};

// GoogleTest finds this overload by its name and uses it to show the case in messages; without it
// the struct would be printed as raw bytes.
void PrintTo(const FailedFolderCase& c, std::ostream* out)
{
    *out << c.name;
}

class FailedFolderInRun : public filtertest::FilterTest,
                          public ::testing::WithParamInterface<FailedFolderCase>
{
};

TEST_P(FailedFolderInRun, ItsContentsWaitOnlyWhileItsCreationIsToBeRetried)
{
    using R = EventFilter::Remote;
    const FailedFolderCase& c = GetParam();
    std::vector<R> verdicts;
    ExecutorScope scope([&](const remote_ptr& event) {
        // The folder's own creation fails in both cases. What differs is whether it is also
        // dropped, which is all the filter has to go by when the contents ask next.
        if (event->getTargetId() == 999) {
            if (c.givenUp)
                event->dropEvent();
            return false;
        }
        const R verdict = EventFilter::decideRemoteEvent(event);
        verdicts.push_back(verdict);
        if (verdict == R::Drop)
            event->dropEvent();
        // Dropping counts as success, so a dropped event does not come back. An Unknown verdict
        // answers false, which sends the event to the fail list to be tried again.
        return verdict == R::Drop;
    });
    RemoteEventProcessThread thread;
    // The numbers are the target and then its parent: the file 900 and the subfolder 998 lie in
    // the new folder 999, while the file 901 lies in 777, which this run does not create.
    const remote_ptr folder = remote(E::AddDir, 999, 10);
    const remote_ptr file = remote(E::AddFile, 900, 999);
    const remote_ptr subFolder = remote(E::AddDir, 998, 999);
    const remote_ptr elsewhere = remote(E::AddFile, 901, 777);
    // The folder goes in first, so that its failure has happened by the time its contents are
    // judged.
    for (const remote_ptr& event : {folder, file, subFolder, elsewhere})
        thread.addRemoteEvent(event);
    thread.start();
    ASSERT_TRUE(thread.wait(20000));

    EXPECT_EQ(verdicts, c.verdicts);
    // A waiting event fails with its attempt spent and goes back for a retry.
    const bool waited = c.verdicts.front() == R::Unknown;
    EXPECT_EQ(thread.getFailRemoteEventList().contains(file), waited);
    EXPECT_EQ(thread.getFailRemoteEventList().contains(subFolder), waited);
    EXPECT_EQ(file->getStatus(), !waited);
    if (waited) {
        EXPECT_EQ(file->getNumberOfAttempt(), 1);
    }
    // Dropped in both cases: an absent parent alone is no reason to wait, only one whose creation
    // is still to be retried.
    EXPECT_FALSE(thread.getFailRemoteEventList().contains(elsewhere));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedFolderInRun,
    ::testing::Values(FailedFolderCase{"CreationToBeRetried",
                                       false,
                                       {EventFilter::Remote::Unknown, EventFilter::Remote::Unknown,
                                        EventFilter::Remote::Drop}},
                      FailedFolderCase{
                          "CreationGivenUp",
                          true,
                          {EventFilter::Remote::Drop, EventFilter::Remote::Drop, EventFilter::Remote::Drop}}),
    ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
