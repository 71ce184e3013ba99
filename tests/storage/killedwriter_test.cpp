#include "storage/databaseaccess.h"
#include "tests/support/sqlite_helpers.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ruvedtest;

namespace {

struct ChildState
{
    int fd;
    int inserts = 0;
};

// Called by SQLite as each statement of the child's transaction starts: at
// the 100th INSERT (some 9,900 rows written), it tells the parent and waits
// to be killed.
int pause_mid_transaction(unsigned type, void* arg, void*, void* sql)
{
    auto* state = static_cast<ChildState*>(arg);
    const char* text = static_cast<const char*>(sql);
    if (type == SQLITE_TRACE_STMT && text != nullptr && std::strncmp(text, "INSERT", 6) == 0 &&
        ++state->inserts == 100) {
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

TEST(KilledWriter, DatabaseOpensWithItsOldContentAfterAKillMidTransaction)
{
    TempDir dir;
    const std::string path = dir.child("config.db");
    ASSERT_TRUE(databaseaccess::init_config_db(path));
    {
        sqlconnection db(databaseaccess::open_database(path));
        eventnumbersmap old_numbers;
        for (unsigned long long n = 1; n <= 500; ++n)
            old_numbers[1][n] = true;
        ASSERT_TRUE(databaseaccess::add_events_numbers(&old_numbers, db.get()));
    }
    const std::vector<std::string> before = SqliteFile(path).rows("SELECT * FROM eventnumber ORDER BY rowid");
    ASSERT_EQ(before.size(), 500u);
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
        ChildState state{fds[1]};
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &pause_mid_transaction, &state);
        eventnumbersmap numbers;
        for (unsigned long long n = 1; n <= 60000; ++n)
            numbers[1][n] = false;
        databaseaccess::add_events_numbers(&numbers, db);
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
    EXPECT_EQ(check.rows("SELECT * FROM eventnumber ORDER BY rowid"), before);
    // And the file takes new writes.
    RemoteEventEntity e(RemoteEventEntity::Platform);
    e.setEventId(9999);
    e.setTaskId(1);
    EXPECT_TRUE(databaseaccess::addEvent(e, db.get()));
    EXPECT_EQ(check.count("eventnumber"), 501);
}
