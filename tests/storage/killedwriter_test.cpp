#include "storage/databaseaccess.h"
#include "tests/support/sqlite_helpers.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;

namespace {

struct ChildState
{
    int fd;
    int pause_at;
    int inserts = 0;
};

// Called by SQLite as each statement of the child's transaction starts: at
// the pause_at-th INSERT, it tells the parent and waits to be killed.
int pause_mid_transaction(unsigned type, void* arg, void*, void* sql)
{
    auto* state = static_cast<ChildState*>(arg);
    const char* text = static_cast<const char*>(sql);
    if (type == SQLITE_TRACE_STMT && text != nullptr && std::strncmp(text, "INSERT", 6) == 0 &&
        ++state->inserts == state->pause_at) {
        const char c = 'M';
        (void)!write(state->fd, &c, 1);
        for (;;)
            pause();
    }
    return 0;
}

bool file_exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

} // namespace

// One large writer of a database file: how the file is made, its old content,
// the large transaction the child is killed in, and the rows to compare.
struct Writer
{
    const char* name;
    bool (*init)(const std::string& path);
    bool (*write_old)(sqlite3* db);
    void (*write_large)(sqlite3* db); // runs in the child
    const char* rows_sql;
    int old_rows;
    int pause_at; // the INSERT the child stops at, well inside its transaction
};

void PrintTo(const Writer& w, std::ostream* os)
{
    *os << w.name;
}

bool old_event_numbers(sqlite3* db)
{
    eventnumbersmap numbers;
    for (unsigned long long n = 1; n <= 500; ++n)
        numbers[1][n] = true;
    return databaseaccess::add_events_numbers(&numbers, db);
}

void many_event_numbers(sqlite3* db)
{
    eventnumbersmap numbers;
    for (unsigned long long n = 1; n <= 60000; ++n)
        numbers[1][n] = false;
    databaseaccess::add_events_numbers(&numbers, db);
}

// A task root holding count folders, each with one file, ids from first.
std::unique_ptr<FolderInfoCustom> flat_tree(long long first, int count)
{
    auto root = std::make_unique<FolderInfoCustom>();
    root->id = -1;
    root->sync_type = FolderInfoCustom::Full;
    for (int i = 0; i < count; ++i) {
        auto folder = std::make_unique<FolderInfoCustom>();
        folder->id = first + i;
        folder->parent_id = -1;
        folder->parent = root.get();
        folder->name = "folder " + std::to_string(first + i);
        auto file = std::make_unique<FileInfoCustom>();
        file->id = first + i;
        file->parent_id = folder->id;
        file->parent = folder.get();
        file->name = "file " + std::to_string(first + i);
        folder->files.push_back(file.get());
        file.release(); // the folder frees its files
        root->folders.push_back(folder.get());
        folder.release(); // the root frees its folders
    }
    return root;
}

// Saves that replace rows of the same ids, as a tree refresh does.
bool save_replacing(sqlite3* db, int folders)
{
    return databaseaccess::add_folder(flat_tree(1, folders).get(), 1, true, db,
                                      folderscachedb::FolderSaveOptions(folderscachedb::Transaction) |
                                          folderscachedb::Replace);
}

bool old_folder_tree(sqlite3* db)
{
    return save_replacing(db, 200);
}

void large_folder_tree(sqlite3* db)
{
    save_replacing(db, 30000);
}

class KilledWriter : public ::testing::TestWithParam<Writer>
{
};

TEST_P(KilledWriter, DatabaseOpensWithItsOldContentAfterAKillMidTransaction)
{
    const Writer& w = GetParam();
    TempDir dir;
    const std::string path = dir.child("store.db");
    ASSERT_TRUE(w.init(path));
    {
        sqlconnection db(databaseaccess::open_database(path));
        ASSERT_TRUE(w.write_old(db.get()));
    }
    const std::vector<std::string> before = SqliteFile(path).rows(w.rows_sql);
    ASSERT_EQ(before.size(), static_cast<std::size_t>(w.old_rows));
    const std::string bytes_before = read_file(path);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        sqlite3* db = databaseaccess::open_database(path);
        // A small page cache makes SQLite write pages into the file before the commit.
        databaseaccess::make_request("PRAGMA cache_size=5", db);
        ChildState state{fds[1], w.pause_at};
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &pause_mid_transaction, &state);
        w.write_large(db);
        _exit(3); // only reached when the pause never came
    }
    close(fds[1]);
    char c = 0;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    close(fds[0]);
    ASSERT_EQ(c, 'M');
    // The child sits inside its transaction: its journal is on disk.
    EXPECT_TRUE(file_exists(path + "-journal"));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Pages of the unfinished transaction reached the file: only the journal
    // can bring the old content back.
    EXPECT_NE(read_file(path), bytes_before);

    sqlconnection db(databaseaccess::open_database(path));
    ASSERT_TRUE(db);
    SqliteFile check(path);
    EXPECT_EQ(check.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(check.rows(w.rows_sql), before);
    // And the file takes new writes.
    EXPECT_TRUE(w.write_old(db.get()));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, KilledWriter,
    ::testing::Values(Writer{"EventNumbers", &databaseaccess::init_config_db, &old_event_numbers,
                             &many_event_numbers, "SELECT * FROM eventnumber ORDER BY rowid", 500,
                             100 /* some 9,900 rows written */},
                      Writer{"FolderTree", &databaseaccess::init_folders_cache_db, &old_folder_tree,
                             &large_folder_tree,
                             "SELECT f.id, f.name, g.id, g.name FROM LocalFolders f LEFT JOIN LocalFiles g "
                             "ON g.parent_id=f.id ORDER BY f.id",
                             201, 40000}),
    [](const ::testing::TestParamInfo<Writer>& info) { return std::string(info.param.name); });

} // namespace RUVED_UNITY_ID
