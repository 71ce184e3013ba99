/*
 * Checks how the task tables of the configuration database are written and read back. Each test
 * gets a fresh database in its own temporary folder, calls databaseaccess through one handle, and
 * compares the result with raw rows read by a separate helper on the same file. Much of it
 * concerns set_tasks, which makes the stored rows match a given list; the rest covers single
 * tasks, synced folders, status rows and deletion.
 */
#include "MiscClasses/internationalizationmanager.h"
#include "resources/resources_init.h"
#include "storage/databaseaccess.h"
#include "tests/support/sqlite_helpers.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;

namespace {

class TaskTables : public ::testing::Test
{
protected:
    void SetUp() override
    {
        init_ruved_resources();
        internationalizationmanager::get_instance()->load_static_langs();
        path = dir.child("config.db");
        ASSERT_TRUE(databaseaccess::init_config_db(path));
        // The tables must exist before the handle is used, so init_config_db runs first. The
        // helper is opened from the path rather than from db, so its queries don't depend on the
        // code under test.
        db = databaseaccess::open_database(path);
        check = std::make_unique<SqliteFile>(path);
    }
    void TearDown() override { databaseaccess::close_database(db); }

    // An id of 0 marks a job that has no row yet; the table gives it one on insertion.
    static syncjob job(int id, const std::string& folder, long long remote)
    {
        syncjob j;
        j.id = id;
        j.local_folder = folder;
        j.remote_folder_id = remote;
        return j;
    }

    // Declared first and so destroyed last: check is gone before the folder that holds its
    // database file.
    TempDir dir;
    std::string path;
    sqlite3* db = nullptr;
    std::unique_ptr<SqliteFile> check;
};

} // namespace

TEST_F(TaskTables, InsertIntoEmptyTableWith64BitIdAndQuotedPath)
{
    // An empty table gives a null pointer, not an empty list, so callers must test the result
    // before using it.
    EXPECT_EQ(databaseaccess::get_tasks(db), nullptr);
    // The path mixes both kinds of quotes with a percent sign, which would break or alter a
    // statement built without care. The remote id is above 4294967295, so it would be cut if it
    // passed through 32 bits.
    syncjob j = job(0, "/home/u/My \"quoted\" 'folder' 100%", 5000000000LL);
    j.sync_mode = syncmode::TwoWays;
    j.override_mode = brinx::override_mode::OverrideAuto;
    ASSERT_TRUE(databaseaccess::set_tasks({j}, db));
    const auto tasks = databaseaccess::get_tasks(db);
    ASSERT_TRUE(tasks);
    ASSERT_EQ(tasks->size(), 1u);
    EXPECT_NE(tasks->at(0).id, 0);
    EXPECT_EQ(tasks->at(0).local_folder, j.local_folder);
    EXPECT_EQ(tasks->at(0).remote_folder_id, 5000000000LL);
    EXPECT_EQ(tasks->at(0).sync_mode, syncmode::TwoWays);
    EXPECT_EQ(tasks->at(0).override_mode, brinx::override_mode::OverrideAuto);
    // The job never set a watcher type, yet set_tasks stores a word for it; addTask leaves the
    // same column NULL.
    EXPECT_EQ(check->column("SELECT filewatchertype FROM task"), std::vector<std::string>{"Automatic"});
}

TEST_F(TaskTables, InsertedPathIsNormalised)
{
    // "e" + combining acute becomes the composed form, doubled separators collapse.
    ASSERT_TRUE(databaseaccess::set_tasks({job(0, "/home//u/Cafe\xCC\x81", 1)}, db));
    // Reading the column directly shows that the path is changed on writing, not on reading back:
    // the six bytes of the name become five.
    EXPECT_EQ(check->column("SELECT local_folder FROM task"),
              std::vector<std::string>{"/home/u/Caf\xC3\xA9"});
}

TEST_F(TaskTables, ReconcilesTheListWithTheStoredRows)
{
    ASSERT_TRUE(databaseaccess::set_tasks({job(0, "/a", 10), job(0, "/b", 20), job(0, "/c", 30)}, db));
    const auto stored = databaseaccess::get_tasks(db);
    ASSERT_EQ(stored->size(), 3u);
    // The ids are taken from the stored rows because the jobs were passed with id 0. They come
    // back in insertion order, which lets a, b and c be told apart by position.
    const int a = stored->at(0).id, b = stored->at(1).id, c = stored->at(2).id;
    // b goes away: its event numbers too, its tasksync and SyncFolders rows stay.
    eventnumbersmap numbers;
    numbers[a][1] = true;
    numbers[b][2] = true;
    ASSERT_TRUE(databaseaccess::add_events_numbers(&numbers, db));
    ASSERT_TRUE(databaseaccess::addTaskStatus(b, "none", true, db));
    ASSERT_TRUE(databaseaccess::addSyncFolders(b, {7}, db));

    syncjob native = stored->at(0);
    native.filewatcher_type = filewatchertype::Native;
    syncjob unknown = job(9999, "/ghost", 1); // no stored row: neither inserted nor updated
    // The list decides the fate of each row: /a is updated, /c is kept, /d is inserted because its
    // id is 0, and /b is deleted because it is absent. The unknown id 9999 is passed over without
    // making the call fail.
    ASSERT_TRUE(databaseaccess::set_tasks({native, stored->at(2), job(0, "/d", 40), unknown}, db));

    // With ids 1, 2 and 3 stored, removing 2 leaves 3 as the highest, so /d receives 4: that is
    // the c + 1 below.
    EXPECT_EQ(check->rows("SELECT id, local_folder, filewatchertype FROM task ORDER BY id"),
              (std::vector<std::string>{std::to_string(a) + "|/a|Native", std::to_string(c) + "|/c|Automatic",
                                        std::to_string(c + 1) + "|/d|Automatic"}));
    EXPECT_EQ(check->rows("SELECT taskid, eventid FROM eventnumber"),
              std::vector<std::string>{std::to_string(a) + "|1"});
    EXPECT_EQ(check->count("tasksync"), 1);
    EXPECT_EQ(check->count("SyncFolders"), 1);
}

TEST_F(TaskTables, FailedInsertRollsBackTheWholeReconciliation)
{
    ASSERT_TRUE(databaseaccess::set_tasks({job(0, "/a", 10), job(0, "/b", 20)}, db));
    const auto stored = databaseaccess::get_tasks(db);
    // Keep only /a, and add a second task on /a's folder: the UNIQUE folder refuses it.
    EXPECT_FALSE(databaseaccess::set_tasks({stored->at(0), job(0, "/a", 30)}, db));
    // The same call was also to remove /b, which the list left out. Its presence shows that the
    // removal and the insertion stand or fall together.
    EXPECT_EQ(check->column("SELECT local_folder FROM task ORDER BY id"),
              (std::vector<std::string>{"/a", "/b"}));
}

TEST_F(TaskTables, AddTaskReplacesTheRowOfTheSameFolder)
{
    const long long first = databaseaccess::addTask(job(0, "/x\"y", 5000000000LL), db);
    ASSERT_NE(first, 0);
    const long long second = databaseaccess::addTask(job(0, "/x\"y", 6), db);
    ASSERT_NE(second, 0);
    // The folder decides which row is replaced, and the new row has a new id. Anything that still
    // holds the first id no longer points to a task.
    EXPECT_NE(first, second);
    EXPECT_EQ(check->rows("SELECT id, local_folder, remote_folder_Id, filewatchertype FROM task"),
              std::vector<std::string>{std::to_string(second) + "|/x\"y|6|<NULL>"});
    EXPECT_TRUE(databaseaccess::deleteTask(static_cast<int>(second), db));
    EXPECT_EQ(check->count("task"), 0);
}

TEST_F(TaskTables, SyncFolders)
{
    // An empty list counts as a failure and stores nothing, unlike delete_tasks, where an empty
    // list succeeds.
    EXPECT_FALSE(databaseaccess::addSyncFolders(3, {}, db));
    EXPECT_EQ(check->count("SyncFolders"), 0);
    ASSERT_TRUE(databaseaccess::addSyncFolders(3, {11, 7000000000LL, 12}, db));
    ASSERT_TRUE(databaseaccess::addSyncFolders(4, {11}, db));
    // The order of insertion is kept. Folder 11 belongs to tasks 3 and 4 alike, so a folder id is
    // unique neither in the table nor to a task.
    EXPECT_EQ(databaseaccess::getSyncFolders(3, db), (QList<long long>{11, 7000000000LL, 12}));
    EXPECT_TRUE(databaseaccess::getSyncFolders(5, db).isEmpty());
}

TEST_F(TaskTables, TaskStatusRows)
{
    std::string priority = "kept";
    bool already = true;
    // -1 means no row for the task, 1 means found. The priority and the flag come back through the
    // parameters, so they count only after a 1.
    EXPECT_EQ(databaseaccess::getTaskStatus(1, priority, already, db), -1);
    // Updating or deleting a missing row succeeds but changes nothing; in particular, an update
    // does not create the row.
    EXPECT_TRUE(databaseaccess::updateTaskStatus(1, true, db));
    EXPECT_TRUE(databaseaccess::deleteTaskStatus(1, db));
    EXPECT_EQ(check->count("tasksync"), 0);

    ASSERT_TRUE(databaseaccess::addTaskStatus(1, "remote", false, db));
    ASSERT_TRUE(databaseaccess::addTaskStatus(2, "ex\"port", true, db));
    EXPECT_EQ(databaseaccess::getTaskStatus(1, priority, already, db), 1);
    EXPECT_EQ(priority, "remote");
    EXPECT_FALSE(already);
    EXPECT_EQ(databaseaccess::getTaskStatus(2, priority, already, db), 1);
    EXPECT_EQ(priority, "ex\"port");
    EXPECT_TRUE(already);

    ASSERT_TRUE(databaseaccess::updateTaskStatus(1, true, "local", db));
    EXPECT_EQ(check->rows("SELECT * FROM tasksync WHERE taskid='1'"),
              std::vector<std::string>{"1|local|true"});
    // This overload touches only the flag, while the one above with a priority sets both.
    ASSERT_TRUE(databaseaccess::updateTaskStatus(1, false, db));
    EXPECT_EQ(databaseaccess::getTaskStatus(1, priority, already, db), 1);
    EXPECT_FALSE(already);

    // Raw SQL puts in an id that is no number. The row for 9 is well formed but comes after it,
    // and the list expected below holds neither: a bad id ends the list instead of being skipped.
    ASSERT_EQ(check->exec("INSERT INTO tasksync VALUES ('x', 'none', 'true'); "
                          "INSERT INTO tasksync VALUES ('9', 'none', 'true')"),
              SQLITE_OK);
    const QList<SyncTask> tasks = databaseaccess::getTasksSync(db);
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(tasks.at(0).taskId, 1);
    EXPECT_FALSE(tasks.at(0).fullySyncOnce);
    EXPECT_EQ(tasks.at(1).taskId, 2);
    EXPECT_TRUE(tasks.at(1).fullySyncOnce);
    // The table has one flag, and reading it sets both fields of the task.
    EXPECT_TRUE(tasks.at(1).canStartFullSync);
}

TEST_F(TaskTables, DeleteTasksRemovesRowsAndEventNumbers)
{
    EXPECT_TRUE(databaseaccess::delete_tasks({}, true, db));
    ASSERT_TRUE(databaseaccess::set_tasks({job(0, "/a", 1), job(0, "/b", 2)}, db));
    const auto stored = databaseaccess::get_tasks(db);
    eventnumbersmap numbers;
    numbers[stored->at(0).id][5] = true;
    numbers[stored->at(1).id][6] = true;
    ASSERT_TRUE(databaseaccess::add_events_numbers(&numbers, db));
    ASSERT_TRUE(databaseaccess::delete_tasks({stored->at(0).id}, true, db));
    EXPECT_EQ(check->column("SELECT local_folder FROM task"), std::vector<std::string>{"/b"});
    // Event 6 belongs to the task that stays, so the clean-up must go by task id and not clear the
    // whole table.
    EXPECT_EQ(check->column("SELECT eventid FROM eventnumber"), std::vector<std::string>{"6"});
}

} // namespace RUVED_UNITY_ID
