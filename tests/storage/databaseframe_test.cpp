/*
 * Covers the thin layer over SQLite: opening and closing files, running single statements with or
 * without bound values, transactions, and waiting for locks held by others. Each database case
 * works in its own temporary directory and usually reads the result through a separate connection,
 * so it sees what was really committed. The two lock cases run the waiting call in a thread and
 * use the log as the signal that it has met the lock. Short cases at the end cover the path holder
 * and the placeholder builder.
 */
#include "MiscClasses/internationalizationmanager.h"
#include "resources/resources_init.h"
#include "storage/DatabaseManager.h"
#include "storage/databaseframe.h"
#include "storage/dblog.h"
#include "tests/support/dblog_watch.h"
#include "tests/support/foreign_lock.h"
#include "tests/support/sqlite_helpers.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;

namespace {

} // namespace

TEST(DatabaseFrame, OpenCreatesAPrivateFileAndNarrowsAWideOne)
{
    TempDir dir;
    const std::string fresh = dir.child("fresh.db");
    sqlite3* db = databaseframe::open_database(fresh);
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(databaseframe::make_request("CREATE TABLE t (a TEXT)", db));
    databaseframe::close_database(db);
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: 0600 is read and write for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string wide = dir.child("wide.db");
    // A file that exists beforehand with 0644 must be narrowed on opening, not just files that the
    // open call creates.
    write_file(wide, "");
    chmod(wide.c_str(), 0644);
    db = databaseframe::open_database(wide);
    ASSERT_NE(db, nullptr);
    databaseframe::close_database(db);
    ASSERT_EQ(stat(wide.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DatabaseFrame, OpenFailureIsLoggedAndGivesNull)
{
    // The expected message is a translated text, so the language resources must be loaded before
    // the open call logs it.
    init_ruved_resources();
    internationalizationmanager::get_instance()->load_static_langs();
    TempDir dir;
    DbLogWatch watch;
    EXPECT_EQ(databaseframe::open_database(dir.child("missing/dir/x.db")), nullptr);
    EXPECT_TRUE(watch.contains("[SQL] fina=\"" + dir.child("missing/dir/x.db") +
                               "\" Impossible d'ouvrir le fichier sqlite."));
    // Closing a null handle counts as success, so a caller may close whatever a failed open
    // returned.
    EXPECT_EQ(databaseframe::close_database(nullptr), SQLITE_OK);
}

// The text after the first statement is ignored, neither run nor reported: of the two inserts,
// only 'one' reaches the table, and the call still succeeds.
TEST(DatabaseFrame, MakeRequestRunsOnlyTheFirstStatement)
{
    TempDir dir;
    sqlconnection db(databaseframe::open_database(dir.child("a.db")));
    ASSERT_TRUE(databaseframe::make_request("CREATE TABLE t (a TEXT)", db.get()));
    EXPECT_TRUE(
        databaseframe::make_request("INSERT INTO t VALUES ('one'); INSERT INTO t VALUES ('two')", db.get()));
    SqliteFile check(dir.child("a.db"));
    EXPECT_EQ(check.column("SELECT a FROM t"), std::vector<std::string>{"one"});
    // A failing first statement decides, whatever follows.
    EXPECT_FALSE(
        databaseframe::make_request("INSERT INTO nowhere VALUES (1); INSERT INTO t VALUES ('x')", db.get()));
}

TEST(DatabaseFrame, SelectSucceedsWithOrWithoutRowsAndCountsRows)
{
    TempDir dir;
    sqlconnection db(databaseframe::open_database(dir.child("a.db")));
    ASSERT_TRUE(databaseframe::make_request("CREATE TABLE t (a TEXT)", db.get()));
    EXPECT_TRUE(databaseframe::make_request("SELECT * FROM t", db.get()));
    // The result is a code and not a row count: 0 when there are rows, 1 when there are none, 2
    // when the statement fails. Treating it as a boolean would read backwards.
    EXPECT_EQ(databaseframe::one_or_more_results("SELECT * FROM t", db.get()), 1);
    ASSERT_TRUE(databaseframe::make_request("INSERT INTO t VALUES (?)", {std::string("v")}, db.get()));
    EXPECT_TRUE(databaseframe::make_request("SELECT * FROM t", db.get()));
    EXPECT_EQ(databaseframe::one_or_more_results("SELECT * FROM t", db.get()), 0);
    EXPECT_EQ(databaseframe::one_or_more_results("SELECT * FROM nowhere", db.get()), 2);
}

TEST(DatabaseFrame, PrepareFailureReportsStatementAndMessage)
{
    TempDir dir;
    DbLogWatch watch;
    sqlconnection db(databaseframe::open_database(dir.child("a.db")));
    EXPECT_FALSE(databaseframe::make_request("SELEKT 1", db.get()));
    // The log keeps the statement's own text beside the error, each under its heading.
    EXPECT_TRUE(watch.contains("SQL REQUEST :\nSELEKT 1\nERROR :\n"));
}

TEST(DatabaseFrame, BoundValuesAreStoredUnchanged)
{
    TempDir dir;
    sqlconnection db(databaseframe::open_database(dir.child("a.db")));
    ASSERT_TRUE(databaseframe::make_request("CREATE TABLE t (name TEXT, id INT)", db.get()));
    // Holds both kinds of quote, a percent sign, the column names and the end of a statement. Any
    // step that pasted or formatted the value into the SQL text would alter it or break the
    // statement.
    const std::string tricky = "a\"b'c%d name id); DROP TABLE t; --";
    ASSERT_TRUE(databaseframe::make_request("INSERT INTO t VALUES (?, ?)", {tricky, 7LL}, db.get()));
    // A nullptr in the value list is stored as SQL NULL, not as an empty text or 0.
    ASSERT_TRUE(databaseframe::make_request("INSERT INTO t VALUES (?, ?)", {std::string("other"), nullptr},
                                            db.get()));
    SqliteFile check(dir.child("a.db"));
    EXPECT_EQ(check.rows("SELECT name, id FROM t ORDER BY rowid"),
              (std::vector<std::string>{tricky + "|7", "other|<NULL>"}));
}

TEST(DatabaseFrame, TransactionRollsBackUnlessCommitted)
{
    TempDir dir;
    sqlconnection db(databaseframe::open_database(dir.child("a.db")));
    ASSERT_TRUE(databaseframe::make_request("CREATE TABLE t (a TEXT)", db.get()));
    {
        // Leaves the scope without commit(), so the destructor rolls the insert back and 'lost' is
        // not stored.
        sqltransaction tr(db.get());
        ASSERT_TRUE(tr.started());
        ASSERT_TRUE(databaseframe::make_request("INSERT INTO t VALUES ('lost')", db.get()));
    }
    {
        sqltransaction tr(db.get());
        ASSERT_TRUE(databaseframe::make_request("INSERT INTO t VALUES ('kept')", db.get()));
        // After a commit the destructor must leave the work alone, as the 'kept' row shows.
        EXPECT_TRUE(tr.commit());
    }
    SqliteFile check(dir.child("a.db"));
    EXPECT_EQ(check.column("SELECT a FROM t"), std::vector<std::string>{"kept"});
    // The journal stays on disk: never the in-memory mode. The mode belongs
    // to the connection, so it is read on the one that ran the transactions.
    EXPECT_EQ(journal_mode(db.get()), "delete");
}

TEST(DatabaseFrame, ForeignWriteLockIsWaitedOutAndTheWaitIsLogged)
{
    TempDir dir;
    const std::string path = dir.child("a.db");
    {
        // The scope closes this connection before the foreign lock is taken.
        SqliteFile setup(path);
        ASSERT_EQ(setup.exec("CREATE TABLE t (a TEXT)"), SQLITE_OK);
    }
    DbLogWatch watch;
    ForeignLock lock(path, "BEGIN EXCLUSIVE");
    sqlconnection db(databaseframe::open_database(path));
    // Without the retry rule the statement fails at once.
    EXPECT_FALSE(databaseframe::make_request("INSERT INTO t VALUES ('x')", db.get()));
    EXPECT_EQ(databaseframe::error_message(db.get()), "database is locked");

    // Atomic because the writer thread sets it while this thread owns the variable.
    std::atomic<bool> result{false};
    std::thread writer([&] {
        result =
            databaseframe::request_locked_retry("INSERT INTO t VALUES (?)", {std::string("y")}, db.get());
    });
    // Releasing the lock before the writer has met it would let the insert pass without waiting,
    // so the test holds on until the wait is logged.
    ASSERT_TRUE(watch.wait_for("Base de données verrouillée"));
    lock.release();
    writer.join();
    EXPECT_TRUE(result);
    EXPECT_TRUE(watch.contains("Fin de l'attente du verrou"));
    SqliteFile check(path);
    // The earlier plain insert of 'x' failed at the lock and left nothing; the retried 'y' is the
    // one row.
    EXPECT_EQ(check.column("SELECT a FROM t"), std::vector<std::string>{"y"});
}

// In SQLite's rollback journal mode a reader's shared lock does not stop another connection from
// beginning and inserting, but the commit needs the file to itself. The wait therefore falls on
// COMMIT and not on the insert.
TEST(DatabaseFrame, CommitWaitsWhileAForeignReaderHoldsTheFile)
{
    TempDir dir;
    const std::string path = dir.child("a.db");
    {
        SqliteFile setup(path);
        ASSERT_EQ(setup.exec("CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('old')"), SQLITE_OK);
    }
    DbLogWatch watch;
    ForeignLock reader(path, "BEGIN; SELECT * FROM t;");
    sqlconnection db(databaseframe::open_database(path));
    ASSERT_EQ(databaseframe::begin_transaction(db.get()), SQLITE_OK);
    ASSERT_TRUE(databaseframe::make_request("INSERT INTO t VALUES ('new')", db.get()));
    // -1 is no SQLite result code here, so SQLITE_OK can only come from the commit call.
    std::atomic<int> rc{-1};
    std::thread committer([&] { rc = databaseframe::commit_busy_retry(db.get()); });
    ASSERT_TRUE(watch.wait_for("COMMIT"));
    reader.release();
    committer.join();
    EXPECT_EQ(rc, SQLITE_OK);
    SqliteFile check(path);
    // The row from the setup plus the one whose commit had to wait.
    EXPECT_EQ(check.count("t"), 2);
}

TEST(DatabaseManager, KeepsThePathAndAnEmptyName)
{
    QObject parent;
    auto* manager = new DatabaseManager(QStringLiteral("/tmp/x.db"), &parent); // freed by parent
    EXPECT_EQ(manager->path(), QStringLiteral("/tmp/x.db"));
    EXPECT_TRUE(manager->name().isEmpty());
    EXPECT_EQ(manager->parent(), &parent);
}

TEST(DatabaseFrame, MarkersJoinTheGivenPiece)
{
    struct Case
    {
        std::size_t count;
        const char* one;
        const char* separator;
        const char* expected;
    };
    // The separator goes between pieces and not after the last: three "?" give "?, ?, ?", and a
    // count of 0 gives an empty text. The last case repeats a whole row group, as an insert of
    // several rows needs.
    const Case cases[] = {
        {0, "?", ", ", ""},
        {1, "?", ", ", "?"},
        {3, "?", ", ", "?, ?, ?"},
        {2, "(?,?,?)", ",", "(?,?,?),(?,?,?)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(databaseframe::markers(c.count, c.one, c.separator), c.expected) << c.count << c.one;
}

} // namespace RUVED_UNITY_ID
