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

// A connection's first pages are taken one by one: a handful of pages
// costs a few KiB, where a bulk block would cost 85 KiB at once.
TEST(SqliteMemoryPolicy, AConnectionsFirstPagesComeWithoutABulkBlock)
{
    if (!set_sqlite_memory_policy())
        GTEST_SKIP() << "SQLite was already in use in this process (the case needs a process of its own)";
    // Named for this process: two suites run at once must not share the file.
    const std::string path =
        ::testing::TempDir() + "sqlite_memory_policy-" + std::to_string(::getpid()) + ".db";
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    const sqlite3_int64 opened = sqlite_bytes();
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "CREATE TABLE t(x TEXT); INSERT INTO t VALUES('a');", nullptr,
                                      nullptr, nullptr));
    const sqlite3_int64 grown = sqlite_bytes() - opened;
    sqlite3_close(db);
    std::remove(path.c_str());
    EXPECT_LT(grown, 40 * 1024) << grown << " bytes for two pages";
}

// Uncounted, SQLite's allocations pass no process-wide mutex: its count of
// the memory held stays at nothing whatever the connections do.
TEST(SqliteMemoryCount, AllocationsAreNotCounted)
{
    if (!set_sqlite_memory_uncounted())
        GTEST_SKIP() << "SQLite was already in use in this process (the case needs a process of its own)";
    const std::string path =
        ::testing::TempDir() + "sqlite_memory_count-" + std::to_string(::getpid()) + ".db";
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "CREATE TABLE t(x TEXT); INSERT INTO t VALUES('a');", nullptr,
                                      nullptr, nullptr));
    const sqlite3_int64 counted = sqlite_bytes();
    sqlite3_close(db);
    std::remove(path.c_str());
    EXPECT_EQ(counted, 0);
}

} // namespace RUVED_UNITY_ID
