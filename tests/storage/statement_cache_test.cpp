// Prepared statements kept per connection: prepared once, reset with their
// bindings cleared after each use, finalised when the connection lets them go.
#include "storage/databaseframe.h"
#include "storage/folderscache_statement.h"
#include "storage/statement_cache.h"

#include <gtest/gtest.h>
#include <string>

namespace RUVED_UNITY_ID {

namespace {

class StatementCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        ASSERT_TRUE(databaseframe::make_request("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)", db));
    }
    void TearDown() override
    {
        statement_cache::detach(db);
        sqlite3_close(db);
    }
    // The name stored under the id, or "<null>"; through a folder-cache statement.
    std::string name_of(long long id, bool bind = true)
    {
        folderscache_statement select(db, "SELECT name FROM t WHERE id=?");
        if (bind)
            select.bind(1, id);
        if (!select.next_row())
            return "<none>";
        return select.is_null(0) ? "<null>" : select.text(0);
    }

    sqlite3* db = nullptr;
};

} // namespace

TEST_F(StatementCache, AKeptConnectionUsesOneStatementPerTextAndNoValueOutlivesItsUse)
{
    statement_cache::attach(db);
    ASSERT_TRUE(databaseframe::make_request("INSERT INTO t VALUES (?, ?)", {1LL, std::string("one")}, db));
    ASSERT_TRUE(databaseframe::make_request("INSERT INTO t VALUES (?, ?)", {2LL, std::string("two")}, db));
    EXPECT_EQ(statement_cache::kept(db), 1u) << "the insert, prepared once";
    EXPECT_EQ(name_of(1), "one");
    EXPECT_EQ(name_of(2), "two");
    EXPECT_EQ(statement_cache::kept(db), 2u);
    // A use that binds nothing does not see the last use's value.
    EXPECT_EQ(name_of(0, false), "<none>");
    {
        // Two uses of one text at once each get a statement of their own.
        folderscache_statement outer(db, "SELECT name FROM t WHERE id=?");
        outer.bind(1, 2LL);
        EXPECT_EQ(name_of(1), "one");
        ASSERT_TRUE(outer.next_row());
        EXPECT_EQ(outer.text(0), "two");
    }
    EXPECT_EQ(statement_cache::kept(db), 3u);
    statement_cache::detach(db);
    EXPECT_EQ(statement_cache::kept(db), 0u);
    EXPECT_EQ(name_of(1), "one") << "a connection let go prepares each time again";
    EXPECT_EQ(statement_cache::kept(db), 0u);
}

TEST_F(StatementCache, AConstraintFailureIsStillReportedWhenTheStatementIsKept)
{
    statement_cache::attach(db);
    ASSERT_TRUE(databaseframe::make_request("INSERT INTO t VALUES (?, ?)", {1LL, std::string("one")}, db));
    EXPECT_FALSE(databaseframe::make_request("INSERT INTO t VALUES (?, ?)", {1LL, std::string("again")}, db));
    EXPECT_TRUE(databaseframe::make_request("INSERT INTO t VALUES (?, ?)", {3LL, std::string("three")}, db));
    EXPECT_EQ(name_of(3), "three");
}

TEST_F(StatementCache, AStatementTakenBeforeTheConnectionIsLetGoIsFinalisedWhenGivenBack)
{
    statement_cache::attach(db);
    sqlite3_stmt* held = statement_cache::take(db, "SELECT 1");
    ASSERT_NE(held, nullptr);
    statement_cache::detach(db);
    EXPECT_EQ(statement_cache::give_back(db, "SELECT 1", held), SQLITE_OK);
    EXPECT_EQ(statement_cache::kept(db), 0u);
    EXPECT_EQ(statement_cache::take(db, "NOT SQL AT ALL"), nullptr);
}

} // namespace RUVED_UNITY_ID
