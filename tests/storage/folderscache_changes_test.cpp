/*
 * Exercises the queue of folder changes kept in the Changes table, and the sync type kept with
 * each folder, through folderscachedb calls on the fixture's own connection. A change's event
 * count drives the queue: NULL means pending, a positive number running, zero or less finished.
 * The tests add or replace changes, move their counts up and down, then look at the result both
 * through the API and with plain SQL, since the API gives -1 for a NULL count as well as for a
 * stored -1. A recording engine shows which tasks were posted when a countdown ended.
 */
#include "tests/storage/folderscache_fixture.h"
#include "tests/support/recording_engine.h"

#include <functional>

namespace RUVED_UNITY_ID {

namespace {

using SyncTypes = QFlags<FolderInfoCustom::SyncType>;

// The default count of -1 stands for "no count yet": it is stored as NULL and read back as
// Pending.
SyncChange change(long long target, long long parent, SyncChange::Type type, int count = -1)
{
    SyncChange c(target, parent, QFlags<SyncChange::Type>(type));
    c.setEventCount(count);
    return c;
}

} // namespace

// Each test gets a new fixture object, so the engine's list of posted tasks belongs to that test
// alone.
class SyncChanges : public FoldersCacheTest
{
protected:
    QList<SyncChange> stored(int task)
    {
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // returning a list can't do.
        QList<SyncChange> out;
        EXPECT_TRUE(folderscachedb::getSyncChanges(task, out, db_));
        return out;
    }

    // Reads the column itself, as text: a NULL count comes back as "<null>" and can't be mistaken
    // for 0 or -1.
    std::string count_of(unsigned long long id)
    {
        return text_of("SELECT event_count FROM Changes WHERE id=" + std::to_string(id));
    }

    ruvedtest::ScopedEngine<> engine_;
};

TEST_F(SyncChanges, SetReplacesOnlyTheTasksOwnChanges)
{
    ASSERT_NE(folderscachedb::addSyncChange(1, 10, -1, SyncChange::AddSelf, db_), 0u);
    ASSERT_NE(folderscachedb::addSyncChange(2, 20, -1, SyncChange::AddSelf, db_), 0u);

    // An empty list succeeds but clears nothing: task 2 keeps its row, so the total stays 2.
    EXPECT_TRUE(folderscachedb::setSyncChanges(2, {}, db_));
    EXPECT_EQ(scalar("SELECT count(*) FROM Changes"), 2);

    // Task 2's old row for target 20 gives way to 21 and 22, while task 1's row stays. Unlike
    // addSyncChanges, this call keeps a positive count: 3 is stored and read back as Running.
    EXPECT_TRUE(folderscachedb::setSyncChanges(
        2, {change(21, 20, SyncChange::DelFiles, -1), change(22, 20, SyncChange::OnFiles, 3)}, db_));
    EXPECT_EQ(stored(1).size(), 1);
    const QList<SyncChange> two = stored(2);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0].getTargetId(), 21);
    EXPECT_EQ(two[0].getState(), SyncChange::Pending);
    EXPECT_EQ(two[1].getEventCount(), 3);
    EXPECT_EQ(two[1].getState(), SyncChange::Running);
}

TEST_F(SyncChanges, SetWithDuplicatesFailsAndKeepsPreviousRows)
{
    ASSERT_TRUE(folderscachedb::setSyncChanges(1, {change(10, -1, SyncChange::AddSelf)}, db_));
    // The second entry repeats the first, so the whole replacement fails. The row for target 10
    // must survive, which means removing old rows and inserting new ones succeed or fail together.
    EXPECT_FALSE(folderscachedb::setSyncChanges(
        1, {change(11, -1, SyncChange::AddFiles), change(11, -1, SyncChange::AddFiles)}, db_));
    const QList<SyncChange> one = stored(1);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].getTargetId(), 10);
    // Non-zero means autocommit is on again: the failed call left no transaction open on the
    // connection.
    EXPECT_NE(sqlite3_get_autocommit(db_), 0);
}

TEST_F(SyncChanges, AddChangesStoresNullOrZeroAndSkipsRepeats)
{
    // Adding nothing returns false, whereas setting an empty list returns true.
    EXPECT_FALSE(folderscachedb::addSyncChanges(1, {}, db_));
    EXPECT_TRUE(folderscachedb::addSyncChanges(1,
                                               {change(1, -1, SyncChange::AddSelf, -1),
                                                change(2, -1, SyncChange::AddSelf, 5),
                                                change(3, -1, SyncChange::AddSelf, 0)},
                                               db_));
    // Of the counts given, only 0 is stored as it is; both -1 and 5 become NULL, so a change added
    // with a positive count still starts as pending.
    EXPECT_EQ(text_of("SELECT event_count FROM Changes WHERE target_id=1"), "<null>");
    EXPECT_EQ(text_of("SELECT event_count FROM Changes WHERE target_id=2"), "<null>");
    EXPECT_EQ(text_of("SELECT event_count FROM Changes WHERE target_id=3"), "0");
    // A repeat of target, parent and type is skipped without an error, even with another count.
    // The list call still returns true, while the single add reports the repeat with id 0.
    EXPECT_TRUE(folderscachedb::addSyncChanges(1, {change(1, -1, SyncChange::AddSelf, 0)}, db_));
    EXPECT_EQ(scalar("SELECT count(*) FROM Changes"), 3);
    EXPECT_EQ(folderscachedb::addSyncChange(1, 1, -1, SyncChange::AddSelf, db_), 0u);
}

TEST_F(SyncChanges, CountDownPostsForTheTaskOfTheChange)
{
    const unsigned long long one = folderscachedb::addSyncChange(3, 10, -1, SyncChange::AddSelf, db_);
    const unsigned long long two = folderscachedb::addSyncChange(3, 11, -1, SyncChange::AddSelf, db_);
    const unsigned long long none = folderscachedb::addSyncChange(3, 12, -1, SyncChange::AddSelf, db_);
    ASSERT_TRUE(folderscachedb::setEventCount(one, 1, db_));
    ASSERT_TRUE(folderscachedb::setEventCount(two, 2, db_));

    // From 2 to 1: events remain, so nothing is posted even though posting is asked for.
    EXPECT_TRUE(folderscachedb::decrementEventCount(two, 1, true, db_));
    EXPECT_TRUE(engine_->sync_change_tasks().empty());
    EXPECT_EQ(count_of(two), "1");
    // A NULL count stays NULL when decremented, so it never reaches zero: the call succeeds and
    // posts nothing.
    EXPECT_TRUE(folderscachedb::decrementEventCount(none, 1, true, db_));
    EXPECT_TRUE(engine_->sync_change_tasks().empty());
    EXPECT_EQ(count_of(none), "<null>");
    // The count reaches zero here, but the false argument holds the post back. It is set to 1
    // again so that the same step can be repeated with posting on.
    EXPECT_TRUE(folderscachedb::decrementEventCount(one, 1, false, db_));
    EXPECT_TRUE(engine_->sync_change_tasks().empty());
    EXPECT_TRUE(folderscachedb::setEventCount(one, 1, db_));
    EXPECT_TRUE(folderscachedb::decrementEventCount(one, 1, true, db_));
    // What is posted is the task of the change, 3, and not the change's id.
    EXPECT_EQ(engine_->sync_change_tasks(), (std::vector<int>{3}));
    EXPECT_TRUE(folderscachedb::incrementEventCount(one, 4, db_));
    EXPECT_EQ(count_of(one), "4");
}

TEST_F(SyncChanges, ResetAndUnfinished)
{
    const unsigned long long a = folderscachedb::addSyncChange(1, 1, -1, SyncChange::AddSelf, db_);
    const unsigned long long b = folderscachedb::addSyncChange(1, 2, -1, SyncChange::AddSelf, db_);
    const unsigned long long c = folderscachedb::addSyncChange(1, 3, -1, SyncChange::AddSelf, db_);
    folderscachedb::setEventCount(a, 3, db_);
    folderscachedb::setEventCount(b, 0, db_);
    folderscachedb::setEventCount(c, -2, db_);
    // Only a NULL count is unfinished here: 3, 0 and -2 all give false, though 3 is still running.
    EXPECT_FALSE(folderscachedb::hasUnfinishedSyncChanges(db_));
    // Reset turns just the positive count back to NULL, so an interrupted change is pending again;
    // finished ones, 0 and -2, keep their counts.
    EXPECT_TRUE(folderscachedb::resetSyncChanges(db_));
    EXPECT_EQ(count_of(a), "<null>");
    EXPECT_EQ(count_of(b), "0");
    EXPECT_EQ(count_of(c), "-2");
    EXPECT_TRUE(folderscachedb::hasUnfinishedSyncChanges(db_));
}

TEST_F(SyncChanges, ParseGivesStateFromCount)
{
    struct Case
    {
        const char* count;
        SyncChange::State state;
        int event_count;
    };
    // NULL and a stored -1 both give an event count of -1, so only the state tells a pending
    // change from a finished one.
    const Case cases[] = {{"NULL", SyncChange::Pending, -1},
                          {"0", SyncChange::Finished, 0},
                          {"-1", SyncChange::Finished, -1},
                          {"4", SyncChange::Running, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        sqlite3_stmt* stmt = nullptr;
        // A SELECT of constants needs no row in the table, and so can supply any count. Type 1795
        // is 7 * 256 + 3, the 0x0703 expected below: the combined bits must come through whole.
        const std::string sql =
            std::string("SELECT 7 AS id, 8 AS target_id, 9 AS parent_id, 1795 AS type, ") + c.count +
            " AS event_count, 5 AS task_id";
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        const SyncChange parsed = folderscachedb::parseSyncChange(stmt);
        sqlite3_finalize(stmt);
        EXPECT_EQ(parsed.getId(), 7u);
        EXPECT_EQ(parsed.getTargetId(), 8);
        EXPECT_EQ(parsed.getParentId(), 9);
        EXPECT_EQ(static_cast<unsigned int>(parsed.getType()), 0x0703u);
        EXPECT_EQ(parsed.getState(), c.state);
        EXPECT_EQ(parsed.getEventCount(), c.event_count);
    }
}

TEST_F(SyncChanges, NextChangeWalksIdsAcrossTasks)
{
    const unsigned long long a = folderscachedb::addSyncChange(2, 1, -1, SyncChange::AddSelf, db_);
    const unsigned long long b = folderscachedb::addSyncChange(1, 2, -1, SyncChange::AddSelf, db_);
    SyncChange out;
    // Starting from 0 gives the lowest id, and each later call the next id above the one passed.
    // Order follows ids and not tasks: task 2's change comes before task 1's. Past the last id the
    // call returns false.
    ASSERT_TRUE(folderscachedb::getNextSyncChange(0, out, db_));
    EXPECT_EQ(out.getId(), a);
    ASSERT_TRUE(folderscachedb::getNextSyncChange(a, out, db_));
    EXPECT_EQ(out.getId(), b);
    EXPECT_FALSE(folderscachedb::getNextSyncChange(b, out, db_));

    // An empty list is a success that deletes nothing.
    EXPECT_TRUE(folderscachedb::deleteSyncChanges(QList<unsigned long long>{}, db_));
    EXPECT_EQ(scalar("SELECT count(*) FROM Changes"), 2);
    EXPECT_TRUE(folderscachedb::deleteSyncChanges(QList<unsigned long long>{a}, db_));
    EXPECT_TRUE(folderscachedb::deleteSyncChange(b, db_));
    EXPECT_EQ(scalar("SELECT count(*) FROM Changes"), 0);
}

TEST_F(SyncChanges, FolderSyncTypes)
{
    std::unique_ptr<FolderInfoCustom> root(folder(-1, "", nullptr));
    folder(10, "Ten", root.get());
    folder(11, "Eleven", root.get());
    ASSERT_TRUE(folderscachedb::add_folder(root.get(), 1, false, db_, folderscachedb::Transaction));
    ASSERT_TRUE(folderscachedb::add_folder(root.get(), 1, true, db_, folderscachedb::Transaction));

    EXPECT_EQ(folderscachedb::getFolderSyncType(1, 10, db_), SyncTypes(FolderInfoCustom::NoSync));
    EXPECT_FALSE(folderscachedb::setFolderSyncType(1, 99, FolderInfoCustom::Full, db_));
    // Setting replaces the flags and enabling adds to them: Partial with Files added equals Full.
    // Folder 11 had none, so enabling gives it Files alone.
    EXPECT_TRUE(folderscachedb::setFolderSyncType(1, 10, FolderInfoCustom::Partial, db_));
    EXPECT_TRUE(folderscachedb::enableFolderSyncType(1, 10, FolderInfoCustom::Files, db_));
    EXPECT_EQ(folderscachedb::getFolderSyncType(1, 10, db_), SyncTypes(FolderInfoCustom::Full));
    EXPECT_TRUE(folderscachedb::enableFolderSyncType(1, 11, FolderInfoCustom::Files, db_));
    EXPECT_EQ(folderscachedb::getFolderSyncType(1, 11, db_), SyncTypes(FolderInfoCustom::Files));
    EXPECT_FALSE(folderscachedb::enableFolderSyncType(1, 99, FolderInfoCustom::Files, db_));

    // Taking Folders and Files out of Full leaves Self.
    EXPECT_TRUE(folderscachedb::disableFolderSyncType(
        1, 10, FolderInfoCustom::Folders | FolderInfoCustom::Files, db_));
    EXPECT_EQ(folderscachedb::getFolderSyncType(1, 10, db_), SyncTypes(FolderInfoCustom::Self));
    // Disabling on a folder without a row succeeds, while setting or enabling there fails.
    EXPECT_TRUE(folderscachedb::disableFolderSyncType(1, 98, FolderInfoCustom::Files, db_));

    // The lookup by name is case-sensitive, and a name that isn't found answers NoSync, the same
    // as a folder with no flags set.
    EXPECT_EQ(folderscachedb::getFolderSyncType(1, QString("Ten"), db_), SyncTypes(FolderInfoCustom::Self));
    EXPECT_EQ(folderscachedb::getFolderSyncType(1, QString("ten"), db_), SyncTypes(FolderInfoCustom::NoSync));

    EXPECT_FALSE(
        folderscachedb::setFolderSyncType(1, QList<FolderInfoCustom*>{}, FolderInfoCustom::Full, db_));
    // The list borrows pointers owned by root, which must outlive it.
    QList<FolderInfoCustom*> both{root->folders[0], root->folders[1]};
    EXPECT_TRUE(folderscachedb::setFolderSyncType(1, both, FolderInfoCustom::PlaceHolder, db_));
    EXPECT_EQ(folderscachedb::getFolderSyncType(1, 11, db_), SyncTypes(FolderInfoCustom::PlaceHolder));
}

// A write that the database refuses must not be reported as done.
TEST_F(SyncChanges, RefusedWritesReportFailure)
{
    const unsigned long long id = folderscachedb::addSyncChange(1, 1, -1, SyncChange::AddSelf, db_);
    // With query_only on, SQLite refuses writes on this connection but still serves reads, so
    // every writer below meets a real database error.
    ASSERT_EQ(sqlite3_exec(db_, "PRAGMA query_only = ON", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::vector<std::pair<const char*, std::function<bool()>>> writers = {
        {"incrementEventCount", [&] { return folderscachedb::incrementEventCount(id, 1, db_); }},
        {"decrementEventCount", [&] { return folderscachedb::decrementEventCount(id, 1, true, db_); }},
        {"setEventCount", [&] { return folderscachedb::setEventCount(id, 2, db_); }},
        {"resetSyncChanges", [&] { return folderscachedb::resetSyncChanges(db_); }},
        {"deleteSyncChange", [&] { return folderscachedb::deleteSyncChange(id, db_); }},
        {"deleteSyncChanges",
         [&] { return folderscachedb::deleteSyncChanges(QList<unsigned long long>{id}, db_); }},
    };
    for (const auto& [name, write] : writers)
        EXPECT_FALSE(write()) << name;
    ASSERT_EQ(sqlite3_exec(db_, "PRAGMA query_only = OFF", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(scalar("SELECT count(*) FROM Changes"), 1);
    // The same id now works, which shows that the failures above came from the refusal and not
    // from a missing row.
    EXPECT_TRUE(folderscachedb::setEventCount(id, 2, db_));
    EXPECT_TRUE(folderscachedb::deleteSyncChange(id, db_));
    EXPECT_EQ(scalar("SELECT count(*) FROM Changes"), 0);
}

} // namespace RUVED_UNITY_ID
