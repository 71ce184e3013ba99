/*
 * Exercises the statescache functions against a real SQLite file in a temporary folder. The
 * fixture creates the schema, then opens the connection that the writes and the checks share. The
 * rows() and syncdirs() helpers read the tables with plain SELECTs, so a write is checked without
 * relying on the function that made it. The cases go from the form a path takes as a key, through
 * single and batched writes and deletes, to removal by prefix and the results given once the
 * tables are gone.
 */
#include "storage/databaseframe.h"
#include "storage/statement_cache.h"
#include "storage/statescache.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>
#include <map>

namespace RUVED_UNITY_ID {

namespace {

using ruvedtest::TempDir;

class StatesCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The schema has to be in the file before the shared connection opens it. A fatal failure
        // in SetUp skips the test body but not TearDown, which then runs with db still null.
        ASSERT_TRUE(statescache::init_states_cache_db(path));
        db = databaseframe::open_database(path);
        ASSERT_NE(db, nullptr);
    }
    void TearDown() override { databaseframe::close_database(db); }

    // name -> (state, lockstate) as stored, with the storage class of state.
    std::map<std::string, std::pair<std::string, std::string>> rows()
    {
        // Keyed by name, so size() counts distinct paths: two rows of one name would show as the
        // one read last.
        std::map<std::string, std::pair<std::string, std::string>> out;
        sqlstatement q(db, "SELECT name, state, lockstate, typeof(state) FROM state");
        while (q.step() == SQLITE_ROW) {
            // The state has to come back as text, so the cases compare it with strings such as "1"
            // and not with numbers.
            EXPECT_EQ(databaseframe::get_param(q.get(), 3), "text");
            out[databaseframe::get_param(q.get(), 0)] = {databaseframe::get_param(q.get(), 1),
                                                         databaseframe::get_param(q.get(), 2)};
        }
        return out;
    }
    std::vector<std::string> syncdirs()
    {
        // A vector and not a set, so that a folder stored twice is seen twice.
        std::vector<std::string> out;
        sqlstatement q(db, "SELECT name FROM syncdir");
        while (q.step() == SQLITE_ROW)
            out.push_back(databaseframe::get_param(q.get(), 0));
        return out;
    }

    TempDir dir;
    // Initialised from dir, which therefore has to stay declared before it.
    std::string path = dir.child("statescache.db");
    sqlite3* db = nullptr;
};

TEST_F(StatesCacheTest, SchemaHasTablesAndIndexes)
{
    // sqlite_master lists tables and indexes alike, so one query covers both.
    sqlstatement q(db, "SELECT name FROM sqlite_master ORDER BY name");
    std::vector<std::string> names;
    while (q.step() == SQLITE_ROW)
        names.push_back(databaseframe::get_param(q.get(), 0));
    EXPECT_NE(std::find(names.begin(), names.end(), "state"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "syncdir"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "state_name_idx"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "syncdir_name_idx"), names.end());
    // A second creation on the same file fails at the first CREATE.
    EXPECT_FALSE(statescache::init_states_cache_db(path));
}

TEST_F(StatesCacheTest, WritingTheSamePathTwiceKeepsTheLastState)
{
    // The two writes differ in state and in lock, so a second write that was ignored, or that
    // updated one column only, would be noticed.
    EXPECT_TRUE(statescache::add_state("/home/u/a.txt", FileStatus::Synchronizing, LockType::NoLock, db));
    EXPECT_TRUE(statescache::add_state("/home/u/a.txt", FileStatus::Ok, LockType::LockedByMe, db));
    const auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    // Ok is stored as 1 and LockedByMe as 2; changing these enum values would change the meaning
    // of rows already on disk.
    EXPECT_EQ(r.at("/home/u/a.txt"), std::make_pair(std::string("1"), std::string("2")));
}

TEST_F(StatesCacheTest, KeysAreNormalisedAndSchemeSeparatorShortened)
{
    const std::string decomposed = "/home/u/cafe\xCC\x81//x.txt"; // "e" + combining acute, doubled slash
    EXPECT_TRUE(statescache::add_state(decomposed, FileStatus::Ok, LockType::NoLock, db));
    EXPECT_TRUE(
        statescache::add_state("smb://server/share", FileStatus::Synchronizing, LockType::NoLock, db));
    const auto r = rows();
    EXPECT_EQ(r.count("/home/u/caf\xC3\xA9/x.txt"), 1u);
    EXPECT_EQ(r.count("smb:/server/share"), 1u);
    // Lookups by state return the stored key and not the text the caller gave, so a caller
    // comparing paths has to expect the normalised form.
    EXPECT_EQ(statescache::getPathWithState(FileStatus::Synchronizing, db),
              std::vector<std::string>{"smb:/server/share"});
    EXPECT_TRUE(statescache::getPathWithState(FileStatus::Offline, db).empty());
}

TEST_F(StatesCacheTest, QuotesInPathsAreStoredAsGiven)
{
    // Pasted into the statement text, the quote in this path would end a literal and the rest
    // would be read as SQL. Finding the whole string again as a key shows that it travelled as a
    // value.
    const std::string odd = "/home/u/say \"hi\"), (\"x\",1,1); DROP TABLE state; --";
    EXPECT_TRUE(statescache::add_state(odd, FileStatus::Ok, LockType::NoLock, db));
    // The same kind of path goes through the batch write here, and through the batch and single
    // deletes below.
    pathstatemap many{{odd + "2", boost::make_tuple(FileStatus::Error, LockType::LockedBySomeoneElse)}};
    EXPECT_TRUE(statescache::add_states(many, db));
    const auto r = rows();
    EXPECT_EQ(r.size(), 2u);
    EXPECT_EQ(r.count(odd), 1u);
    EXPECT_EQ(r.at(odd + "2"), std::make_pair(std::string("6"), std::string("3")));
    EXPECT_TRUE(statescache::delete_states(many, db));
    EXPECT_TRUE(statescache::delete_state(odd, db));
    EXPECT_TRUE(rows().empty());
}

TEST_F(StatesCacheTest, BatchWriteAndDeleteOfManyPaths)
{
    // More rows than one statement can bind, so the batch is split.
    pathstatemap states;
    // Odd numbers go under /a/ and even ones under /b/, 20000 each. Multiples of 3 from 0 to 39999
    // are Synchronizing, which makes 13333 + 1 = 13334 rows.
    for (int i = 0; i < 40000; ++i)
        states[(i % 2 ? "/a/" : "/b/") + std::to_string(i)] =
            boost::make_tuple(i % 3 ? FileStatus::Ok : FileStatus::Synchronizing, LockType::NoLock);
    EXPECT_TRUE(statescache::add_states(states, db));
    EXPECT_EQ(rows().size(), 40000u);
    EXPECT_EQ(statescache::getPathWithState(FileStatus::Synchronizing, db).size(), 13334u);

    pathstatemap half;
    // Only the odd half is deleted, so a split delete that dropped a chunk or reached too far
    // would leave a count other than 20000.
    for (const auto& e : states)
        if (e.first.rfind("/a/", 0) == 0)
            half.insert(e);
    EXPECT_TRUE(statescache::delete_states(half, db));
    EXPECT_EQ(rows().size(), 20000u);
}

TEST_F(StatesCacheTest, BatchesOfEverySizeShareAFewKeptStatements)
{
    // Attached before the first batch, since statements are kept only for an attached connection.
    statement_cache::attach(db);
    std::size_t written = 0;
    for (int size = 1; size <= 300; ++size) {
        pathstatemap states;
        // Every size starts again at /batch/0, so a batch overwrites the rows of the one before.
        // The table ends with 300 rows, the largest batch, and not the 45150 written in total.
        for (int i = 0; i < size; ++i)
            states["/batch/" + std::to_string(i)] =
                boost::make_tuple(size % 2 ? FileStatus::Ok : FileStatus::Synchronizing, LockType::NoLock);
        ASSERT_TRUE(statescache::add_states(states, db)) << size;
        written = std::max<std::size_t>(written, static_cast<std::size_t>(size));
    }
    // The batch texts: powers of two up to 256, and the transaction's own.
    EXPECT_LE(statement_cache::kept(db), 16u);
    const auto stored = rows();
    EXPECT_EQ(stored.size(), written);
    // The last batch (300 rows, even size) wrote every row it held.
    for (const auto& row : stored)
        EXPECT_EQ(row.second.first, std::to_string(static_cast<int>(FileStatus::Synchronizing))) << row.first;
    // Empties the cache while the connection is still open; TearDown closes it without detaching.
    statement_cache::detach(db);
}

TEST_F(StatesCacheTest, EmptyMapsSucceedWithoutWriting)
{
    // Nothing to do counts as success, so callers need not test for an empty map first.
    EXPECT_TRUE(statescache::add_states({}, db));
    EXPECT_TRUE(statescache::delete_states({}, db));
    EXPECT_TRUE(rows().empty());
}

TEST_F(StatesCacheTest, PurgeRemovesExactPrefixOnly)
{
    // The names differ from the purged ones by a suffix, by case, or by the one character that "_"
    // would match in a LIKE pattern.
    for (const char* p : {"/s/docs", "/s/docs/a", "/s/docs2", "/s/DOCS/b", "/s/dxcs", "/s/d_cs/c"})
        ASSERT_TRUE(statescache::add_state(p, FileStatus::Ok, LockType::NoLock, db));
    EXPECT_TRUE(statescache::purge_overlay("/s/docs", db));
    auto r = rows();
    // The folder, everything under it and a sibling with the same leading characters go.
    EXPECT_EQ(r.count("/s/docs"), 0u);
    EXPECT_EQ(r.count("/s/docs/a"), 0u);
    EXPECT_EQ(r.count("/s/docs2"), 0u);
    // Case and wildcard characters are not folded.
    EXPECT_EQ(r.count("/s/DOCS/b"), 1u);
    // As a LIKE pattern, "/s/d_cs%" would also take "/s/dxcs", and "/s/DOCS/b" too, because LIKE
    // ignores ASCII case by default.
    EXPECT_TRUE(statescache::purge_overlay("/s/d_cs", db));
    r = rows();
    EXPECT_EQ(r.count("/s/dxcs"), 1u);
    EXPECT_EQ(r.count("/s/d_cs/c"), 0u);
}

TEST_F(StatesCacheTest, SyncDirsKeepOneRowPerFolder)
{
    // The doubled slash is folded before the row is stored, so this call and the next name the
    // same folder and leave one row.
    EXPECT_TRUE(statescache::add_sync_dir("/home/u//Sync", db));
    EXPECT_TRUE(statescache::add_sync_dir("/home/u/Sync", db));
    EXPECT_TRUE(statescache::add_sync_dir("/home/u/Other", db));
    auto dirs = syncdirs();
    // The SELECT has no ORDER BY, so the order of the rows is not something to rely on.
    std::sort(dirs.begin(), dirs.end());
    EXPECT_EQ(dirs, (std::vector<std::string>{"/home/u/Other", "/home/u/Sync"}));
    EXPECT_TRUE(statescache::delete_sync_dir("/home/u/Sync", db));
    EXPECT_EQ(syncdirs(), std::vector<std::string>{"/home/u/Other"});
    EXPECT_TRUE(statescache::delete_all_sync_dirs(db));
    EXPECT_TRUE(syncdirs().empty());
}

TEST_F(StatesCacheTest, DeleteAllStatesEmptiesTheTable)
{
    ASSERT_TRUE(statescache::add_state("/x", FileStatus::Ok, LockType::NoLock, db));
    EXPECT_TRUE(statescache::delete_all_states(db));
    EXPECT_TRUE(rows().empty());
}

TEST_F(StatesCacheTest, FailedStatementsReportFalse)
{
    // Without their tables the later statements cannot even be prepared, which makes each call
    // fail on a connection that is otherwise sound.
    ASSERT_TRUE(databaseframe::make_request("DROP TABLE state", db));
    ASSERT_TRUE(databaseframe::make_request("DROP TABLE syncdir", db));
    EXPECT_FALSE(statescache::add_state("/x", FileStatus::Ok, LockType::NoLock, db));
    EXPECT_FALSE(statescache::add_states({{"/x", boost::make_tuple(FileStatus::Ok, LockType::NoLock)}}, db));
    EXPECT_FALSE(
        statescache::delete_states({{"/x", boost::make_tuple(FileStatus::Ok, LockType::NoLock)}}, db));
    EXPECT_FALSE(statescache::delete_all_states(db));
    EXPECT_FALSE(statescache::add_sync_dir("/x", db));
    EXPECT_FALSE(statescache::delete_all_sync_dirs(db));
    // This overload has no way to report an error: a failed read looks the same as no match.
    EXPECT_TRUE(statescache::getPathWithState(FileStatus::Ok, db).empty());
}

} // namespace

} // namespace RUVED_UNITY_ID
