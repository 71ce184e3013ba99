// Selective synchronisation on a real folderscache.db: records, their
// resolution, the sync-type switches and the folder badges.

#include "model/FolderInfoCustom.h"
#include "model/SyncChange.h"
#include "model/state_manager.h"
#include "storage/selectivesyncstore.h"
#include "tests/storage/cache_scenario_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/recording_engine.h"
#include "tests/support/recording_sync_engine.h"
#include "tests/support/tree_platform_double.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>

namespace RUVED_UNITY_ID {

using cachetest::file;
using cachetest::folder;
using SyncTypes = QFlags<FolderInfoCustom::SyncType>;

namespace {

// The expected texts below write this id out, as in "target:....10" and "tree:10:-1:0", so a new
// value here means new strings there.
constexpr long long docs_id = 10; // task 4: Ruved/docs, Full

// Captures standard output for its scope, released even when an assertion
// ends the test early.
class stdout_capture
{
public:
    // GoogleTest allows one standard output capture at a time, so two of these objects must not be
    // alive together.
    stdout_capture() { testing::internal::CaptureStdout(); }
    // Without a call of text() the capture is still open here; it has to be ended or the next
    // test's capture would fail. What was caught goes to standard error, so the trace of a test
    // that stopped early can still be read.
    ~stdout_capture()
    {
        if (!done_)
            std::cerr << testing::internal::GetCapturedStdout();
    }
    // Ends the capture and returns what was printed, so it is called once per object. Several
    // tests call it and drop the result, just to keep the trace out of the test output.
    std::string text()
    {
        // Set before the capture is ended, so that the destructor does not end it a second time.
        done_ = true;
        const std::string captured = testing::internal::GetCapturedStdout();
        if (::testing::Test::HasFailure())
            std::cerr << captured;
        return captured;
    }

private:
    bool done_ = false;
};

// Waits (bounded) until the predicate holds.
template <typename Pred> bool eventually(Pred pred)
{
    // 500 sleeps of 10 ms give the predicate about five seconds. A predicate that already holds
    // returns without any sleep.
    for (int i = 0; i < 500; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more look after the last sleep, for a predicate that came true during it.
    return pred();
}

// Runs each test on one task whose docs folder is Full in the database and in the caches. A test
// asks for a new type, which stores a record and announces it to the recording engine; the test
// then plays the executor with resolve_all and the engine with count_down. No event is really
// carried out, so a record moves on only when the test makes it.
class SelectiveSync : public cachetest::CacheScenario
{
protected:
    // The doubles go into their slots before the task starts. The type of docs is stored last,
    // after start_task.
    void SetUp() override
    {
        CacheScenario::SetUp();
        selectivesyncstore::install();
        engine = std::make_unique<ruvedtest::ScopedSyncEngine>();
        platform = std::make_shared<ruvedtest::TreePlatformDouble>();
        tree_platform_client_slot().install(platform);
        state_manager::get_instance()->register_task(task, base_);
        // The stored trees are walked from the platform's root id.
        local_.reset(folder(ROOT, "Ruved", nullptr));
        remote_.reset(folder(ROOT, "Ruved", nullptr));
        // Ruved/docs with three files and two sub-folders in both trees.
        for (FolderInfoCustom* root : {local_.get(), remote_.get()}) {
            // Both trees get the same ids, so docs is in sync at the start and each event seen
            // later comes from the type change alone.
            FolderInfoCustom* docs = folder(docs_id, "docs", root);
            file(11, "a.txt", docs);
            file(12, "b.txt", docs);
            file(13, "c.txt", docs);
            folder(14, "sub1", docs);
            folder(15, "sub2", docs);
        }
        start_task();
        set_type(task, docs_id, FolderInfoCustom::Full);
    }
    // Slots are emptied before the base class tears down its part, so that nothing installed for
    // this test is left for the next one. The state manager goes first, while the doubles are
    // still there.
    void TearDown() override
    {
        state_manager::dispose();
        tree_platform_client_slot().install(nullptr);
        selective_sync_store_slot().install(nullptr);
        folder_sync_type_reader_slot().install(nullptr);
        engine.reset();
        CacheScenario::TearDown();
    }

    static databasesynchronisation* db() { return databasesynchronisation::get_instance(); }
    // Writes the database only; the cached node keeps its type. The ASSERT ends this helper, not
    // the calling test, which goes on with the old type if the write fails.
    static void set_type(int t, long long id, SyncTypes type)
    {
        ASSERT_TRUE(db()->setFolderSyncType(t, id, type));
    }
    // Read as an int so that it compares directly with the enumerators, which a QFlags value would
    // not print readably.
    static int stored_type(int t, long long id) { return static_cast<int>(db()->getFolderSyncType(t, id)); }
    // Reads the rows afresh at each call. A record kept from an earlier call does not follow later
    // changes of state or count, so the tests call this again after each step.
    static QList<SyncChange> records(int t)
    {
        QList<SyncChange> out;
        db()->getSyncChanges(t, out);
        return out;
    }
    // What the event executor does for a sync-type-changed event.
    static void resolve_all(int t)
    {
        // The loop runs over a list read beforehand, so a resolve may delete or change rows
        // without disturbing it. A record that becomes finished during this pass is seen as
        // finished only by the next call.
        for (const SyncChange& change : records(t))
            change.resolve(t);
    }
    // The engine has processed one event of the record.
    static void count_down(const SyncChange& change)
    {
        // Only the id is used, so a record read before it started running will do.
        ASSERT_TRUE(db()->decrementEventCount(change.getId(), 1, true));
    }

    FileStatus::FileStatus badge(const std::string& relative)
    {
        FileStatus::FileStatus state = FileStatus::None;
        LockType::LockType lock = LockType::NoLock;
        state_manager::get_instance()->getState(task, at(relative), state, lock);
        return state;
    }
    // The platform's listing of docs: what the given builder puts in it.
    template <typename Fill> void list_docs(Fill fill)
    {
        // Lowers the stored type alone. A request starts from the stored type, so asking for Full
        // afterwards is a change from Partial to Full and has creations to list, although the
        // cached node still says Full.
        set_type(task, docs_id, FolderInfoCustom::Partial);
        auto listing = std::unique_ptr<FolderInfoCustom>(folder(docs_id, "docs", nullptr));
        // The content of an unreadable folder gives no events, so the listing must be readable for
        // its files and sub-folders to count.
        listing->can_read = true;
        fill(listing.get());
        platform->set_tree(docs_id, std::move(listing));
    }
    // The node of the remote tree. The result owns what it points to, so docs_node()->sync_type is
    // read within the one statement and no pointer from it may be kept.
    std::unique_ptr<FolderInfoCustom> docs_node()
    {
        return caches()->get_folder_info(task, at("docs"), true);
    }

    std::unique_ptr<ruvedtest::ScopedSyncEngine> engine;
    // Shared with the slot; the test keeps its own handle to set the listing or the failure and to
    // read the calls made.
    std::shared_ptr<ruvedtest::TreePlatformDouble> platform;
};

// ---- the transition table ------------------------------------------------

struct transition
{
    std::string name;
    // Sum of the type bits: 1 for the folder itself, 2 for Folders, 4 for Files. PlaceHolder is
    // thus 1, Partial 3 and Full 7.
    int old_type;
    int new_type;
    int bits; // 0: no record
    // Number of events the record waits for. With -1 they have not been counted yet and the stored
    // record is Pending; with 0 there is nothing to wait for and it is stored as Finished.
    int count;
};

class SyncTypeTransitions : public ::testing::TestWithParam<transition>
{
};

// Checks one cell of the table: the bits, the count, the ids and the printed line, or a refusal
// that leaves the list empty and prints "error".
TEST_P(SyncTypeTransitions, GiveTheirRecordAndTrace)
{
    const transition& t = GetParam();
    FolderInfoCustom docs;
    docs.id = 123;
    docs.parent_id = -1;
    docs.name = "docs";
    QList<SyncChange> out;

    stdout_capture out_capture;
    const bool made =
        SyncChange::createSyncChanges(out, &docs, SyncTypes(t.old_type), SyncTypes(t.new_type), 4);
    // Read before the first assertion, since the early return for a refused cell would otherwise
    // leave the trace unchecked.
    const std::string trace = out_capture.text();

    if (t.bits == 0) {
        EXPECT_FALSE(made);
        EXPECT_TRUE(out.isEmpty());
        EXPECT_EQ("error\n", trace);
        return;
    }
    ASSERT_TRUE(made);
    ASSERT_EQ(1, out.size());
    EXPECT_EQ(t.bits, static_cast<int>(out[0].getType()));
    EXPECT_EQ(t.count, out[0].getEventCount());
    EXPECT_EQ(123, out[0].getTargetId());
    EXPECT_EQ(-1, out[0].getParentId());
    // The expected line is built from the record's own text, so this checks the brackets and the
    // folder name. The text itself is pinned by the next test.
    EXPECT_EQ("[" + out[0].toString(true).toStdString() + "][docs]\n", trace);
}

// Full to Partial loses Files (7 to 3) and gives 0x4040: delete the files and switch Files off.
// PlaceHolder to Partial gains only Folders (1 to 3), so 0x0200 switches a bit on, queues nothing
// and has count 0. Equal types give no record, and neither do the pairs 23 to 0 and 7 to 2.
INSTANTIATE_TEST_SUITE_P(
    EveryCell, SyncTypeTransitions,
    ::testing::Values(
        transition{"FullToNoSync", 7, 0, 0x0010, -1}, transition{"FullToPlaceHolder", 7, 1, 0x6060, -1},
        transition{"FullToPartial", 7, 3, 0x4040, -1}, transition{"FullToFull", 7, 7, 0, 0},
        transition{"PartialToNoSync", 3, 0, 0x0010, -1}, transition{"PartialToPlaceHolder", 3, 1, 0x6060, -1},
        transition{"PartialToPartial", 3, 3, 0, 0}, transition{"PartialToFull", 3, 7, 0x060E, -1},
        transition{"PlaceHolderToNoSync", 1, 0, 0x0010, -1},
        transition{"PlaceHolderToPlaceHolder", 1, 1, 0, 0},
        transition{"PlaceHolderToPartial", 1, 3, 0x0200, 0},
        transition{"PlaceHolderToFull", 1, 7, 0x060E, -1}, transition{"NoSyncToNoSync", 0, 0, 0, 0},
        transition{"NoSyncToPlaceHolder", 0, 1, 0x0101, -1}, transition{"NoSyncToPartial", 0, 3, 0x0301, -1},
        transition{"NoSyncToFull", 0, 7, 0x070F, -1}, transition{"VirtualFullToNoSync", 23, 0, 0, 0},
        transition{"FullToFoldersOnly", 7, 2, 0, 0}),
    ruvedtest::CaseName());

// The short form holds the bits, the id and the target. The id is 0 because the record was never
// stored. The long form pads numbers with dots on the left, the id to four characters and the
// target to seven, and writes the parent -1 as ROOT.
TEST(SyncChangeTexts, NoSyncToFullRecordAndItsTexts)
{
    FolderInfoCustom docs;
    docs.id = 123;
    docs.parent_id = -1;
    QList<SyncChange> out;
    stdout_capture out_capture;
    SyncChange::createSyncChanges(out, &docs, FolderInfoCustom::NoSync, FolderInfoCustom::Full, 1);
    out_capture.text();
    ASSERT_EQ(1, out.size());
    EXPECT_EQ(0x070F, static_cast<int>(out[0].getType()));
    EXPECT_EQ("+SRDF=SDF|0|123", out[0].toString(false).toStdString());
    EXPECT_EQ("add:SRDF         on:SDF         id:...0 target:....123 parent:...ROOT",
              out[0].toString(true).toStdString());
}

// Target and parent are padded to six characters and the change to four. 12345 is longer than its
// field and is printed whole rather than cut. Lock has no sign of its own, so its number stands in
// the brackets.
TEST(SyncChangeTexts, EventTraceLines)
{
    stdout_capture out_capture;
    PRINT_EVENT(42, 7, 3, RemoteEventEntity::AddFile);
    PRINT_EVENT(42, 7, 3, RemoteEventEntity::Lock);
    PRINT_EVENT(8, 10, 12345, RemoteEventEntity::DelDir);
    EXPECT_EQ("\t+event [+F] target:....42 parent:.....7 change:...3\n"
              "\t+event [11] target:....42 parent:.....7 change:...3\n"
              "\t+event [-D] target:.....8 parent:....10 change:12345\n",
              out_capture.text());
}

// The unreadable folder 2 still gives its own AddDir; it is what lies below that gives nothing.
// Folder 3 is readable and holds file 4, yet neither appears, because the walk stops at 2. The top
// folder gets no event for itself.
TEST(SyncChangeEvents, UnreadableFolderGivesNoEventEvenWithReadableSubFolders)
{
    FolderInfoCustom top;
    top.id = 1;
    top.can_read = true;
    FolderInfoCustom* hidden = folder(2, "hidden", &top);
    hidden->can_read = false;
    FolderInfoCustom* inner = folder(3, "inner", hidden);
    inner->can_read = true;
    file(4, "x", inner);
    file(5, "y", &top);
    FolderInfoCustom* open = folder(6, "open", &top);
    open->can_read = true;
    file(7, "z", open);
    QList<QSharedPointer<RemoteEventEntity>> out;
    stdout_capture out_capture;
    // Task 4 and record 9 are stamped on each event, and the record's id is what later lets a
    // completed event be counted for it.
    generateEvents(4, &top, 9, out);
    out_capture.text();
    // Files before sub-folders; a folder's own event before its content;
    // nothing below the unreadable folder.
    std::vector<std::pair<int, long long>> got;
    for (const auto& e : out) {
        got.emplace_back(e->getEventType(), e->getTargetId());
        EXPECT_EQ(9u, e->getRelatedSyncChange());
        EXPECT_EQ(4, e->getTaskId());
        EXPECT_EQ(RemoteEventEntity::Options(RemoteEventEntity::FromSyncChange), e->getOptions());
    }
    // The order matters as much as the set: file 5 of the top folder comes before folders 2 and 6,
    // and folder 6 before its file 7, so a folder exists before anything is put into it.
    const std::vector<std::pair<int, long long>> want{{RemoteEventEntity::AddFile, 5},
                                                      {RemoteEventEntity::AddDir, 2},
                                                      {RemoteEventEntity::AddDir, 6},
                                                      {RemoteEventEntity::AddFile, 7}};
    EXPECT_EQ(want, got);
}

// ---- the record's lifecycle on the database ------------------------------

TEST_F(SelectiveSync, FullToPartialQueuesTheFileDeletionsAndTheCountDownFinishesIt)
{
    // A second recorder, told by the database when a count reaches zero. The fixture's engine
    // records the announcement of the request, so the two can be checked apart.
    ruvedtest::ScopedEngine<> storage_engine;
    stdout_capture out_capture;
    SyncChange::changeFoldersSyncType(QStringList{QString::fromStdString(at("docs"))},
                                      FolderInfoCustom::Partial, task);

    ASSERT_EQ(1, records(task).size());
    const SyncChange stored = records(task)[0];
    EXPECT_EQ(0x4040, static_cast<int>(stored.getType()));
    EXPECT_EQ(SyncChange::Pending, stored.getState());
    EXPECT_EQ(FolderInfoCustom::Partial, stored_type(task, docs_id)) << "the new type is stored at once";
    EXPECT_EQ(std::vector<int>{task}, (*engine)->sync_change_tasks());

    // The first resolve turns the Pending record into one deletion per file of docs and stores
    // their number as the count.
    resolve_all(task);
    const auto deletions = (*engine)->events_of_type(RemoteEventEntity::DelFile);
    ASSERT_EQ(3u, deletions.size());
    for (const auto& e : deletions) {
        EXPECT_EQ(task, e.task);
        EXPECT_EQ(docs_id, e.parent);
        EXPECT_EQ(stored.getId(), e.change);
        EXPECT_EQ(1, e.options);
    }
    EXPECT_TRUE((*engine)->events_of_type(RemoteEventEntity::DelDir).empty()) << "sub-folders stay";
    ASSERT_EQ(1, records(task).size());
    EXPECT_EQ(SyncChange::Running, records(task)[0].getState());
    EXPECT_EQ(3, records(task)[0].getEventCount());
    EXPECT_EQ(SyncTypes(FolderInfoCustom::Partial), docs_node()->sync_type)
        << "Files off in the caches at once";

    // The count goes from 3 to 2 to 1, and nothing is announced yet. Only the third step, to 0,
    // tells the engine that the task has a record to resolve.
    count_down(stored);
    count_down(stored);
    EXPECT_TRUE(storage_engine->sync_change_tasks().empty());
    count_down(stored);
    EXPECT_EQ(std::vector<int>{task}, storage_engine->sync_change_tasks())
        << "the count-down announces its task";
    // The second resolve finds the record Finished and deletes it.
    resolve_all(task);
    const std::string trace = out_capture.text();

    EXPECT_TRUE(records(task).isEmpty());
    EXPECT_EQ(FileStatus::Ok, badge("docs"));
    EXPECT_NE(std::string::npos, trace.find("DEL\n\t+event [-F] target:....11 parent:....10 change:...1\n"));
    EXPECT_NE(std::string::npos, trace.find("\tdisable [..F] target:....10\n"));
    EXPECT_NE(std::string::npos, trace.find("] Finished\n"));
}

// Removing docs as a whole takes a single DelDir on the folder itself, with no event for its
// files. The record does not wait for that event to be carried out: once it is queued, the same
// resolve deletes the record.
TEST_F(SelectiveSync, FullToNoSyncQueuesOneFolderDeletionAndIsDeletedByTheSameResolve)
{
    stdout_capture out_capture;
    SyncChange::changeFoldersSyncType(QStringList{QString::fromStdString(at("docs"))},
                                      FolderInfoCustom::NoSync, task);
    resolve_all(task);
    out_capture.text();

    const auto deletions = (*engine)->events_of_type(RemoteEventEntity::DelDir);
    ASSERT_EQ(1u, deletions.size());
    EXPECT_EQ(docs_id, deletions[0].target);
    EXPECT_EQ(ROOT, deletions[0].parent);
    EXPECT_TRUE(records(task).isEmpty());
    EXPECT_EQ(FileStatus::Error, badge("docs")) << "no Self bit left";
}

// This change only sets a bit, so the record has count 0 and is stored as Finished, without ever
// being Pending. One resolve switches Folders on in the caches and removes the record.
TEST_F(SelectiveSync, PlaceHolderToPartialIsStoredFinishedAndSwitchesFoldersOn)
{
    set_type(task, docs_id, FolderInfoCustom::PlaceHolder);
    // set_type changed the database alone. The cached node is brought down too, from 7 to 1, or
    // the check that the resolve switches Folders on would pass without it.
    caches()->disableFolderSyncType(task, docs_id, FolderInfoCustom::Folders | FolderInfoCustom::Files);
    stdout_capture out_capture;
    SyncChange::changeFoldersSyncType(QStringList{QString::fromStdString(at("docs"))},
                                      FolderInfoCustom::Partial, task);
    ASSERT_EQ(1, records(task).size());
    EXPECT_EQ(SyncChange::Finished, records(task)[0].getState());
    resolve_all(task);
    const std::string trace = out_capture.text();

    EXPECT_TRUE(records(task).isEmpty());
    EXPECT_TRUE(docs_node()->sync_type.testFlag(FolderInfoCustom::Folders));
    EXPECT_EQ(FolderInfoCustom::Partial, stored_type(task, docs_id));
    EXPECT_EQ(FileStatus::Ok, badge("docs"));
    EXPECT_NE(std::string::npos, trace.find("\tenable  [.D.] target:....10\n"));
    // Only the sync-type announcement: no creation or deletion event.
    EXPECT_EQ(1u, (*engine)->events().size());
}

// An empty listing gives a count of zero right in the resolve. No event will ever be completed for
// such a record, so nothing would announce it again; it has to finish here.
TEST_F(SelectiveSync, RecordWithoutDeleteBitsAndNothingToAddFinishesAtOnce)
{
    list_docs([](FolderInfoCustom*) {});
    stdout_capture out_capture;
    SyncChange::changeFoldersSyncType(QStringList{QString::fromStdString(at("docs"))}, FolderInfoCustom::Full,
                                      task);
    resolve_all(task);
    out_capture.text();

    EXPECT_TRUE(records(task).isEmpty()) << "no stall waiting for another change";
    EXPECT_EQ(FolderInfoCustom::Full, stored_type(task, docs_id));
    EXPECT_EQ(SyncTypes(FolderInfoCustom::Full), docs_node()->sync_type);
    // The listing is asked for once, for docs.
    EXPECT_EQ(std::vector<std::string>{"tree:10:-1:0"}, platform->calls());
}

// The file and the sub-folder of the listing give one event each, so the record stays with count 2
// until both are carried out.
TEST_F(SelectiveSync, PartialToFullQueuesTheCreationsOfTheListingAndWaitsForThem)
{
    list_docs([](FolderInfoCustom* listing) {
        file(11, "a.txt", listing);
        folder(14, "sub1", listing)->can_read = true;
    });
    stdout_capture out_capture;
    SyncChange::changeFoldersSyncType(QStringList{QString::fromStdString(at("docs"))}, FolderInfoCustom::Full,
                                      task);
    resolve_all(task);
    out_capture.text();

    // Creations are queued as shared events, while the announcement of the request is not, so this
    // filter leaves the creations alone.
    std::vector<ruvedtest::queued_event> shared;
    for (const auto& e : (*engine)->events())
        if (e.shared)
            shared.push_back(e);
    ASSERT_EQ(2u, shared.size());
    EXPECT_EQ(RemoteEventEntity::AddFile, shared[0].type);
    EXPECT_EQ(RemoteEventEntity::AddDir, shared[1].type);
    EXPECT_EQ(task, shared[0].task);
    ASSERT_EQ(1, records(task).size());
    EXPECT_EQ(2, records(task)[0].getEventCount());
}

struct listing_failure
{
    std::string name;
    int status;
    std::string line;
};

// SelectiveSync is already a test class, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class SelectiveSyncListingFailure : public SelectiveSync,
                                    public ::testing::WithParamInterface<listing_failure>
{
};

// When the listing fails, the content to create is unknown. The record must not count as finished,
// or the new type would stand without its files; it stays Pending and the reason is logged.
TEST_P(SelectiveSyncListingFailure, LogsAndLeavesTheRecordPending)
{
    set_type(task, docs_id, FolderInfoCustom::Partial);
    platform->set_tree_failure(GetParam().status);
    stdout_capture out_capture;
    SyncChange::changeFoldersSyncType(QStringList{QString::fromStdString(at("docs"))}, FolderInfoCustom::Full,
                                      task);
    resolve_all(task);
    out_capture.text();

    ASSERT_EQ(1, records(task).size());
    EXPECT_EQ(SyncChange::Pending, records(task)[0].getState());
    const std::string text = log_text();
    EXPECT_NE(std::string::npos, text.find("[DBG] Sync change ["));
    EXPECT_NE(std::string::npos, text.find("] " + GetParam().line)) << text;
}

// Statuses 1 and 2 have messages of their own; 11 stands for the failures that share the general
// one.
INSTANTIATE_TEST_SUITE_P(
    Statuses, SelectiveSyncListingFailure,
    ::testing::Values(listing_failure{"NotFound", 1, "error, target folder infos does not exist"},
                      listing_failure{"Forbidden", 2, "error, permission denied"},
                      listing_failure{"OtherFailure", 11, "error request for target folder infos failed"}),
    ruvedtest::CaseName());

// The first record is already running with three deletions queued when the second request arrives.
// Its row must go, and the engine must be told its id so that the deletions queued for it are
// dropped.
TEST_F(SelectiveSync, ASecondRequestForTheSameFolderSupersedesTheFirst)
{
    stdout_capture out_capture;
    const QStringList docs{QString::fromStdString(at("docs"))};
    SyncChange::changeFoldersSyncType(docs, FolderInfoCustom::Partial, task);
    const unsigned long long first = records(task)[0].getId();
    resolve_all(task);
    ASSERT_EQ(3u, (*engine)->events_of_type(RemoteEventEntity::DelFile).size());
    (*engine)->clear();

    SyncChange::changeFoldersSyncType(docs, FolderInfoCustom::NoSync, task);
    out_capture.text();

    // Waits instead of reading at once, so the test also holds when the announcement comes after
    // the request has returned.
    ASSERT_TRUE(eventually([&] { return !(*engine)->sync_change_tasks().empty(); }));
    EXPECT_EQ(std::vector<std::vector<unsigned long long>>{{first}}, (*engine)->filtered());
    EXPECT_EQ(std::vector<int>{task}, (*engine)->sync_change_tasks());
    ASSERT_EQ(1, records(task).size());
    EXPECT_NE(first, records(task)[0].getId());
    // The first request had already stored Partial, so this one is Partial to NoSync, which gives
    // the same bits as Full to NoSync.
    EXPECT_EQ(0x0010, static_cast<int>(records(task)[0].getType()));
}

// After a restart nobody will complete the events of a Running record, so reset makes it Pending
// and its events are queued again. A Finished record keeps its state but still needs a resolve to
// be deleted, so its task is announced too.
TEST_F(SelectiveSync, ResetSendsRunningRecordsBackAndAnnouncesEachTaskWithRecords)
{
    QList<SyncChange> running{SyncChange(docs_id, ROOT, SyncChange::Types(SyncChange::DelFiles))};
    // The state follows the count: 3 is stored as Running, and the 0 given to the other record as
    // Finished.
    running[0].setEventCount(3);
    ASSERT_TRUE(db()->setSyncChanges(task, running));
    QList<SyncChange> finished{SyncChange(77, 76, SyncChange::Types(SyncChange::OnFolders))};
    finished[0].setEventCount(0);
    ASSERT_TRUE(db()->setSyncChanges(9, finished));

    SyncChange::reset();

    EXPECT_EQ(SyncChange::Pending, records(task)[0].getState());
    EXPECT_EQ(SyncChange::Finished, records(9)[0].getState());
    EXPECT_EQ((std::vector<int>{task, 9}), (*engine)->sync_change_tasks());
}

// Both tasks have a record, but only the second one is resolved. Its deletion must carry its own
// task, and the first record must stay Pending.
TEST_F(SelectiveSync, TwoTasksKeepTheirOwnRecords)
{
    // A second task with its own folder and tree.
    const int other = 5;
    const std::string other_base = home_.root() + "/Other";
    std::filesystem::create_directories(other_base);
    auto other_local = std::unique_ptr<FolderInfoCustom>(folder(ROOT, "Other", nullptr));
    auto other_remote = std::unique_ptr<FolderInfoCustom>(folder(ROOT, "Other", nullptr));
    for (FolderInfoCustom* root : {other_local.get(), other_remote.get()}) {
        FolderInfoCustom* pics = folder(510, "pics", root);
        file(511, "p.jpg", pics);
    }
    // The trees are saved while this test still owns them; add_manager takes them over right
    // after, and the pointers here are empty from then on.
    ASSERT_TRUE(db()->add_folder(other_local.get(), other, true, true, false));
    ASSERT_TRUE(db()->add_folder(other_remote.get(), other, false, true, false));
    caches()->add_manager(other, other_base, std::move(other_local), std::move(other_remote));
    set_type(other, 510, FolderInfoCustom::Full);

    stdout_capture out_capture;
    SyncChange::changeFoldersSyncType(QStringList{QString::fromStdString(at("docs"))},
                                      FolderInfoCustom::Partial, task);
    SyncChange::changeFoldersSyncType(QStringList{QString::fromStdString(other_base + "/pics")},
                                      FolderInfoCustom::Partial, other);
    ASSERT_EQ(1, records(task).size());
    ASSERT_EQ(1, records(other).size());
    EXPECT_EQ((std::vector<int>{task, other}), (*engine)->sync_change_tasks());

    resolve_all(other);
    out_capture.text();
    const auto deletions = (*engine)->events_of_type(RemoteEventEntity::DelFile);
    ASSERT_EQ(1u, deletions.size());
    EXPECT_EQ(other, deletions[0].task);
    EXPECT_EQ(511, deletions[0].target);
    EXPECT_EQ(SyncChange::Pending, records(task)[0].getState()) << "the first task's record is untouched";
    EXPECT_EQ(SyncChange::Running, records(other)[0].getState());
}

// A folder named docs outside the task must not be taken for Ruved/docs. The second path begins
// with the task's own path as text but leaves it through "..", so comparing the beginnings of the
// paths is not enough to refuse it.
TEST_F(SelectiveSync, PathsOutsideTheTaskAreRefused)
{
    std::filesystem::create_directories(home_.root() + "/elsewhere/docs");
    stdout_capture out_capture;
    SyncChange::changeFoldersSyncType(QStringList{QString::fromStdString(home_.root() + "/elsewhere/docs"),
                                                  QString::fromStdString(base_ + "/../docs")},
                                      FolderInfoCustom::NoSync, task);
    out_capture.text();

    EXPECT_TRUE(records(task).isEmpty());
    EXPECT_TRUE((*engine)->events().empty());
    EXPECT_EQ(FolderInfoCustom::Full, stored_type(task, docs_id));
}

// The executor may resolve as soon as it is told: the rows are there by then.
class ResolvingEngine : public ruvedtest::RecordingSyncEngine
{
public:
    bool add_remote_event(const RemoteEventEntity& event, bool check) override
    {
        if (event.getEventType() == RemoteEventEntity::SyncTypeChanged) {
            QList<SyncChange> seen;
            databasesynchronisation::get_instance()->getSyncChanges(event.getTaskId(), seen);
            rows_when_told = seen.size();
        }
        return RecordingSyncEngine::add_remote_event(event, check);
    }
    // Stays -1 if no announcement comes, so a missing one fails the check for 1 just as an
    // announcement made too early would with 0.
    int rows_when_told = -1;
};

TEST_F(SelectiveSync, TheRecordsAreStoredBeforeTheyAreAnnounced)
{
    auto resolving = std::make_shared<ResolvingEngine>();
    // Replaces the fixture's engine in the slot through which a request is announced.
    cache_engine_service_slot().install(resolving);
    stdout_capture out_capture;
    SyncChange::changeFoldersSyncType(QStringList{QString::fromStdString(at("docs"))},
                                      FolderInfoCustom::Partial, task);
    out_capture.text();
    EXPECT_EQ(1, resolving->rows_when_told);
}

// An engine that carries out each event of a record as soon as it is queued.
class CompletingEngine : public ruvedtest::RecordingSyncEngine
{
public:
    bool add_remote_event(const RemoteEventEntity& event, bool check) override
    {
        // The event is counted only if the engine took it. A refused one will never be carried out
        // and must not be counted as done.
        const bool queued = RecordingSyncEngine::add_remote_event(event, check);
        if (queued)
            done(event);
        return queued;
    }
    void add_shared_remote_event(QSharedPointer<RemoteEventEntity> event) override
    {
        RecordingSyncEngine::add_shared_remote_event(event);
        done(*event);
    }

private:
    static void done(const RemoteEventEntity& event)
    {
        // The announcement is no work of a record, and an event with change 0 belongs to none;
        // counting either would bring a count to zero too early.
        if (event.getEventType() != RemoteEventEntity::SyncTypeChanged && event.getRelatedSyncChange() != 0)
            databasesynchronisation::get_instance()->decrementEventCount(event.getRelatedSyncChange(), 1,
                                                                         true);
    }
};

struct completed_at_once
{
    std::string name;
    // The type asked for; docs starts as Full, or as Partial when the listing is used.
    FolderInfoCustom::SyncType target;
    bool listing;     // the platform lists docs with a file and a sub-folder
    int refused_type; // 0: none
};

class SelectiveSyncCompletedAtOnce : public SelectiveSync,
                                     public ::testing::WithParamInterface<completed_at_once>
{
};

// With three file deletions done during the resolve, the record must end as Finished and not as
// Running with a count of 3 that nothing would ever lower. It is announced once, and the next
// resolve deletes it.
TEST_P(SelectiveSyncCompletedAtOnce, AnnouncesTheRecordAndTheNextResolveFinishesIt)
{
    const completed_at_once& c = GetParam();
    if (c.listing)
        list_docs([](FolderInfoCustom* listing) {
            file(11, "a.txt", listing);
            folder(14, "sub1", listing)->can_read = true;
        });
    auto completing = std::make_shared<CompletingEngine>();
    if (c.refused_type != 0)
        completing->refuse_type(c.refused_type);
    // One engine in both slots, so that it receives the announcements as well as the events of the
    // record.
    cache_engine_service_slot().install(completing);
    selective_sync_engine_slot().install(completing);
    ruvedtest::ScopedEngine<> storage_engine;
    stdout_capture out_capture;
    SyncChange::changeFoldersSyncType(QStringList{QString::fromStdString(at("docs"))}, c.target, task);
    // Drops the announcement of the request, so that the events found below come from the resolve.
    completing->clear();

    resolve_all(task);
    ASSERT_FALSE(completing->events().empty()) << "the record queued events";
    ASSERT_EQ(1, records(task).size());
    EXPECT_EQ(SyncChange::Finished, records(task)[0].getState()) << "every event done is counted";
    EXPECT_EQ(std::vector<int>{task}, storage_engine->sync_change_tasks())
        << "the last one done announces it";
    resolve_all(task);
    out_capture.text();
    EXPECT_TRUE(records(task).isEmpty());
}

// In the second case the engine refuses the deletions of the sub-folders. Only the accepted file
// deletions may count, or the record would wait for events that were never queued.
INSTANTIATE_TEST_SUITE_P(
    Records, SelectiveSyncCompletedAtOnce,
    ::testing::Values(completed_at_once{"FileDeletions", FolderInfoCustom::Partial, false, 0},
                      completed_at_once{"FileDeletionsWithFolderDeletionsRefused",
                                        FolderInfoCustom::PlaceHolder, false, RemoteEventEntity::DelDir},
                      completed_at_once{"ListedCreations", FolderInfoCustom::Full, true, 0}),
    ruvedtest::CaseName());

// The counterpart of the accepted folder deletion, where the same resolve deletes the record. Here
// no event was queued, so the record must survive, and as Pending, for a later resolve to try
// again.
TEST_F(SelectiveSync, ARefusedFolderDeletionLeavesTheRecordPendingForTheNextResolve)
{
    (*engine)->refuse_type(RemoteEventEntity::DelDir);
    stdout_capture out_capture;
    SyncChange::changeFoldersSyncType(QStringList{QString::fromStdString(at("docs"))},
                                      FolderInfoCustom::NoSync, task);
    resolve_all(task);
    out_capture.text();

    ASSERT_EQ(1, records(task).size());
    EXPECT_EQ(SyncChange::Pending, records(task)[0].getState()) << "not counted as running";
}

// Calls setSyncChanges directly, below changeFoldersSyncType. The old record is replaced and its
// id passed to the engine, the new type is stored and the task announced, but the cached node
// waits for a resolve.
TEST_F(SelectiveSync, SetSyncChangesReplacesTheTasksRecordsAndAppliesTheirBitsToTheDatabaseOnly)
{
    stdout_capture out_capture;
    SyncChange::changeFoldersSyncType(QStringList{QString::fromStdString(at("docs"))},
                                      FolderInfoCustom::Partial, task);
    const unsigned long long old_id = records(task)[0].getId();
    // The first request stored Partial; going back to Full makes the stored type match the change
    // built below.
    set_type(task, docs_id, FolderInfoCustom::Full);
    (*engine)->clear();

    QList<SyncChange> replacement;
    FolderInfoCustom docs;
    docs.id = docs_id;
    docs.parent_id = ROOT;
    // Only builds the record in the list; the database is untouched until setSyncChanges.
    SyncChange::createSyncChanges(replacement, &docs, FolderInfoCustom::Full, FolderInfoCustom::PlaceHolder,
                                  task);
    out_capture.text();
    EXPECT_TRUE(SyncChange::setSyncChanges(task, replacement));

    EXPECT_EQ(std::vector<std::vector<unsigned long long>>{{old_id}}, (*engine)->filtered());
    ASSERT_EQ(1, records(task).size());
    EXPECT_EQ(0x6060, static_cast<int>(records(task)[0].getType()));
    EXPECT_EQ(std::vector<int>{task}, (*engine)->sync_change_tasks());
    // 0x6060 switches Folders and Files off, which takes the stored type from 7 to 1.
    EXPECT_EQ(FolderInfoCustom::PlaceHolder, stored_type(task, docs_id));
    EXPECT_EQ(SyncTypes(FolderInfoCustom::Full), docs_node()->sync_type) << "the caches are not touched here";
}

// ---- folder badges --------------------------------------------------------

struct badge_case
{
    std::string name;
    int stored; // -1: nothing stored
    // Type passed to updateIcon; with 0 the stored type decides.
    int given;
    FileStatus::FileStatus badge;
    bool logged;
};

class FolderBadges : public SelectiveSync, public ::testing::WithParamInterface<badge_case>
{
};

// The log is checked both ways: the line must be there for an error badge and absent for the
// others.
TEST_P(FolderBadges, FollowTheSyncType)
{
    if (GetParam().stored >= 0)
        set_type(task, docs_id, SyncTypes(GetParam().stored));
    FolderInfoCustom::updateIcon(task, docs_id, SyncTypes(GetParam().given));
    EXPECT_EQ(GetParam().badge, badge("docs"));
    const std::string line = "erreur overlay : '" + at("docs") + "' sync type=";
    EXPECT_EQ(GetParam().logged, log_text().find(line) != std::string::npos);
}

// Given 7 with 0 stored is Ok, so a given type wins over the stored one. Given 0 falls back on the
// database: 3 stored is Ok, 0 stored is an error. Type 2 lacks the bit of the folder itself and is
// an error, even with Full stored.
INSTANTIATE_TEST_SUITE_P(
    Types, FolderBadges,
    ::testing::Values(badge_case{"FullIsOkWithoutReadingTheDatabase", 0, 7, FileStatus::Ok, false},
                      badge_case{"PlaceHolderIsOnline", 7, 1, FileStatus::Online, false},
                      badge_case{"FoldersOnlyIsAnError", 7, 2, FileStatus::Error, true},
                      badge_case{"StoredPartialIsOk", 3, 0, FileStatus::Ok, false},
                      badge_case{"NothingStoredIsAnError", 0, 0, FileStatus::Error, true}),
    ruvedtest::CaseName());

// Each switch changes one bit and leaves the others: taking Files off 7 gives 3, and putting it
// back gives 7. Unlike setSyncChanges, it reaches the database and the cached remote node in the
// same call.
TEST_F(SelectiveSync, SyncTypeSwitchesChangeTheDatabaseAndTheRemoteTree)
{
    FolderInfoCustom::disableFolderSyncType(task, docs_id, FolderInfoCustom::Files);
    EXPECT_EQ(FolderInfoCustom::Partial, stored_type(task, docs_id));
    EXPECT_EQ(SyncTypes(FolderInfoCustom::Partial),
              caches()->get_folder_info(task, at("docs"), true)->sync_type);
    FolderInfoCustom::enableFolderSyncType(task, docs_id, FolderInfoCustom::Files);
    EXPECT_EQ(FolderInfoCustom::Full, stored_type(task, docs_id));
    EXPECT_EQ(SyncTypes(FolderInfoCustom::Full),
              caches()->get_folder_info(task, at("docs"), true)->sync_type);
    EXPECT_FALSE(FolderInfoCustom::enableCustomIcon(false));
}

} // namespace

} // namespace RUVED_UNITY_ID
