/*
 * Runs the folderscachedb functions on small trees and checks the outcome through loads, path
 * lookups and direct SQL counts. Rows are kept apart by task number, and a bool argument chooses
 * between the Local and the Remote tables. The usual path is to build nodes with the fixture's
 * helpers, save them with add_folder, act on them, then read the tables back. A folder saved
 * without its root needs the root's row first, which is what save_root is for, because the parent
 * is a foreign key.
 */
#include "tests/storage/folderscache_fixture.h"
#include "tests/support/sqlite_helpers.h"

#include <functional>

namespace RUVED_UNITY_ID {

namespace {

using SyncTypes = QFlags<FolderInfoCustom::SyncType>;
// Every save here runs in a transaction; Replace or FollowSyncType is added where a test needs it.
// Without Replace, an id already stored for the task makes the save fail.
constexpr auto Tx = folderscachedb::Transaction;

} // namespace

class FolderTrees : public FoldersCacheTest
{
protected:
    // Counts the task's rows at every depth, the root included. The table name is pasted into the
    // SQL as it is, so pass a plain table name.
    long long count(const char* table, int task)
    {
        return scalar(std::string("SELECT count(*) FROM ") + table +
                      " WHERE task_id=" + std::to_string(task));
    }
};

// Flattens a loaded tree into "name(id,parent_id,type)[files]" in pre-order.
static std::string describe(const FolderInfoCustom* f)
{
    // A root prints with an empty name and parent_id 0, so under Full its text begins "(-1,0,7)[".
    std::string text = f->name + "(" + std::to_string(f->id) + "," + std::to_string(f->parent_id) + "," +
                       std::to_string(static_cast<int>(f->sync_type)) + ")[";
    for (const FileInfoCustom* file : f->files) {
        // EXPECT is used because ASSERT returns without a value and would not compile in a
        // function that returns a string.
        EXPECT_EQ(file->parent, f);
        text += file->name + ":" + file->guid.toStdString() + ";";
    }
    text += "]{";
    for (const FolderInfoCustom* child : f->folders) {
        EXPECT_EQ(child->parent, f);
        text += describe(child);
    }
    return text + "}";
}

TEST_F(FolderTrees, RoundTripUnderEachListingMode)
{
    struct Case
    {
        const char* name;
        SyncTypes root_type;
        // The type is the third number: 7 is Full, 3 Partial, 1 PlaceHolder and 0 NoSync. Under a
        // Partial root, A and B read back as 1, while A1 stays 0 because its parent A has no type
        // of its own to pass on.
        const char* expected;
    };
    // Children without a type of their own inherit from the parent: under Full
    // they record Full, under Partial PlaceHolder; one level only.
    const Case cases[] = {
        {"Full", FolderInfoCustom::Full,
         "(-1,0,7)[root.txt:g100;]{A(10,-1,7)[a.txt:g101;]{A1(11,10,0)[a1.txt:g102;]{A11(12,11,0)[]{}}}B(20,-"
         "1,7)[]{}}"},
        {"Partial", FolderInfoCustom::Partial,
         "(-1,0,3)[root.txt:g100;]{A(10,-1,1)[a.txt:g101;]{A1(11,10,0)[a1.txt:g102;]{A11(12,11,0)[]{}}}B(20,-"
         "1,1)[]{}}"},
        {"PlaceHolder", FolderInfoCustom::PlaceHolder,
         "(-1,0,1)[root.txt:g100;]{A(10,-1,0)[a.txt:g101;]{A1(11,10,0)[a1.txt:g102;]{A11(12,11,0)[]{}}}B(20,-"
         "1,0)[]{}}"},
    };
    // A task number per case keeps the three trees, which share their ids, from meeting in the
    // tables.
    int task = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FolderInfoCustom> saved = tree(c.root_type);
        // The inherited type is worked out for the stored row alone, so the check below still
        // finds NoSync on the node although the row of A holds another type.
        ASSERT_TRUE(folderscachedb::add_folder(saved.get(), task, false, db_, Tx | folderscachedb::Replace));
        // The in-memory nodes keep their own types.
        EXPECT_EQ(saved->folders[0]->sync_type, SyncTypes(FolderInfoCustom::NoSync));
        std::unique_ptr<FolderInfoCustom> loaded(folderscachedb::get_folder(-1, task, false, db_));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(describe(loaded.get()), c.expected);
        EXPECT_EQ(loaded->parent, nullptr);
        // The root's single file also has to bring back its size, hash and date, which describe()
        // leaves out.
        EXPECT_EQ(loaded->files[0]->size, 10u);
        EXPECT_EQ(loaded->files[0]->hash, "0123456789abcdef0123456789abcdef");
        EXPECT_EQ(loaded->files[0]->modification.get_string(), "2024-03-05 14:07:09");
        ++task;
    }
}

TEST_F(FolderTrees, FollowSyncTypeWritesWhatTheFolderSelects)
{
    struct Case
    {
        const char* name;
        SyncTypes a_type;
        long long folders; // rows of A's sub-tree (A itself included)
        long long files;   // file rows of A's sub-tree
    };
    // PlaceHolder stores the folder's own row, Partial adds the row of its sub-folder, and Full
    // adds its files as well. Under Full the one file is a.txt: a1.txt belongs to A1, which is
    // itself a PlaceHolder and so stores no files.
    const Case cases[] = {{"PlaceHolder", FolderInfoCustom::PlaceHolder, 1, 0},
                          {"Partial", FolderInfoCustom::Partial, 2, 0},
                          {"Full", FolderInfoCustom::Full, 2, 1}};
    int task = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A is saved on its own below, so the root row it refers to must already be there.
        save_root(task, false);
        std::unique_ptr<FolderInfoCustom> root(folder(-1, "", nullptr, FolderInfoCustom::Full));
        FolderInfoCustom* a = folder(10, "A", root.get(), c.a_type);
        FolderInfoCustom* a1 = folder(11, "A1", a, FolderInfoCustom::PlaceHolder);
        file(101, "a.txt", a);
        file(102, "a1.txt", a1);
        ASSERT_TRUE(folderscachedb::add_folder(a, task, false, db_, Tx | folderscachedb::FollowSyncType));
        // The 1 is the root row written by save_root.
        EXPECT_EQ(count("RemoteFolders", task), 1 + c.folders);
        EXPECT_EQ(count("RemoteFiles", task), c.files);
        ++task;
    }
}

TEST_F(FolderTrees, FailedTransactionLeavesNothingBehind)
{
    std::unique_ptr<FolderInfoCustom> first(folder(-1, "", nullptr, FolderInfoCustom::Full));
    folder(10, "A", first.get());
    ASSERT_TRUE(folderscachedb::add_folder(first.get(), 1, true, db_, Tx));

    // Second save without Replace: its second folder row (10) collides.
    std::unique_ptr<FolderInfoCustom> second(folder(-2, "", nullptr, FolderInfoCustom::Full));
    // Repeats the stored folder 10. Clearing parent and setting parent_id to -1 places it under
    // the first root, just like the row already there, so the id is what collides.
    FolderInfoCustom* dup = folder(10, "A", second.get());
    dup->parent = nullptr;
    dup->parent_id = -1;
    folder(30, "C", second.get());
    file(300, "c.txt", second.get());
    EXPECT_FALSE(folderscachedb::add_folder(second.get(), 1, true, db_, Tx));
    // The two rows are -1 and 10 from the first save.
    EXPECT_EQ(count("LocalFolders", 1), 2);
    // Row -2 goes in before the collision, so its absence shows that the rollback undid work
    // already done and did not merely stop the save.
    EXPECT_EQ(scalar("SELECT count(*) FROM LocalFolders WHERE id=-2 OR id=30"), 0);
    EXPECT_EQ(count("LocalFiles", 1), 0);
    // The connection is usable afterwards (no transaction left open).
    EXPECT_TRUE(sqlite3_get_autocommit(db_) != 0);
}

TEST_F(FolderTrees, SavesKeepTheirJournalOnDisk)
{
    // A journal kept in memory would leave a corrupt file behind a crash in
    // the middle of a large save.
    std::unique_ptr<FolderInfoCustom> root(folder(-1, "", nullptr, FolderInfoCustom::Full));
    folder(10, "A", root.get());
    ASSERT_TRUE(folderscachedb::add_folder(root.get(), 1, true, db_, Tx));
    // "delete" is SQLite's default mode, in which the rollback journal is a file that is removed
    // at commit. The deletion further down is checked separately because it is a write of its own.
    EXPECT_EQ(ruvedtest::journal_mode(db_), "delete");
    ASSERT_TRUE(folderscachedb::delete_folder(10, 1, true, db_));
    EXPECT_EQ(ruvedtest::journal_mode(db_), "delete");
}

TEST_F(FolderTrees, RowsOfSpecialShape)
{
    // id 0 is not written but its children are; a parent of 0 becomes NULL.
    std::unique_ptr<FolderInfoCustom> unsaved(folder(0, "nobody", nullptr));
    FolderInfoCustom* top = folder(-1, "", nullptr, FolderInfoCustom::Full);
    unsaved->folders.push_back(top);      // owned by unsaved, not linked
    file(7, "orphan.txt", unsaved.get()); // parent 0: refused by the foreign key
    // One refused file fails the whole save, so the root row must be gone too.
    EXPECT_FALSE(folderscachedb::add_folder(unsaved.get(), 1, false, db_, Tx));
    EXPECT_EQ(count("RemoteFolders", 1), 0);

    // The vector has to drop the pointer along with the object, or the next save would walk a
    // deleted file.
    delete unsaved->files[0];
    unsaved->files.clear();
    ASSERT_TRUE(folderscachedb::add_folder(unsaved.get(), 1, false, db_, Tx));
    EXPECT_EQ(count("RemoteFolders", 1), 1);
    // NULL and not 0 is stored because no folder row 0 exists for the foreign key to match.
    EXPECT_EQ(text_of("SELECT parent_id FROM RemoteFolders WHERE id=-1"), "<null>");
    EXPECT_EQ(scalar("SELECT count(*) FROM RemoteFolders WHERE id=0"), 0);
}

TEST_F(FolderTrees, GetFolderRefusesZeroAndMissing)
{
    EXPECT_EQ(folderscachedb::get_folder(0, 1, true, db_), nullptr);
    EXPECT_TRUE(logged("[CCH] ERREUR : La tache de synchronisation ou l'id du dossier est egal a 0. foid=0"));
    EXPECT_EQ(folderscachedb::get_folder(5, 0, true, db_), nullptr);
    // Here neither number is 0; the folder is simply not stored, and the answer is the same null
    // pointer.
    EXPECT_EQ(folderscachedb::get_folder(5, 1, true, db_), nullptr);
    EXPECT_EQ(folderscachedb::get_sub_folders_in_folder(0, 1, true, db_), nullptr);
    // An unknown folder gives an empty list that the caller must delete, whereas id 0 above gives
    // no list at all.
    std::unique_ptr<std::vector<FolderInfoCustom*>> none(
        folderscachedb::get_sub_folders_in_folder(5, 1, true, db_));
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->empty());
}

TEST_F(FolderTrees, DeleteSubTreeKeepsTheRest)
{
    std::unique_ptr<FolderInfoCustom> root(folder(-1, "", nullptr, FolderInfoCustom::Full));
    FolderInfoCustom* a = folder(-5, "A", root.get());    // negative id
    // Together with -5 this guards against code that takes ids for positive or for 32-bit numbers
    // while walking down the tree.
    FolderInfoCustom* a1 = folder(5000000000LL, "A1", a); // above 32 bits
    FolderInfoCustom* a11 = folder(12, "A11", a1);
    folder(13, "A111", a11);
    file(101, "a.txt", a);
    file(102, "a11.txt", a11);
    folder(20, "B", root.get());
    file(200, "b.txt", root.get()->folders[1]);
    ASSERT_TRUE(folderscachedb::add_folder(root.get(), 1, false, db_, Tx));
    ASSERT_TRUE(folderscachedb::setFolderSyncType(1, 12, FolderInfoCustom::Full, db_));

    // Six folders were stored. Deleting -5 takes A, A1, A11 and A111 with a.txt and a11.txt, four
    // levels in one call.
    EXPECT_TRUE(folderscachedb::delete_folder(-5, 1, false, db_));
    EXPECT_EQ(scalar("SELECT count(*) FROM RemoteFolders"), 2); // root and B
    EXPECT_EQ(scalar("SELECT count(*) FROM RemoteFiles"), 1);   // b.txt
    // The type set for folder 12 must go with it, or a later folder with that id would find an old
    // entry.
    EXPECT_EQ(scalar("SELECT count(*) FROM FolderRights WHERE folder_id=12"), 0);
    // An id that is not stored counts as success, since there is nothing to delete; a folder or
    // task of 0 is refused.
    EXPECT_TRUE(folderscachedb::delete_folder(999, 1, false, db_));
    EXPECT_FALSE(folderscachedb::delete_folder(0, 1, false, db_));
    EXPECT_FALSE(folderscachedb::delete_folder(20, 0, false, db_));
}

TEST_F(FolderTrees, DeletesASubTreeOfFiveThousandFoldersInOneCall)
{
    std::unique_ptr<FolderInfoCustom> root(folder(-1, "", nullptr, FolderInfoCustom::Full));
    FolderInfoCustom* top = folder(1, "top", root.get());
    long long next = 2;
    // 100 branches of 49 folders, two levels: 1 + 100 + 4900 = 5001 folders.
    for (int b = 0; b < 100; ++b) {
        FolderInfoCustom* branch = folder(next++, "b" + std::to_string(b), top);
        for (int l = 0; l < 49; ++l) {
            FolderInfoCustom* leaf = folder(next++, "l" + std::to_string(l), branch);
            // next was already raised by the line above, so the first leaf, folder 3, gets file
            // 1000004. The ids rise with next and do not repeat.
            file(1000000 + next, "f.txt", leaf);
        }
    }
    folder(next++, "outside", root.get());
    ASSERT_TRUE(folderscachedb::add_folder(root.get(), 1, true, db_, Tx));
    // The 5001 folders of the sub-tree plus the root and "outside", the two that must survive.
    ASSERT_EQ(scalar("SELECT count(*) FROM LocalFolders"), 5003);

    EXPECT_TRUE(folderscachedb::delete_folder(1, 1, true, db_));
    EXPECT_EQ(scalar("SELECT count(*) FROM LocalFolders"), 2);
    EXPECT_EQ(scalar("SELECT count(*) FROM LocalFiles"), 0);
}

TEST_F(FolderTrees, TwoTasksSharingFolderIdsStaySeparate)
{
    // The same shared folder (ids 10, 11) is cached by tasks 1 and 2 under
    // different names.
    for (int task : {1, 2}) {
        std::unique_ptr<FolderInfoCustom> root(folder(-1, "", nullptr, FolderInfoCustom::Full));
        FolderInfoCustom* shared = folder(10, task == 1 ? "Shared" : "Other", root.get());
        folder(11, "Sub", shared);
        file(100, "f.txt", shared, "g100");
        // Each task is saved on both sides, because the comparison at the end of the test looks
        // for remote rows without a local one.
        ASSERT_TRUE(folderscachedb::add_folder(root.get(), task, true, db_, Tx));
        ASSERT_TRUE(folderscachedb::add_folder(root.get(), task, false, db_, Tx));
    }
    EXPECT_EQ(folderscachedb::getFolderId(1, "Shared/Sub", db_), 11);
    // Task 2 calls the folder "Other", so this path must not be resolved through the names of task
    // 1.
    EXPECT_EQ(folderscachedb::getFolderId(2, "Shared/Sub", db_), 0);
    EXPECT_FALSE(folderscachedb::folderExists(QString("Other"), 1, true, db_));
    EXPECT_TRUE(folderscachedb::folderExists(QString("Other"), 2, true, db_));
    EXPECT_FALSE(folderscachedb::fileExists(QString("Other/f.txt"), 1, true, db_));
    EXPECT_TRUE(folderscachedb::fileExists(QString("Other/f.txt"), 2, true, db_));

    // Renaming, updating and deleting in task 1 leaves task 2 alone.
    std::unique_ptr<FolderInfoCustom> moved(folder(10, "Renamed", nullptr));
    // The node stands alone, so parent_id has to say that it stays under the root.
    moved->parent_id = -1;
    EXPECT_TRUE(folderscachedb::updateFolder(moved.get(), 1, true, db_));
    EXPECT_EQ(text_of("SELECT name FROM LocalFolders WHERE id=10 AND task_id=2"), "Other");
    EXPECT_TRUE(folderscachedb::rename_folder(1, 10, "Again", true, db_));
    EXPECT_EQ(text_of("SELECT name FROM LocalFolders WHERE id=10 AND task_id=2"), "Other");

    QSet<long long> ids;
    // The walk starts at the root and goes down both levels; the starting id itself is not in the
    // result.
    ASSERT_TRUE(folderscachedb::getSubFolderIds(1, -1, ids, db_, true, true));
    EXPECT_EQ(ids, (QSet<long long>{10, 11}));

    // Both saves recorded Full for 10 (inherited from the root); changing
    // task 2's leaves task 1's.
    ASSERT_TRUE(folderscachedb::setFolderSyncType(2, 10, FolderInfoCustom::Partial, db_));
    // The lookup is by path, so it uses the name given by the rename above.
    EXPECT_EQ(folderscachedb::getFolderSyncType(1, QString("Again"), db_), SyncTypes(FolderInfoCustom::Full));
    EXPECT_EQ(folderscachedb::getFolderSyncType(2, QString("Other"), db_),
              SyncTypes(FolderInfoCustom::Partial));

    EXPECT_TRUE(folderscachedb::delete_folder(10, 1, true, db_));
    // The root of task 1 remains, while task 2 keeps its root, 10 and 11.
    EXPECT_EQ(count("LocalFolders", 1), 1);
    EXPECT_EQ(count("LocalFolders", 2), 3);
    EXPECT_EQ(count("LocalFiles", 2), 1);

    // The comparison is per task: task 1 now lacks 10 and 11 locally, task 2 lacks nothing.
    const QList<QSharedPointer<FolderInfoCustom>> missing = folderscachedb::getMissingLocalFolders(db_);
    QSet<long long> missing_ids;
    for (const auto& f : missing) {
        missing_ids.insert(f->id);
    }
    // A set hides duplicates, so the size check on the list is needed to catch a folder reported
    // twice, as a comparison that mixes the tasks might do.
    EXPECT_EQ(missing_ids, (QSet<long long>{10, 11}));
    EXPECT_EQ(missing.size(), 2);
    EXPECT_EQ(folderscachedb::getMissingLocalFiles(db_).size(), 1);
}

TEST_F(FolderTrees, PathLookups)
{
    std::unique_ptr<FolderInfoCustom> root(folder(-1, "", nullptr, FolderInfoCustom::Full));
    FolderInfoCustom* a = folder(6000000000LL, "Alpha", root.get());
    folder(7000000000LL, "Beta", a);
    ASSERT_TRUE(folderscachedb::add_folder(root.get(), 3, true, db_, Tx));

    // Both ids are above 32 bits, so a result cut to an int would not match.
    EXPECT_EQ(folderscachedb::getFolderId(3, "Alpha/Beta", db_), 7000000000LL);
    // A part of the path that is not found ends the search with 0, even though Beta exists below
    // Alpha. The empty path also gives 0 and not the root.
    EXPECT_EQ(folderscachedb::getFolderId(3, "Alpha/Gamma/Beta", db_), 0);
    EXPECT_EQ(folderscachedb::getFolderId(3, "", db_), 0);
    // Names are compared with case, and a path is read from the top, so "Beta" alone does not find
    // the nested folder.
    EXPECT_FALSE(folderscachedb::folderExists(QString("alpha/beta"), 3, true, db_));
    EXPECT_FALSE(folderscachedb::folderExists(QString("Beta"), 3, true, db_));
    EXPECT_TRUE(folderscachedb::folderExists(QString("Alpha/Beta"), 3, true, db_));
    std::unique_ptr<FolderInfoCustom> found(folderscachedb::getFolder("Alpha/Beta", 3, true, db_));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "Beta");
    EXPECT_EQ(found->parent_id, 6000000000LL);
    EXPECT_TRUE(found->folders.empty());
    EXPECT_EQ(folderscachedb::getFolderParentId(7000000000LL, 3, true, db_), 6000000000LL);
    // The root's parent is stored as NULL and comes back as 0.
    EXPECT_EQ(folderscachedb::getFolderParentId(-1, 3, true, db_), 0);
}

TEST_F(FolderTrees, TaskOfAFolderFallsBackToTheRemoteTable)
{
    save_root(4, false);
    std::unique_ptr<FolderInfoCustom> remote(folder(55, "R", nullptr));
    remote->parent_id = -1;
    ASSERT_TRUE(folderscachedb::add_folder(remote.get(), 4, false, db_, Tx));
    // Folder 55 is stored on the remote side alone, so asking for the local one has to go on to
    // the remote table. Folder 56 is in neither and gives 0.
    EXPECT_EQ(folderscachedb::getTaskIdFromFolderId(55, db_, true), 4);
    EXPECT_EQ(folderscachedb::getTaskIdFromFolderId(55, db_, false), 4);
    EXPECT_EQ(folderscachedb::getTaskIdFromFolderId(56, db_, true), 0);
    EXPECT_FALSE(folderscachedb::localFolderExists(55, db_));
}

TEST_F(FolderTrees, RenameAndDates)
{
    save_root(1, true);
    std::unique_ptr<FolderInfoCustom> f(folder(8, "Eight", nullptr));
    f->parent_id = -1;
    ASSERT_TRUE(folderscachedb::add_folder(f.get(), 1, true, db_, Tx));
    // An empty name is refused and the stored one stays.
    EXPECT_FALSE(folderscachedb::rename_folder(1, 8, "", true, db_));
    EXPECT_EQ(text_of("SELECT name FROM LocalFolders WHERE id=8"), "Eight");
    // f still has the dates folder() gave it. They read back as no date and as 0 milliseconds, so
    // this update does not fill in the current time as a save does for a missing creation date.
    EXPECT_TRUE(folderscachedb::update_folder_dates(f.get(), 1, true, db_));
    std::unique_ptr<FolderInfoCustom> loaded(folderscachedb::get_folder(8, 1, true, db_));
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->modification.get_ptime().is_not_a_date_time());
    EXPECT_EQ(loaded->creation.toMSecsSinceEpoch(), 0);
}

TEST_F(FolderTrees, CorrectFolderCacheInsertsOnlyMissingRows)
{
    // The rows below name -1 as their parent, which therefore has to exist first.
    save_root(1, true);
    EXPECT_TRUE(folderscachedb::correctFolderCache(1, 9, "Nine", -1, true, db_));
    EXPECT_EQ(text_of("SELECT name FROM LocalFolders WHERE id=9"), "Nine");
    // A row that is already there counts as success and is left alone, so the new name is not
    // taken over.
    EXPECT_TRUE(folderscachedb::correctFolderCache(1, 9, "Other", -1, true, db_));
    EXPECT_EQ(text_of("SELECT name FROM LocalFolders WHERE id=9"), "Nine");
    EXPECT_FALSE(folderscachedb::correctFolderCache(0, 9, "Nine", -1, true, db_));
}

} // namespace RUVED_UNITY_ID
