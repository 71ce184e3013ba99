// How the queue of file rows stores them on a real file: the rows end as the
// replacing inserts of add_file leave them (compared on a copy of the same
// file), other connections see each commit, a killed process keeps every
// commit made before, and a row rewritten in place costs fewer pages of the
// write-ahead log than a delete and an insert (none when nothing changed).
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "storage/databaseframe.h"
#include "storage/folderscache_queue.h"
#include "storage/folderscachedb.h"
#include "tests/support/sqlite_helpers.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;

namespace {

constexpr long long folder_a = 10;
constexpr long long folder_b = 20;
constexpr long long no_folder = 999;

cache_file_row file_row(int task, bool local, long long id, const std::string& name, long long parent,
                        const std::string& hash, unsigned long long size = 4096,
                        const QString& guid = QString())
{
    FileInfoCustom file;
    file.id = id;
    file.name = name;
    file.parent_id = parent;
    file.hash = hash;
    file.size = size;
    file.guid = guid;
    file.modification = std::string("2026-12-15 10:00:00");
    // A fixed creation date: both files must store the same value.
    file.creation = QDateTime::fromMSecsSinceEpoch(1700000000000LL + id, Qt::UTC);
    return cache_file_row::of(file, task, local);
}

// A root with folders A and B, saved on both sides of a task.
bool save_folders(sqlite3* db, int task)
{
    auto root = std::make_unique<FolderInfoCustom>();
    root->id = -1;
    root->sync_type = FolderInfoCustom::Full;
    for (const long long id : {folder_a, folder_b}) {
        auto* folder = new FolderInfoCustom();
        folder->id = id;
        folder->parent_id = -1;
        folder->name = id == folder_a ? "A" : "B";
        folder->parent = root.get();
        root->folders.push_back(folder); // the root frees it
    }
    return folderscachedb::add_folder(root.get(), task, true, db, folderscachedb::Transaction) &&
           folderscachedb::add_folder(root.get(), task, false, db, folderscachedb::Transaction);
}

// The file as the facade keeps it open: a write-ahead log synced at checkpoints.
sqlite3* open_like_the_facade(const std::string& path)
{
    sqlite3* db = databaseframe::open_database(path);
    databaseframe::make_request("PRAGMA journal_mode=WAL", db);
    databaseframe::make_request("PRAGMA synchronous=NORMAL", db);
    return db;
}

// Every stored row of the tree tables, in key order.
std::vector<std::string> all_rows(const std::string& path)
{
    SqliteFile file(path);
    std::vector<std::string> rows;
    for (const char* table : {"LocalFiles", "RemoteFiles", "LocalFolders", "RemoteFolders"}) {
        for (const std::string& row :
             file.rows(std::string("SELECT * FROM ") + table + " ORDER BY task_id, id"))
            rows.push_back(std::string(table) + ": " + row);
    }
    for (const std::string& row : file.rows("SELECT * FROM FolderRights ORDER BY task_id, folder_id"))
        rows.push_back("FolderRights: " + row);
    return rows;
}

// Frames in the file's write-ahead log.
long long log_frames(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path + "-wal", error);
    if (error || size == 0)
        return 0;
    return static_cast<long long>((size - 32) / (4096 + 24));
}

class QueuedRowsStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = dir.child("folderscache.db");
        copy = dir.child("copy.db");
        ASSERT_TRUE(folderscachedb::init_folders_cache_db(path));
        {
            sqlconnection db(databaseframe::open_database(path));
            ASSERT_TRUE(save_folders(db.get(), 1));
            ASSERT_TRUE(save_folders(db.get(), 2));
        }
        std::filesystem::copy_file(path, copy);
        db = open_like_the_facade(path);
        old_db = open_like_the_facade(copy);
        ASSERT_NE(db, nullptr);
        ASSERT_NE(old_db, nullptr);
    }
    void TearDown() override
    {
        databaseframe::close_database(db);
        databaseframe::close_database(old_db);
    }

    // One batch through the queue on the file, and through the replacing
    // add_file of every row, in one transaction, on the copy. The outcome
    // of every ticket must be the same on both.
    void write_both(const std::vector<std::vector<cache_file_row>>& tickets)
    {
        std::vector<std::uint64_t> given;
        for (const auto& rows : tickets)
            given.push_back(queue.add(rows));
        queue.write(db);

        std::vector<bool> old_outcome(tickets.size(), true);
        sqltransaction transaction(old_db);
        ASSERT_TRUE(transaction.started());
        for (std::size_t t = 0; t < tickets.size(); ++t)
            for (cache_file_row row : tickets[t])
                if (!folderscachedb::add_file(&row.file, row.task, row.local, old_db, true))
                    old_outcome[t] = false;
        ASSERT_TRUE(transaction.commit());

        for (std::size_t t = 0; t < tickets.size(); ++t)
            EXPECT_EQ(queue.settle(given[t]), old_outcome[t]) << "ticket " << t;
    }

    void delete_both(int task, bool local, long long id)
    {
        EXPECT_TRUE(folderscachedb::delete_file(id, task, local, db));
        EXPECT_TRUE(folderscachedb::delete_file(id, task, local, old_db));
    }

    TempDir dir;
    std::string path;
    std::string copy;
    sqlite3* db = nullptr;
    sqlite3* old_db = nullptr;
    folderscache_queue queue;
};

TEST_F(QueuedRowsStore, AMixOfNewReplacedMovedDeletedAndRefusedRowsEndsAsReplacingInsertsLeaveThem)
{
    // New rows on both sides of two tasks sharing ids.
    write_both({{file_row(1, true, 1, "one", folder_a, "h1"), file_row(1, false, 1, "one", folder_a, "h1")},
                {file_row(1, true, 2, "two", folder_a, "h2"), file_row(1, false, 2, "two", folder_a, "h2")},
                {file_row(2, false, 1, "other task", folder_b, "x1")},
                {file_row(1, false, 3, "it's \"quoted\"", folder_b, "h3", 1, "guid-3")}});
    // The same rows again; changed contents; a move; an emptied guid; the
    // same file twice in one batch (the later wins).
    write_both(
        {{file_row(1, true, 1, "one", folder_a, "h1"), file_row(1, false, 1, "one", folder_a, "h1")},
         {file_row(1, true, 2, "two", folder_a, "h2 new", 8192)},
         {file_row(1, false, 2, "two moved", folder_b, "h2")},
         {file_row(1, false, 3, "it's \"quoted\"", folder_b, "h3", 1, QString())},
         {file_row(2, false, 1, "first", folder_a, "y1"), file_row(2, false, 1, "second", folder_b, "y2")}});
    // Refused rows: a new one and a replacement naming a missing folder (the
    // stored row stays), beside good rows of other tickets.
    write_both({{file_row(1, true, 4, "orphan", no_folder, "h4")},
                {file_row(1, false, 1, "one", no_folder, "h1 lost")},
                {file_row(1, true, 5, "five", folder_b, "h5")}});
    // Deleted rows, then written again.
    delete_both(1, true, 1);
    delete_both(1, false, 2);
    write_both(
        {{file_row(1, true, 1, "one back", folder_b, "h1b")}, {file_row(1, true, 6, "six", folder_a, "h6")}});

    const std::vector<std::string> rows = all_rows(path);
    EXPECT_EQ(rows, all_rows(copy));
    EXPECT_EQ(SqliteFile(path).count("LocalFiles"), 4);
    EXPECT_EQ(SqliteFile(path).count("RemoteFiles"), 3);
}

TEST_F(QueuedRowsStore, AnotherConnectionSeesEveryCommit)
{
    SqliteFile reader(path);
    const std::string sql = "SELECT name || ' ' || hash FROM RemoteFiles ORDER BY id";
    queue.add({file_row(1, false, 1, "a", folder_a, "h1"), file_row(1, false, 2, "b", folder_a, "h2")});
    queue.write(db);
    EXPECT_EQ(reader.column(sql), (std::vector<std::string>{"a h1", "b h2"}));
    queue.add({file_row(1, false, 2, "b", folder_a, "h2 new")});
    queue.write(db);
    EXPECT_EQ(reader.column(sql), (std::vector<std::string>{"a h1", "b h2 new"}));
    queue.add({file_row(1, false, 1, "a moved", folder_b, "h1")});
    queue.write(db);
    EXPECT_EQ(reader.column(sql), (std::vector<std::string>{"a moved h1", "b h2 new"}));
}

// The process is killed after its second commit, with a third batch queued
// and not written: the two commits are in the file, the third batch is not.
TEST_F(QueuedRowsStore, AKilledProcessKeepsEveryCommitMadeBeforeTheKill)
{
    databaseframe::close_database(db);
    db = nullptr;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        sqlite3* own = open_like_the_facade(path);
        folderscache_queue rows;
        rows.add({file_row(1, false, 1, "a", folder_a, "h1"), file_row(1, true, 1, "a", folder_a, "h1")});
        rows.write(own);
        rows.add({file_row(1, false, 1, "a", folder_b, "h1 new"), file_row(1, true, 2, "b", folder_a, "h2")});
        rows.write(own);
        rows.add(
            {file_row(1, false, 1, "never", folder_a, "h1 lost"), file_row(1, true, 3, "c", folder_a, "h3")});
        const char c = 'W';
        (void)!write(fds[1], &c, 1);
        for (;;)
            pause();
    }
    close(fds[1]);
    char c = 0;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    close(fds[0]);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    SqliteFile check(path);
    EXPECT_EQ(check.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(check.rows("SELECT name, parent_id, hash FROM RemoteFiles ORDER BY id"),
              std::vector<std::string>{"a|20|h1 new"});
    EXPECT_EQ(check.rows("SELECT name, parent_id, hash FROM LocalFiles ORDER BY id"),
              (std::vector<std::string>{"a|10|h1", "b|10|h2"}));
}

// As in a first synchronisation: the remote rows are stored from the
// listing, and each download writes its row again.
TEST_F(QueuedRowsStore, StoredRowsWrittenAgainCostFewerLogPagesAndNoneWhenUnchanged)
{
    constexpr int files = 300;
    std::vector<cache_file_row> listed;
    for (int i = 1; i <= files; ++i)
        listed.push_back(
            file_row(1, false, i, "file " + std::to_string(i), i % 2 ? folder_a : folder_b, "h"));
    auto write_all = [&](std::vector<cache_file_row> rows) {
        queue.add(rows);
        queue.write(db);
        sqltransaction transaction(old_db);
        for (cache_file_row& row : rows)
            folderscachedb::add_file(&row.file, row.task, row.local, old_db, true);
        transaction.commit();
    };
    write_all(listed);
    ASSERT_EQ(all_rows(path), all_rows(copy));
    sqlite3_wal_autocheckpoint(db, 0);
    sqlite3_wal_autocheckpoint(old_db, 0);
    auto empty_logs = [&] {
        ASSERT_EQ(sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_wal_checkpoint_v2(old_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(log_frames(path), 0);
        ASSERT_EQ(log_frames(copy), 0);
    };

    // Written again unchanged.
    empty_logs();
    write_all(listed);
    EXPECT_EQ(all_rows(path), all_rows(copy));
    EXPECT_GT(log_frames(copy), 0);
    EXPECT_EQ(log_frames(path), 0);

    // Written again with a new hash each.
    std::vector<cache_file_row> downloaded = listed;
    for (cache_file_row& row : downloaded)
        row.file.hash = "downloaded";
    empty_logs();
    write_all(downloaded);
    EXPECT_EQ(all_rows(path), all_rows(copy));
    EXPECT_GT(log_frames(path), 0);
    EXPECT_LT(log_frames(path), log_frames(copy));
}

} // namespace

} // namespace RUVED_UNITY_ID
