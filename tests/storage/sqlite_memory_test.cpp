#include "storage/sqlite_memory.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

namespace RUVED_UNITY_ID {

// What SQLite holds now, in bytes.
sqlite3_int64 sqlite_bytes()
{
    sqlite3_int64 current = 0;
    sqlite3_int64 highest = 0;
    sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &highest, 0);
    return current;
}

// What SQLite counts once a connection is open on a new file, and once two
// pages are written to it.
struct small_write_bytes
{
    bool done = false;
    sqlite3_int64 opened = 0;
    sqlite3_int64 written = 0;
};

small_write_bytes count_a_small_write(const std::string& name)
{
    // Named for this process: two suites run at once must not share the file.
    const std::string path = ::testing::TempDir() + name + "-" + std::to_string(::getpid()) + ".db";
    std::remove(path.c_str());
    small_write_bytes counted;
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        counted.opened = sqlite_bytes();
        counted.done = sqlite3_exec(db, "CREATE TABLE t(x TEXT); INSERT INTO t VALUES('a');", nullptr,
                                    nullptr, nullptr) == SQLITE_OK;
        counted.written = sqlite_bytes();
    }
    sqlite3_close(db);
    std::remove(path.c_str());
    return counted;
}

// A connection's first pages are taken one by one: a handful of pages
// costs a few KiB, where a bulk block would cost 85 KiB at once.
TEST(SqliteMemoryPolicy, AConnectionsFirstPagesComeWithoutABulkBlock)
{
    if (!set_sqlite_memory_policy())
        GTEST_SKIP() << "SQLite was already in use in this process (the case needs a process of its own)";
    const small_write_bytes counted = count_a_small_write("sqlite_memory_policy");
    ASSERT_TRUE(counted.done);
    const sqlite3_int64 grown = counted.written - counted.opened;
    EXPECT_LT(grown, 40 * 1024) << grown << " bytes for two pages";
}

// Uncounted, SQLite's allocations pass no process-wide mutex: its count of
// the memory held stays at nothing whatever the connections do.
TEST(SqliteMemoryCount, AllocationsAreNotCounted)
{
    if (!set_sqlite_memory_uncounted())
        GTEST_SKIP() << "SQLite was already in use in this process (the case needs a process of its own)";
    const small_write_bytes counted = count_a_small_write("sqlite_memory_count");
    ASSERT_TRUE(counted.done);
    EXPECT_EQ(counted.written, 0);
}

} // namespace RUVED_UNITY_ID
