/*
 * Feeds platform events to the EventManager and checks which are queued, for which task, and what
 * is written to the eventnumber table and the log. A parameter table sends a single event, id
 * 1001, through addRemoteEventList() under different phases, rows and platform answers; the tests
 * after it cover batches, priorities, single intake, queries, removal and the service seams.
 * EngineTest supplies the database and the doubles that count questions, disconnections and
 * notifications. Tests that depend on the phase set it before adding events, since it decides
 * which checks an event meets.
 */
#include "api/remoteeventmapping.h"
#include "engine/engine_services.h"
#include "model/sync_event_engine.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/case_name.h"

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

// Rows the intake adds in the table's cases end with this date. Cases that insert a row give it
// another date or none, so the result shows whether that row was kept or written anew.
const std::string TODAY = "02/03/2026"; // the fixture's clock
// Log texts for the two refusals: an event whose row is already processed, and one whose id is
// still in the queue. SingleIntakeRules also checks that addRemoteEvent() logs neither.
const std::string DONE = "déjà traité";
const std::string WAITING = "déjà en attente de traitement";

// One event and its surroundings, with the expected outcome. Rows are written as the columns
// joined by "|": "2|1001|false|0|02/03/2026" is event 1001 for task 2, not yet processed.
struct IntakeCase
{
    const char* name;
    EventManager::EventManagerStatus status;
    const char* rowsBefore; // SQL run first ("" for none)
    // Placed in the queue directly, without the intake and so without a row, which is why the case
    // of a dropped duplicate expects an empty table.
    long long queuedBefore; // an id already waiting (0: none)
    int type;
    // Decides the task for file events. For the rights and folder-deletion cases it leads nowhere
    // (777 and 0), and the task comes from the element itself.
    long long parent;
    int platformAnswer; // what the platform says of an unknown folder
    bool queued;
    // Read only when the event is expected in the queue; 0 there means an event kept without a
    // task.
    int task; // of the queued event
    // An empty text skips the log check; it does not demand a silent log.
    const char* logPart;
    // Compared whole and in order, so a case that expects no trace of its own still has to list
    // the row it inserted.
    std::vector<std::string> rowsAfter; // rows of event 1001
};

class Intake : public EngineTest, public ::testing::WithParamInterface<IntakeCase>
{
};

// Puts the folders, rows and platform answer in place, then makes the manager, sets the phase and
// sends a batch of one event. Queue, task, log and rows are checked afterwards, for the refused
// events as well.
TEST_P(Intake, OneEventOnRealRows)
{
    const IntakeCase& c = GetParam();
    // Folder 500 belongs to task 1 and 600 to task 2. Folder 999, used by several cases, belongs
    // to no task and forces the question to the platform.
    add_local_folder(1, 500);
    // 42 is the element of the table's events, when it is a folder.
    add_local_folder(2, {600, 42});
    add_local_folder(7, 700); // a task the registry does not know
    if (*c.rowsBefore)
        exec(c.rowsBefore);
    access->code = c.platformAnswer;
    // Only a positive answer names a task, the second one; the other answers carry 0.
    access->task = c.platformAnswer == platform_answer::ok ? 2 : 0;
    EventManager& m = make_manager();
    // Done before the phase is set and before the size is taken, so that the one event already
    // waiting is not counted as a result of the batch.
    if (c.queuedBefore != 0)
        m.addPriorityRemoteEvent(event(c.queuedBefore, E::AddFile, 5, 500, 1));
    m.setEventManagerStatus(c.status);
    const std::size_t before = m.remoteEvents().size();

    QList<RemoteEventEntity> batch{event(1001, c.type, 42, c.parent)};
    m.addRemoteEventList(batch, true);

    const QList<remote_ptr> queue = m.remoteEvents();
    // Counted from the earlier size: a command with the id of a waiting event must bring the queue
    // from one to two.
    ASSERT_EQ(queue.size(), int(before + (c.queued ? 1 : 0)));
    if (c.queued) {
        // An ordinary event joins at the end, so the last entry is the new one even when another
        // with the same id waits before it.
        EXPECT_EQ(queue.last()->getEventId(), 1001);
        EXPECT_EQ(queue.last()->getTaskId(), c.task);
    }
    if (*c.logPart) {
        EXPECT_TRUE(logged(c.logPart)) << c.logPart;
    }
    EXPECT_EQ(rows("WHERE eventid='1001'"), c.rowsAfter);
}

const auto G = EventManager::Generating;
const auto S = EventManager::Sync;

// While generating, a processed row drops a creation, an open row gives its task even for the
// unknown folder 999, and a deletion ignores the rows. In the sync phase a creation is queued
// despite its processed row, but a command is still stopped by one stored for task 0. For folder
// 999 a positive answer gives task 2, a lost connection keeps the event with task 0, and "not
// found" marks it processed for tasks 1 and 2. Task 7 gets no row, being unknown to the registry.
INSTANTIATE_TEST_SUITE_P(
    Table, Intake,
    ::testing::Values(IntakeCase{"KnownFolderGivesItsTask",
                                 S,
                                 "",
                                 0,
                                 E::AddFile,
                                 500,
                                 platform_answer::not_found,
                                 true,
                                 1,
                                 "",
                                 {"1|1001|false|0|" + TODAY}},
                      IntakeCase{"SecondTaskFolderGivesSecondTask",
                                 S,
                                 "",
                                 0,
                                 E::AddFile,
                                 600,
                                 platform_answer::not_found,
                                 true,
                                 2,
                                 "",
                                 {"2|1001|false|0|" + TODAY}},
                      IntakeCase{"AlreadyWaitingIsDropped",
                                 S,
                                 "",
                                 1001,
                                 E::AddFile,
                                 500,
                                 platform_answer::not_found,
                                 false,
                                 0,
                                 WAITING.c_str(),
                                 {}},
                      IntakeCase{"ProcessedRowInGenerationIsDropped",
                                 G,
                                 "INSERT INTO eventnumber VALUES (1,'1001','true','0','')",
                                 0,
                                 E::AddFile,
                                 500,
                                 platform_answer::not_found,
                                 false,
                                 0,
                                 DONE.c_str(),
                                 {"1|1001|true|0|"}},
                      IntakeCase{"OpenRowInGenerationGivesTaskWithoutQuery",
                                 G,
                                 "INSERT INTO eventnumber VALUES (2,'1001','false','2','01/03/2026')",
                                 0,
                                 E::AddFile,
                                 999,
                                 platform_answer::not_found,
                                 true,
                                 2,
                                 "",
                                 {"2|1001|false|2|01/03/2026"}},
                      IntakeCase{"DeletionInGenerationSkipsTheRows",
                                 G,
                                 "INSERT INTO eventnumber VALUES (1,'1001','true','0','')",
                                 0,
                                 E::DelFile,
                                 500,
                                 platform_answer::not_found,
                                 true,
                                 1,
                                 "",
                                 {"1|1001|false|0|" + TODAY}},
                      IntakeCase{"ProcessedRowOutsideGenerationIsNotRead",
                                 S,
                                 "INSERT INTO eventnumber VALUES (1,'1001','true','0','')",
                                 0,
                                 E::AddFile,
                                 500,
                                 platform_answer::not_found,
                                 true,
                                 1,
                                 "",
                                 {"1|1001|false|0|" + TODAY}},
                      IntakeCase{"CommandWithProcessedRowIsDropped",
                                 S,
                                 "INSERT INTO eventnumber VALUES (0,'1001','true','0','')",
                                 0,
                                 E::Report,
                                 0,
                                 platform_answer::not_found,
                                 false,
                                 0,
                                 DONE.c_str(),
                                 {"0|1001|true|0|"}},
                      IntakeCase{"CommandSkipsTheDuplicateTest",
                                 S,
                                 "",
                                 1001,
                                 E::Pause,
                                 0,
                                 platform_answer::not_found,
                                 true,
                                 0,
                                 "",
                                 {"0|1001|false|0|" + TODAY}},
                      IntakeCase{"LockInGenerationIsRecordedNotQueued",
                                 G,
                                 "INSERT INTO eventnumber VALUES (1,'1001','false','0','')",
                                 0,
                                 E::Lock,
                                 500,
                                 platform_answer::not_found,
                                 false,
                                 0,
                                 "",
                                 {"1|1001|true|0|", "0|1001|true|0|" + TODAY}},
                      IntakeCase{"HandledUnlockInGenerationLeavesNoTrace",
                                 G,
                                 "INSERT INTO eventnumber VALUES (1,'1001','true','0','')",
                                 0,
                                 E::Unlock,
                                 500,
                                 platform_answer::not_found,
                                 false,
                                 0,
                                 "",
                                 {"1|1001|true|0|"}},
                      IntakeCase{"RightsEventTakesTheTaskOfItsFolder",
                                 S,
                                 "",
                                 0,
                                 E::AddRights,
                                 777,
                                 platform_answer::not_found,
                                 true,
                                 2,
                                 "",
                                 {"2|1001|false|0|" + TODAY}},
                      IntakeCase{"TopFolderDeletionTakesTheTaskOfItsFolder",
                                 S,
                                 "",
                                 0,
                                 E::DelDir,
                                 0,
                                 platform_answer::not_found,
                                 true,
                                 2,
                                 "",
                                 {"2|1001|false|0|" + TODAY}},
                      IntakeCase{"FolderUnknownToPlatformIsHandledForEveryTask",
                                 S,
                                 "",
                                 0,
                                 E::AddFile,
                                 999,
                                 platform_answer::not_found,
                                 false,
                                 0,
                                 "",
                                 {"1|1001|true|0|" + TODAY, "2|1001|true|0|" + TODAY}},
                      IntakeCase{"PlatformFindsTheTask",
                                 S,
                                 "",
                                 0,
                                 E::AddFile,
                                 999,
                                 platform_answer::ok,
                                 true,
                                 2,
                                 "",
                                 {"2|1001|false|0|" + TODAY}},
                      IntakeCase{"LostConnectionKeepsTheEventWithoutTask",
                                 S,
                                 "",
                                 0,
                                 E::AddFile,
                                 999,
                                 platform_answer::no_connection,
                                 true,
                                 0,
                                 "",
                                 {"0|1001|false|0|" + TODAY}},
                      IntakeCase{"FolderOfUnregisteredTaskIsNotPertinent",
                                 S,
                                 "",
                                 0,
                                 E::AddFile,
                                 700,
                                 platform_answer::not_found,
                                 false,
                                 0,
                                 "non pertinent id=1001 : dossier parent id=700 abstent de la BDD",
                                 {"1|1001|true|0|" + TODAY, "2|1001|true|0|" + TODAY}}),
    ruvedtest::CaseName());

// Folder 999 is in no task, so the platform is asked and refuses. The intake must disconnect once
// on each side and still keep the event in the queue, so that it is not lost while there is no
// connection.
TEST_F(EngineTest, LostConnectionSignsOutAndWaitsForTheConnection)
{
    access->code = platform_answer::refused;
    EventManager& m = make_manager();
    m.setEventManagerStatus(EventManager::Sync);
    QList<RemoteEventEntity> batch{event(1001, E::AddFile, 42, 999)};
    m.addRemoteEventList(batch, true);
    EXPECT_EQ(access->disconnects, 1);
    EXPECT_EQ(connection->disconnects.load(), 1);
    EXPECT_EQ(queued_ids(), std::vector<long long>{1001});
}

// The task number an event arrives with is not to be believed for files and folders; only the
// order keeps it. Event 4 is a top folder that is no task's root: it is queued all the same, with
// task 0.
TEST_F(EngineTest, PlatformEventsTakeTheTaskOfTheirFolderNotTaskOne)
{
    add_local_folder(2, 600);
    EventManager& m = make_manager();
    m.setEventManagerStatus(EventManager::Sync);
    // As the stream's reader gives them: every event says task 1.
    QList<RemoteEventEntity> batch{event(1, E::AddFile, 5, 600, 1), event(2, E::AddFile, 6, 999, 1),
                                   event(3, E::AddDir, 200, 0, 1), event(4, E::AddDir, 12345, 0, 1),
                                   event(5, E::Report, 0, 0, 1)};
    m.addRemoteEventList(batch, true);
    // Pairs of event id and task, in queue order, so that the missing event 2 and the corrected
    // tasks show in one comparison.
    std::vector<std::pair<long long, int>> queued;
    for (const remote_ptr& e : m.remoteEvents())
        queued.emplace_back(e->getEventId(), e->getTaskId());
    // Event 2 is in no task's folder; event 3 is the root of task 2; the
    // report order keeps what the platform said.
    EXPECT_EQ(queued, (std::vector<std::pair<long long, int>>{{1, 2}, {3, 2}, {4, 0}, {5, 1}}));
}

TEST_F(EngineTest, PriorityEventsGoToTheFront)
{
    EventManager& m = in_phase(EventManager::Sync);
    // Added last to the batch, yet it must come out first, while the two ordinary events keep
    // their order behind it.
    RemoteEventEntity urgent = event(1003, E::AddFile, 43, 500);
    urgent.setPriority(true);
    QList<RemoteEventEntity> batch{event(1001, E::AddFile, 41, 500), event(1002, E::AddFile, 42, 500),
                                   urgent};
    m.addRemoteEventList(batch, true);
    EXPECT_EQ(queued_ids(), (std::vector<long long>{1003, 1001, 1002}));
}

// The types are looked up by action in the mapping instead of being written here, so an action
// mapped to a type that the intake does not treat as an order would make this test fail.
TEST_F(EngineTest, CommandTypesComeFromThePlatformMapping)
{
    // Orders of the platform skip the duplicate and relevance tests.
    EventManager& m = make_manager();
    m.setEventManagerStatus(EventManager::Sync);
    QList<RemoteEventEntity> batch;
    // Raised before use, so the eight actions get the ids 2001 to 2008.
    long long id = 2000;
    for (const char* action : {"UPLOAD_REPORT", "TOLVANE_PAUSE", "REINIT_TV", "FULLREINIT_TV", "RESTART_TV",
                               "PARTIAL_SYNC", "LOCAL_PARTIAL_SYNC", "UPLOAD_FILE_REQUEST"}) {
        const remoteeventmapping::Row* row = remoteeventmapping::find(action, "");
        ASSERT_NE(row, nullptr) << action;
        // Folder 999 belongs to no task: an event that went through the relevance test would cause
        // a question to the platform.
        RemoteEventEntity e = event(++id, row->event_type, 1, 999);
        batch.append(e);
        batch.append(e); // the same order twice: no duplicate test
    }
    m.addRemoteEventList(batch, true);
    // Eight actions, each sent twice, give sixteen events; a duplicate test would leave eight.
    EXPECT_EQ(m.remoteEvents().size(), batch.size());
    // No question at all shows that the relevance test was skipped, not merely passed.
    EXPECT_EQ(access->asked, 0);
}

// The folders of the two tasks alternate in one batch, so a task carried over from the previous
// event would show. The deletion, event 14, gets its task and its open row like the creations.
TEST_F(EngineTest, TwoTasksGetTheirOwnEvents)
{
    add_local_folder(1, 500);
    add_local_folder(2, 600);
    EventManager& m = make_manager();
    m.setEventManagerStatus(EventManager::Generating);
    QList<RemoteEventEntity> batch{event(11, E::AddFile, 1, 500), event(12, E::AddFile, 2, 600),
                                   event(13, E::ModFile, 3, 500), event(14, E::DelFile, 4, 600)};
    m.addRemoteEventList(batch, true);
    std::vector<int> tasks;
    for (const remote_ptr& e : m.remoteEvents())
        tasks.push_back(e->getTaskId());
    EXPECT_EQ(tasks, (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(rows(), (std::vector<std::string>{"1|11|false|0|" + TODAY, "2|12|false|0|" + TODAY,
                                                "1|13|false|0|" + TODAY, "2|14|false|0|" + TODAY}));
}

// Two batches on one manager: a short one for the progress lines and a long one for the spacing of
// the rows. All the events are irrelevant, so nothing stays in the queue.
TEST_F(EngineTest, GenerationReportsProgressAndSpacesTheProcessedRows)
{
    EventManager& m = make_manager();
    m.setEventManagerStatus(EventManager::Generating);
    // Three events give the steps 100 / 3, 200 / 3 and 300 / 3, cut to 33, 66 and 100.
    QList<RemoteEventEntity> three{event(1, E::AddFile, 1, 999), event(2, E::AddFile, 2, 999),
                                   event(3, E::AddFile, 3, 999)};
    m.addRemoteEventList(three, true);
    const std::string text = enginelog::tr("TV_GUI_GENERATING_EVENTS");
    EXPECT_EQ(lines_with("% (2/2)"),
              (std::vector<std::string>{text + " 33% (2/2)", text + " 66% (2/2)", text + " 100% (2/2)"}));
    // Removes the rows of the first batch so that the queries below see those of the second alone.
    exec("DELETE FROM eventnumber");

    // 250 irrelevant creations in one unknown folder: the platform is asked
    // once, and processed rows are written at positions 100, 200 and 249.
    m.setEventManagerStatus(EventManager::Generating);
    // The first batch has already asked about folder 999, but setting the phase again forgets that
    // verdict. One more question is therefore expected, and the count is taken relative to this
    // point.
    const int asked = access->asked;
    QList<RemoteEventEntity> batch;
    // Ids start at 5000 and positions at 0, so positions 100, 200 and 249 are the events 5100,
    // 5200 and 5249.
    for (int i = 0; i < 250; ++i)
        batch.append(event(5000 + i, E::AddFile, 10 + i, 999));
    m.addRemoteEventList(batch, true);
    EXPECT_EQ(access->asked, asked + 1);
    // Each written event has one row per task, hence DISTINCT; ordering by rowid keeps the order
    // of writing.
    EXPECT_EQ(config->column("SELECT DISTINCT eventid FROM eventnumber ORDER BY rowid"),
              (std::vector<std::string>{"5100", "5200", "5249"}));
    // Three written events for two tasks make six rows.
    EXPECT_EQ(config->count("eventnumber"), 6); // for each of the two tasks
    EXPECT_TRUE(m.remoteEvents().isEmpty());
}

// What the intake learns about a folder holds for one generation. Within a batch it saves
// questions; carried into the next one it would drop events of a folder that has joined a task
// since.
TEST_F(EngineTest, VerdictsOfAnEarlierGenerationAreForgotten)
{
    EventManager& m = in_phase(EventManager::Generating);
    // The order matters: event 2 creates folder 800 in task 1, and event 3 lies in it. Event 1 is
    // the only one that needs the platform, and it is dropped.
    QList<RemoteEventEntity> first{event(1, E::AddFile, 1, 999), event(2, E::AddDir, 800, 500),
                                   event(3, E::AddFile, 3, 800)};
    m.addRemoteEventList(first, true);
    // The file in the new folder 800 took the folder's task without a query.
    EXPECT_EQ(queued_ids(), (std::vector<long long>{2, 3}));
    EXPECT_EQ(m.remoteEvents().last()->getTaskId(), 1);
    EXPECT_EQ(access->asked, 1);

    // The next task start finds folder 999 in a task now.
    access->code = platform_answer::ok;
    access->task = 2;
    // Setting the same phase again starts a new generation. Without this step the stored verdict
    // on folder 999 would still apply to event 4.
    m.setEventManagerStatus(EventManager::Generating);
    QList<RemoteEventEntity> second{event(4, E::AddFile, 4, 999)};
    m.addRemoteEventList(second, true);
    // The second question is the proof that the earlier answer was not reused.
    EXPECT_EQ(access->asked, 2);
    EXPECT_EQ(m.remoteEvents().last()->getEventId(), 4);
    EXPECT_EQ(m.remoteEvents().last()->getTaskId(), 2);
}

// With no events there is no progress line, no presync count and no row, even though the phase is
// the one that reports progress.
TEST_F(EngineTest, EmptyBatchLeavesEverythingAlone)
{
    EventManager& m = make_manager();
    m.setEventManagerStatus(EventManager::Generating);
    QList<RemoteEventEntity> none;
    m.addRemoteEventList(none, true);
    EXPECT_EQ(m.getPresyncEventCount(), 0);
    EXPECT_TRUE(lines_with("% (2/2)").empty());
    EXPECT_EQ(config->count("eventnumber"), 0);
}

// The presync count follows the events that are alive, and the notification is sent when it falls
// to zero, not when the batch has been read.
TEST_F(EngineTest, PresyncNotificationOnceTheLastEventEnds)
{
    EventManager& m = in_phase(EventManager::Presync);
    // Event 1 comes twice; the second is refused and must not hold the count up, or the
    // notification would not come.
    QList<RemoteEventEntity> batch{event(1, E::AddFile, 1, 500), event(1, E::AddFile, 1, 500),
                                   event(2, E::AddFile, 2, 500)};
    m.addRemoteEventList(batch, true);
    settle();
    // The duplicate ended at once; two events are alive.
    EXPECT_TRUE(eventually([&] { return m.getPresyncEventCount() == 2; }));
    EXPECT_TRUE(notifier->notes().empty());
    // Both remaining events belong to task 1, so this ends them together and brings the count to
    // zero.
    m.removeRemoteEventInTask(1);
    EXPECT_TRUE(eventually([&] { return !notifier->notes().empty(); }));
    internationalizationmanager* texts = internationalizationmanager::get_instance();
    // The whole list is compared, so a second notification would fail the test.
    EXPECT_EQ(notifier->notes(),
              std::vector<std::string>{texts->get_translation_for("TV_GUI_NOTIFICATION_PRESYNC_TITLE") + "|" +
                                       texts->get_translation_for("TV_GUI_NOTIFICATION_PRESYNC_DONE") + "|"});
    EXPECT_EQ(m.getPresyncEventCount(), 0);
}

// addRemoteEvent() takes one event and returns whether it was queued. Its rules differ from those
// of the batch: refusals are not logged, and events that already carry a task are let through.
TEST_F(EngineTest, SingleIntakeRules)
{
    EventManager& m = in_phase(EventManager::Sync);
    // A generated event that carries its task skips the checks.
    RemoteEventEntity generated(E::Generated);
    // Has a task but no event id of its own, and is accepted twice in a row: the duplicate test
    // does not apply to it.
    generated.setEventType(E::AddDir);
    generated.setTaskId(1);
    generated.setTargetId(70);
    EXPECT_TRUE(m.addRemoteEvent(generated, true));
    EXPECT_TRUE(m.addRemoteEvent(generated, true));
    // A record already handled is queued all the same.
    RemoteEventEntity handled = event(300, E::AddFile, 1, 500, 1);
    // Marked as processed on the event itself, with its task given. That differs from event 302
    // below, whose processed mark is in the database.
    handled.setStatus(true);
    EXPECT_TRUE(m.addRemoteEvent(handled, true));
    // The generated event twice and the handled one.
    EXPECT_EQ(m.remoteEvents().size(), 3);
    // Duplicates and handled rows are refused without a log line.
    RemoteEventEntity fresh = event(301, E::AddFile, 2, 500);
    EXPECT_TRUE(m.addRemoteEvent(fresh, true));
    EXPECT_FALSE(m.addRemoteEvent(fresh, true));
    exec("INSERT INTO eventnumber VALUES (1,'302','true','0','')");
    // Refused in the sync phase because of its row, whereas the batch intake queues an AddFile in
    // the same situation, as the case ProcessedRowOutsideGenerationIsNotRead shows.
    EXPECT_FALSE(m.addRemoteEvent(event(302, E::AddFile, 3, 500), true));
    EXPECT_FALSE(logged(WAITING));
    EXPECT_FALSE(logged(DONE));
    // Irrelevant: handled for every task (written as upserts).
    exec("INSERT INTO eventnumber VALUES (0,'303','false','1','01/03/2026')");
    // The open row of task 0 stays as it is. The rows added for tasks 1 and 2 are marked processed
    // but take the remaining values, 1 and 01/03/2026, from it instead of the defaults.
    EXPECT_FALSE(m.addRemoteEvent(event(303, E::AddFile, 4, 999), true));
    EXPECT_EQ(rows("WHERE eventid='303'"),
              (std::vector<std::string>{"0|303|false|1|01/03/2026", "1|303|true|1|01/03/2026",
                                        "2|303|true|1|01/03/2026"}));
    // Only event 301 joined the earlier three; its repeat and the events 302 and 303 did not.
    EXPECT_EQ(m.remoteEvents().size(), 4);
}

// The second argument says whether a found creation is to be dropped. Dropping works in place: the
// event no longer answers the queries, but the queue keeps its length.
TEST_F(EngineTest, CreationQueriesDropInPlace)
{
    EventManager& m = make_manager();
    m.addPriorityRemoteEvent(event(1, E::AddFile, 77, 500, 1));
    m.addPriorityRemoteEvent(event(2, E::AddDir, 78, 500, 1));
    EXPECT_TRUE(m.hasRemoteFileEventCreation(77, true));
    // The same question without dropping now fails, as the call above has used the event up.
    EXPECT_FALSE(m.hasRemoteFileEventCreation(77, false));
    EXPECT_EQ(m.remoteEvents().size(), 2);
    // 77 was the creation of a file, so the folder query does not find it; 78 is found and,
    // without the drop flag, stays.
    EXPECT_FALSE(m.hasRemoteFolderEventCreation(77, false));
    EXPECT_TRUE(m.hasRemoteFolderEventCreation(78, false));
    EXPECT_TRUE(m.hasRemoteEventInFolder(500));
    // Id 0 does not count as a known event, even with the dropped entry still in the queue.
    EXPECT_FALSE(m.remoteEventAlreadyExist(0));
    EXPECT_TRUE(m.remoteEventAlreadyExist(2));
}

// filterEvents() removes events by the sync change they are tied to, removeRemoteEventInTask() by
// task. Three events that differ in just these points show what each call takes away.
TEST_F(EngineTest, FilterAndTaskRemoval)
{
    EventManager& m = make_manager();
    RemoteEventEntity change = event(0, E::SyncTypeChanged, 0, 0, 1);
    m.addPriorityRemoteEvent(change);
    RemoteEventEntity tied = event(0, E::AddDir, 5, 6, 1);
    // The link by which filterEvents({9}) finds this event; the list holds sync changes, not event
    // or task ids.
    tied.setRelatedSyncChange(9);
    m.addPriorityRemoteEvent(tied);
    m.addPriorityRemoteEvent(event(10, E::AddFile, 7, 8, 2));
    QList<unsigned long long> none;
    // Even with an empty list the sync-type change is removed, while the tied event stays because
    // its change is not named.
    m.filterEvents(none);
    EXPECT_EQ(m.remoteEvents().size(), 2); // the sync-type change went
    m.filterEvents({9});
    EXPECT_EQ(queued_ids(), std::vector<long long>{10});
    // No event belongs to task 3, so the call must leave the queue alone.
    m.removeRemoteEventInTask(3);
    EXPECT_EQ(queued_ids(), std::vector<long long>{10});
    m.removeRemoteEventInTask(2);
    EXPECT_TRUE(m.remoteEvents().isEmpty());
    // The id is forgotten together with the event, so the same event would not be taken for a
    // duplicate later.
    EXPECT_FALSE(m.remoteEventAlreadyExist(10));
}

// Calls made through the global service slots must reach the manager that was installed, and no
// other route is used to add the sync change, the folder or the counter event. Before installation
// the call only returns false.
TEST_F(EngineTest, SeamsReachTheCoordinator)
{
    EventManager& m = make_manager();
    EXPECT_FALSE(sync_events::addSyncChangeEvent(3)); // nothing installed yet
    // Hands over the address of the manager; uninstall() takes it out of the slots again before
    // the test ends.
    engine_services::install(&m);
    m.addPriorityRemoteEvent(event(10, E::AddFile, 7, 8, 2));
    EXPECT_TRUE(sync_events::addSyncChangeEvent(3));
    // Event 10 was queued earlier, so finding the change at the front shows that it goes ahead of
    // waiting events. The folder creation below joins at the end.
    EXPECT_EQ(m.remoteEvents().first()->getEventType(), E::SyncTypeChanged);
    EXPECT_TRUE(sync_events::addRemoteFolderCreationEvent(3, 44, 45, RemoteEventEntity::FromSyncChange, 12));
    EXPECT_EQ(m.remoteEvents().last()->toString().substr(0, 5), "id=s-");
    sync_events::addCounterEvent(3, "/t/a.txt", cache_engine_service::addition);
    ASSERT_EQ(m.counterEvents().size(), 1);
    EXPECT_EQ(m.counterEvents().first()->getSrcType(), LocalEventEntity::Counter);
    // Task, path and kind have to match those of the added counter event. It was added through one
    // service and is removed through another, so both must work on the same queue.
    cache_engine_service_slot().get()->remove_counter_event(3, "/t/a.txt", cache_engine_service::addition);
    EXPECT_TRUE(m.counterEvents().isEmpty());
    // 12 is the change given with the folder creation. The waiting sync-type change goes in the
    // same call, which leaves only event 10.
    sync_events::filterEvents({12});
    EXPECT_EQ(queued_ids(), std::vector<long long>{10});
    engineservices_slot().get()->removeRemoteEventInTask(2);
    EXPECT_TRUE(m.remoteEvents().isEmpty());
    engine_services::uninstall();
    EXPECT_EQ(cache_engine_service_slot().get(), nullptr);
}

// An event marked as hidden still takes its place in the queue; the hidden count only records it
// in addition.
TEST_F(EngineTest, AHiddenPriorityEventThroughTheSeamRaisesTheHiddenCount)
{
    EventManager& m = make_manager();
    engine_services::install(&m);
    // The later checks are relative to this value, so the test does not depend on the count
    // starting at zero.
    const int before = m.getHiddenEvent();
    RemoteEventEntity shown = event(10, E::AddFile, 7, 8, 2);
    cache_engine_service_slot().get()->add_priority_remote_event(shown);
    EXPECT_EQ(m.getHiddenEvent(), before);
    RemoteEventEntity hidden = event(11, E::AddFile, 9, 8, 2);
    hidden.setHideEvent(true);
    cache_engine_service_slot().get()->add_priority_remote_event(hidden);
    EXPECT_EQ(m.getHiddenEvent(), before + 1);
    EXPECT_EQ(m.remoteEvents().size(), 2);
    // Gives back the one hidden event added above, while the manager is still installed.
    m.removeHiddenEvent(1);
    engine_services::uninstall();
}

} // namespace

} // namespace RUVED_UNITY_ID
