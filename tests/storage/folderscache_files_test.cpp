/*
 * Runs the folder cache's file functions and its bulk deletions against a real SQLite file. The
 * shared set-up saves one small folder tree for task 1 on both sides, because a file row is
 * refused unless its parent folder is stored. Tests then build files in memory, pass them on with
 * a task id and a flag that picks the side (true for the Local tables, false for the Remote ones),
 * and check the result through the cache's own readers and through raw SQL on the same connection.
 * The last test adds a second thread and a lock on the database file.
 */
#include "tests/storage/folderscache_fixture.h"
#include "tests/support/dblog_watch.h"
#include "tests/support/foreign_lock.h"

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {
constexpr auto Tx = folderscachedb::Transaction;
}

// The stored tree is root (-1) with Docs (10) inside it and Deep (11) inside Docs. It holds no
// files, so counts of file rows start at 0. Calling file() with docs() as parent changes only the
// tree in memory; a row appears when add_file saves it.
class FileRows : public FoldersCacheTest
{
protected:
    void SetUp() override
    {
        // The base set-up opens db_, which the saves below need.
        FoldersCacheTest::SetUp();
        root_.reset(folder(-1, "", nullptr, FolderInfoCustom::Full));
        FolderInfoCustom* docs = folder(10, "Docs", root_.get());
        folder(11, "Deep", docs);
        ASSERT_TRUE(folderscachedb::add_folder(root_.get(), 1, true, db_, Tx));
        ASSERT_TRUE(folderscachedb::add_folder(root_.get(), 1, false, db_, Tx));
    }

    // Docs is the only folder directly under the root, so index 0 is enough.
    FolderInfoCustom* docs() { return root_->folders[0]; }
    std::unique_ptr<FolderInfoCustom> root_;
};

TEST_F(FileRows, SchemaHasEveryTableAndIndexAndIsNotCreatedTwice)
{
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('LocalFolders', "
                     "'RemoteFolders', 'FolderRights', 'Changes', 'LocalFiles', 'RemoteFiles')"),
              6);
    // In LIKE an underscore matches any one character, so this pattern also accepts names with
    // another character in those places.
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE type='index' AND name LIKE '%_taskid_idx'"),
              8);
    const long long rows = scalar("SELECT count(*) FROM LocalFolders");
    // A second call on the existing file reports false and leaves the stored rows as they were,
    // even with db_ still open on it.
    EXPECT_FALSE(folderscachedb::init_folders_cache_db(path_));
    EXPECT_EQ(scalar("SELECT count(*) FROM LocalFolders"), rows);
}

TEST_F(FileRows, AddFileNeedsItsParentAndRespectsReplace)
{
    std::unique_ptr<FileInfoCustom> orphan(file(5, "o.txt", nullptr));
    // No folder 999 is stored, so the parent check fails. A parent id of 0 and a null file are
    // refused as well, and none of the three attempts leaves a row behind.
    orphan->parent_id = 999;
    EXPECT_FALSE(folderscachedb::add_file(orphan.get(), 1, true, db_, false));
    orphan->parent_id = 0;
    EXPECT_FALSE(folderscachedb::add_file(orphan.get(), 1, true, db_, false));
    EXPECT_FALSE(folderscachedb::add_file(nullptr, 1, true, db_, false));
    EXPECT_EQ(scalar("SELECT count(*) FROM LocalFiles"), 0);

    // The two clock readings enclose the building and first save of the file, which gives the
    // bounds for the creation time read back below.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    FileInfoCustom* f = file(5, "a.txt", docs(), "g5", 42);
    ASSERT_TRUE(folderscachedb::add_file(f, 1, true, db_, false));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    // The id is unchanged, so this save meets the stored row. Without replace it returns false and
    // the old name stays; with replace the new name is written.
    f->name = "b.txt";
    EXPECT_FALSE(folderscachedb::add_file(f, 1, true, db_, false));
    EXPECT_EQ(text_of("SELECT name FROM LocalFiles WHERE id=5"), "a.txt");
    EXPECT_TRUE(folderscachedb::add_file(f, 1, true, db_, true));
    EXPECT_EQ(text_of("SELECT name FROM LocalFiles WHERE id=5"), "b.txt");

    std::unique_ptr<FileInfoCustom> read(folderscachedb::get_file(5, 1, true, db_));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->guid.toStdString(), "g5");
    EXPECT_EQ(read->size, 42u);
    EXPECT_EQ(read->parent_id, 10);
    EXPECT_GE(read->creation.toMSecsSinceEpoch(), before);
    // The replacing save ran after the second clock reading, so the upper bound leaves one second
    // of slack.
    EXPECT_LE(read->creation.toMSecsSinceEpoch(), after + 1000);
    EXPECT_EQ(folderscachedb::get_file(0, 1, true, db_), nullptr);
    // File 5 belongs to task 1, so asking for it under task 2 gives null, just as id 0 does.
    EXPECT_EQ(folderscachedb::get_file(5, 2, true, db_), nullptr);
}

TEST_F(FileRows, ModifyFile)
{
    FileInfoCustom* f = file(5, "a.txt", docs(), "g5");
    // Absent: true, nothing written.
    EXPECT_TRUE(folderscachedb::modify_file(f, 1, true, db_));
    EXPECT_EQ(scalar("SELECT count(*) FROM LocalFiles"), 0);
    EXPECT_FALSE(folderscachedb::modify_file(nullptr, 1, true, db_));
    // Task 0 is refused here, unlike an absent row, which counts as success.
    EXPECT_FALSE(folderscachedb::modify_file(f, 0, true, db_));

    ASSERT_TRUE(folderscachedb::add_file(f, 1, true, db_, false));
    // An empty GUID in memory does not erase the stored one: after this update the row has size 77
    // but still "g5". Only a GUID with text, such as "g6" below, replaces it.
    f->guid.clear();
    f->size = 77;
    EXPECT_TRUE(folderscachedb::modify_file(f, 1, true, db_));
    EXPECT_EQ(text_of("SELECT guid FROM LocalFiles WHERE id=5"), "g5");
    EXPECT_EQ(scalar("SELECT size FROM LocalFiles WHERE id=5"), 77);
    f->guid = "g6";
    EXPECT_TRUE(folderscachedb::modify_file(f, 1, true, db_));
    EXPECT_EQ(text_of("SELECT guid FROM LocalFiles WHERE id=5"), "g6");

    // Same name in the same folder under a new id takes over the row.
    f->id = 6;
    EXPECT_TRUE(folderscachedb::modify_file(f, 1, true, db_));
    EXPECT_EQ(scalar("SELECT count(*) FROM LocalFiles"), 1);
    EXPECT_EQ(scalar("SELECT id FROM LocalFiles WHERE name='a.txt'"), 6);

    // A new id already held by another row: the update collides, the rows
    // are replaced by the file.
    FileInfoCustom* g = file(7, "g.txt", docs(), "g7");
    ASSERT_TRUE(folderscachedb::add_file(g, 1, true, db_, false));
    // Before the call the table holds 6:a.txt and 7:g.txt. The file is now 7:a.txt, so it matches
    // one row by name and the other by id, and only 7:a.txt remains.
    f->id = 7;
    EXPECT_TRUE(folderscachedb::modify_file(f, 1, true, db_));
    EXPECT_EQ(scalar("SELECT count(*) FROM LocalFiles"), 1);
    EXPECT_EQ(text_of("SELECT name FROM LocalFiles WHERE id=7"), "a.txt");
}

TEST_F(FileRows, LookupsAndDeletes)
{
    // Both files go to the remote side only, and the second has no GUID, which makes it the one
    // row the searches for a missing GUID can find.
    FileInfoCustom* a = file(5, "a.txt", docs(), "g5");
    FileInfoCustom* b = file(6, "b.txt", docs(), "");
    ASSERT_TRUE(folderscachedb::add_file(a, 1, false, db_, false));
    ASSERT_TRUE(folderscachedb::add_file(b, 1, false, db_, false));

    EXPECT_EQ(folderscachedb::getFileParentId(5, 1, false, db_), 10);
    // An unknown file or the wrong task gives parent id 0, not an error.
    EXPECT_EQ(folderscachedb::getFileParentId(5, 2, false, db_), 0);
    EXPECT_EQ(folderscachedb::getFileGuid(5, 1, false, db_).toStdString(), "g5");
    EXPECT_TRUE(folderscachedb::getFileGuid(9, 1, false, db_).isEmpty());
    QList<long long> ids;
    EXPECT_TRUE(folderscachedb::getFileIds(1, 10, ids, false, db_));
    EXPECT_EQ(ids, (QList<long long>{5, 6}));
    EXPECT_TRUE(folderscachedb::fileExists(1, 5, false, db_));
    EXPECT_FALSE(folderscachedb::fileExists(2, 5, false, db_));
    // Only the remote row exists.
    EXPECT_EQ(folderscachedb::getTaskIdFromFileId(5, db_), 0);

    long long without = 0;
    EXPECT_TRUE(folderscachedb::getFileWithoutGuid(without, db_));
    EXPECT_EQ(without, 6);
    // The same row, asked for by its task, for another task, or for any task.
    int rowTask = 0;
    // The first argument restricts the search to a task, and 0 lifts that restriction. The task of
    // the row found comes back in rowTask.
    EXPECT_TRUE(folderscachedb::getFileWithoutGuid(1, without, rowTask, db_));
    EXPECT_EQ(rowTask, 1);
    EXPECT_FALSE(folderscachedb::getFileWithoutGuid(2, without, rowTask, db_));
    // Reset so that the 1 expected below must have been written by the next call and not left over
    // from the earlier one.
    rowTask = 0;
    EXPECT_TRUE(folderscachedb::getFileWithoutGuid(0, without, rowTask, db_));
    EXPECT_EQ(without, 6);
    EXPECT_EQ(rowTask, 1);
    // This call names neither a task nor a side. Once file 6 has its GUID, both forms of the
    // search come up empty.
    EXPECT_TRUE(folderscachedb::setFileGuid(6, "g6", db_));
    EXPECT_FALSE(folderscachedb::getFileWithoutGuid(without, db_));
    EXPECT_FALSE(folderscachedb::getFileWithoutGuid(0, without, rowTask, db_));

    // The caller owns the vector and also each file in it: the unique_ptr frees the vector alone,
    // so the loop below deletes the elements.
    std::unique_ptr<std::vector<FileInfoCustom*>> files(
        folderscachedb::get_files_in_folder(10, 1, false, db_));
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->size(), 2u);
    for (FileInfoCustom* f : *files) {
        delete f;
    }
    // Folder id 0 gives a null pointer, not an empty vector, so callers must check before using
    // the result.
    EXPECT_EQ(folderscachedb::get_files_in_folder(0, 1, false, db_), nullptr);

    // Deleting an absent file succeeds, while id 0 is rejected. Of files 5 and 6 only 6 is left at
    // the end.
    EXPECT_TRUE(folderscachedb::delete_file(99, 1, false, db_));
    EXPECT_FALSE(folderscachedb::delete_file(0, 1, false, db_));
    EXPECT_TRUE(folderscachedb::delete_file(5, 1, false, db_));
    EXPECT_EQ(scalar("SELECT count(*) FROM RemoteFiles"), 1);
}

TEST_F(FileRows, PathWalkStartsAtTheTaskRootAndComparesWholePaths)
{
    // Two files share one name at different depths, so a lookup by name alone could not tell them
    // apart; only the folders in the path do.
    FileInfoCustom* top = file(5, "x.txt", docs());
    FileInfoCustom* deep = file(6, "x.txt", docs()->folders[0]);
    ASSERT_TRUE(folderscachedb::add_file(top, 1, true, db_, false));
    ASSERT_TRUE(folderscachedb::add_file(deep, 1, true, db_, false));

    EXPECT_TRUE(folderscachedb::fileExists(QString("Docs/x.txt"), 1, true, db_));
    EXPECT_TRUE(folderscachedb::fileExists(QString("Docs/Deep/x.txt"), 1, true, db_));
    // Not a suffix match: "Deep/x.txt" is not a path from the root.
    EXPECT_FALSE(folderscachedb::fileExists(QString("Deep/x.txt"), 1, true, db_));
    // The comparison is case-sensitive, so "docs" does not find "Docs". A path is also bound to
    // its task, and an empty path matches no file.
    EXPECT_FALSE(folderscachedb::fileExists(QString("docs/x.txt"), 1, true, db_));
    EXPECT_FALSE(folderscachedb::fileExists(QString("Docs/x.txt"), 2, true, db_));
    EXPECT_FALSE(folderscachedb::fileExists(QString(""), 1, true, db_));
    std::unique_ptr<FileInfoCustom> found(folderscachedb::getFile("Docs/Deep/x.txt", 1, true, db_));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id, 6);
    EXPECT_EQ(found->parent_id, 11);
}

TEST_F(FileRows, RemoveFilesCountsAndCopesWithLongLists)
{
    // Starts at -1 so that the 0 expected for an empty list shows that the call sets the counter
    // even with nothing to do.
    int deleted = -1;
    EXPECT_TRUE(folderscachedb::removeFiles({}, true, &deleted, db_));
    EXPECT_EQ(deleted, 0);

    QList<long long> ids;
    for (long long id = 1; id <= 1500; ++id) {
        FileInfoCustom* f = file(id, "f" + std::to_string(id), docs());
        ASSERT_TRUE(folderscachedb::add_file(f, 1, true, db_, false));
        if (id % 2 == 0) {
            ids.append(id);
        }
    }
    // The list now has 751 ids: the 750 even ones up to 1500 and this one. The counter reports
    // rows removed, not ids passed, so it must be 750, and the 750 odd ids stay.
    ids.append(999999); // absent
    EXPECT_TRUE(folderscachedb::removeFiles(ids, true, &deleted, db_));
    EXPECT_EQ(deleted, 750);
    EXPECT_EQ(scalar("SELECT count(*) FROM LocalFiles"), 750);
}

TEST_F(FileRows, DeletingAFolderTakesItsFilesAndSyncType)
{
    ASSERT_TRUE(folderscachedb::add_file(file(5, "a.txt", docs()), 1, false, db_, false));
    // The sync type is kept in FolderRights, apart from the folder row, so deleting the folder has
    // to clear that table as well as the file rows.
    ASSERT_TRUE(folderscachedb::setFolderSyncType(1, 10, FolderInfoCustom::Partial, db_));
    ASSERT_EQ(scalar("SELECT count(*) FROM FolderRights WHERE folder_id=10"), 1);
    ASSERT_TRUE(folderscachedb::delete_folder(10, 1, false, db_));
    EXPECT_EQ(scalar("SELECT count(*) FROM RemoteFiles"), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM FolderRights WHERE folder_id=10"), 0);
}

TEST_F(FileRows, WholeCacheAndTaskDeletions)
{
    // Task 2 also uses ids -1 and 10. Folder ids may repeat between tasks, so a deletion for task
    // 1 must select by task and leave these two rows per side alone.
    std::unique_ptr<FolderInfoCustom> other(folder(-1, "", nullptr, FolderInfoCustom::Full));
    folder(10, "Docs", other.get());
    ASSERT_TRUE(folderscachedb::add_folder(other.get(), 2, true, db_, Tx));
    ASSERT_TRUE(folderscachedb::add_folder(other.get(), 2, false, db_, Tx));
    ASSERT_TRUE(folderscachedb::add_file(file(5, "a.txt", docs()), 1, true, db_, false));
    ASSERT_NE(folderscachedb::addSyncChange(1, 10, -1, SyncChange::AddSelf, db_), 0u);

    EXPECT_TRUE(folderscachedb::delete_caches_of_task(1, db_));
    for (const char* table : {"LocalFolders", "RemoteFolders", "LocalFiles", "RemoteFiles"}) {
        EXPECT_EQ(scalar(std::string("SELECT count(*) FROM ") + table + " WHERE task_id=1"), 0) << table;
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM LocalFolders WHERE task_id=2"), 2);
    // The queued change belongs to task 1 yet outlives both the removal of that task's caches and
    // the removal of all files and folders.
    EXPECT_EQ(scalar("SELECT count(*) FROM Changes"), 1);

    EXPECT_TRUE(folderscachedb::delete_all_files_and_folders(db_));
    EXPECT_EQ(scalar("SELECT count(*) FROM LocalFolders") + scalar("SELECT count(*) FROM RemoteFolders") +
                  scalar("SELECT count(*) FROM FolderRights"),
              0);
    EXPECT_EQ(scalar("SELECT count(*) FROM Changes"), 1);
}

TEST_F(FileRows, WholeCacheDeletionsWaitOutAForeignLockAndLogTheWait)
{
    struct Case
    {
        const char* name;
        std::function<bool()> deletion;
    };
    const Case cases[] = {
        {"all", [this] { return folderscachedb::delete_all_files_and_folders(db_); }},
        {"task", [this] { return folderscachedb::delete_caches_of_task(1, db_); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case uses the rows from the set-up and empties the table, so the second case
        // has to save the tree again to have something to delete. The 3 rows are root, Docs and
        // Deep.
        if (scalar("SELECT count(*) FROM LocalFolders WHERE task_id=1") == 0) {
            ASSERT_TRUE(folderscachedb::add_folder(root_.get(), 1, true, db_, Tx));
        }
        ASSERT_EQ(scalar("SELECT count(*) FROM LocalFolders WHERE task_id=1"), 3);
        // Created before the lock and the thread so that the waiting message cannot be logged
        // before anyone watches for it.
        ruvedtest::DbLogWatch watch;
        ruvedtest::ForeignLock lock(path_, "BEGIN EXCLUSIVE");
        std::atomic<bool> result{false};
        // The deletion blocks while the lock is held, so it needs its own thread; this one must
        // stay free to release the lock. Until the join, only the deleter uses db_.
        std::thread deleter([&] { result = c.deletion(); });
        // The deletion is seen waiting before the lock goes away.
        ASSERT_TRUE(watch.wait_for("Base de données verrouillée"));
        // Must come before the join, which would otherwise wait for a deletion that is itself
        // waiting for this lock.
        lock.release();
        deleter.join();
        EXPECT_TRUE(result);
        EXPECT_TRUE(watch.contains("Fin de l'attente du verrou"));
        EXPECT_EQ(scalar("SELECT count(*) FROM LocalFolders WHERE task_id=1"), 0);
    }
}

} // namespace RUVED_UNITY_ID
