/*
 * Tests the SQL layer of the eventnumber table: batch flushes, single-row writes, trimming, and
 * the readers that turn rows back into numbers or entities. Most tests open one database file
 * twice, so that eventnumbertable works on one connection and the results are checked through the
 * other. Ids are stored as text, which is why ordering, bounds and parsing take up much of the
 * space here. The resume rule in compute_event_resume decides which rows a trim may remove.
 */
#include "storage/databaseaccess.h"
#include "storage/eventnumbertable.h"
#include "tests/support/sqlite_helpers.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <set>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;

namespace {

// Only taskid is an integer column. Comparing or sorting eventid without a CAST follows text
// order, where 100 comes before 9.
const char* const CREATE_EVENTNUMBER =
    "CREATE TABLE eventnumber (taskid INTEGER, eventid TEXT, status TEXT, attempt TEXT, lastretrydate TEXT);"
    "CREATE INDEX eventnumber_taskid_idx ON eventnumber (taskid);";

// Gives each test its own file with two connections. What check reads has been committed by db, so
// a write left in an open transaction would not show up.
struct EventDb
{
    EventDb() : path(dir.child("config.db")), check(path), db(databaseframe::open_database(path))
    {
        // EXPECT is used because ASSERT contains a return with a value, which a constructor does
        // not allow.
        EXPECT_EQ(check.exec(CREATE_EVENTNUMBER), SQLITE_OK);
        EXPECT_EQ(check.exec(EVENTNUMBER_TASK_EVENT_INDEX), SQLITE_OK);
    }
    // The order of these members matters. They are built from top to bottom, as path needs dir and
    // both connections need path, and destroyed in reverse, so the connections close before the
    // directory goes.
    TempDir dir;
    std::string path;
    SqliteFile check;
    sqlconnection db;
};

// Sets no retry date, so updating a row with such an event clears the stored date, as
// SingleWritesAndReaders shows.
RemoteEventEntity event(long long id, int task, bool handled, int retries = 0)
{
    RemoteEventEntity e(RemoteEventEntity::Platform);
    e.setEventId(id);
    e.setTaskId(task);
    e.setStatus(handled);
    e.setRetryCounter(retries);
    return e;
}

} // namespace

TEST(EventNumberTable, FlushOf250IsOneDeleteThenInsertsOf99_99_52)
{
    EventDb t;
    eventnumbersmap numbers;
    for (unsigned long long n = 1000; n < 1250; ++n)
        numbers[3][n] = n % 2 == 0;
    // Follows the db connection, so statements run through check are not counted.
    StatementTrace trace(t.db.get());
    ASSERT_TRUE(eventnumbertable::add_events_numbers(&numbers, t.db.get()));

    const auto deletes = trace.starting_with("DELETE FROM eventnumber");
    ASSERT_EQ(deletes.size(), 1u);
    // Two quotes per id make 500, which shows that one DELETE names all 250 ids. The task id is
    // not quoted.
    EXPECT_EQ(count_of(deletes[0], "'"), 500u); // 250 quoted ids
    const auto inserts = trace.starting_with("INSERT INTO eventnumber");
    ASSERT_EQ(inserts.size(), 3u);
    // n rows are joined by n - 1 UNION SELECT, hence the + 1. The 250 rows split into 99, 99 and
    // 52.
    EXPECT_EQ(count_of(inserts[0], "UNION SELECT") + 1, 99u);
    EXPECT_EQ(count_of(inserts[1], "UNION SELECT") + 1, 99u);
    EXPECT_EQ(count_of(inserts[2], "UNION SELECT") + 1, 52u);
    // One BEGIN and one COMMIT show that the delete and the three inserts share a transaction.
    EXPECT_EQ(trace.starting_with("BEGIN").size(), 1u);
    EXPECT_EQ(trace.starting_with("COMMIT").size(), 1u);

    EXPECT_EQ(t.check.count("eventnumber"), 250);
    EXPECT_EQ(t.check.rows("SELECT * FROM eventnumber WHERE eventid='1042'"),
              std::vector<std::string>{"3|1042|true|0|"});
    EXPECT_EQ(t.check.rows("SELECT * FROM eventnumber WHERE eventid='1043'"),
              std::vector<std::string>{"3|1043|false|0|"});
}

// The flush first deletes the old rows 1000 and 1100 of task 3, then two inserts bring the task to
// 198 rows, and the first row of the third insert is refused. Were the old rows still there, the
// limit would be hit within the second insert, so the count of three also proves the order.
TEST(EventNumberTable, FailingThirdInsertRollsEverythingBack)
{
    EventDb t;
    // Earlier rows of some of the numbers, with their own retry data.
    ASSERT_EQ(t.check.exec("INSERT INTO eventnumber VALUES (3, '1000', 'false', '4', '05/03/2024');"
                           "INSERT INTO eventnumber VALUES (3, '1100', 'true', '1', '');"
                           "INSERT INTO eventnumber VALUES (7, '1000', 'false', '0', '');"),
              SQLITE_OK);
    // The third INSERT of the flush is refused: by then 198 rows of task 3 stand.
    ASSERT_EQ(t.check.exec("CREATE TRIGGER refuse BEFORE INSERT ON eventnumber WHEN "
                           "(SELECT COUNT(*) FROM eventnumber WHERE taskid=3) >= 198 "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
              SQLITE_OK);
    const auto before = t.check.rows("SELECT * FROM eventnumber ORDER BY rowid");

    eventnumbersmap numbers;
    for (unsigned long long n = 1000; n < 1250; ++n)
        numbers[3][n] = true;
    StatementTrace trace(t.db.get());
    EXPECT_FALSE(eventnumbertable::add_events_numbers(&numbers, t.db.get()));
    EXPECT_EQ(trace.starting_with("INSERT INTO eventnumber").size(), 3u);
    // RAISE(ABORT) undoes just the failing statement, so the flush itself has to roll back the
    // rest. The old rows must return with their retry data and in their old order.
    EXPECT_EQ(t.check.rows("SELECT * FROM eventnumber ORDER BY rowid"), before);
}

TEST(EventNumberTable, NullMapAndEmptyTaskEntries)
{
    EventDb t;
    EXPECT_FALSE(eventnumbertable::add_events_numbers(nullptr, t.db.get()));
    eventnumbersmap numbers;
    // operator[] creates an entry for task 1 without numbers. It must be passed over without
    // failing the flush of task 2.
    numbers[1];
    numbers[2][5] = false;
    EXPECT_TRUE(eventnumbertable::add_events_numbers(&numbers, t.db.get()));
    EXPECT_EQ(t.check.rows("SELECT taskid, eventid, status FROM eventnumber"),
              std::vector<std::string>{"2|5|false"});
}

TEST(EventNumberTable, ResumePointExamples)
{
    struct Case
    {
        eventnumberlist rows;
        unsigned long long resume;
        eventnumberlist backlog;
    };
    // The resume number is the last handled one before the first pending row, and the backlog is
    // everything from that row on, handled rows included. So 5, 6, pending 7, 8 gives 6 with a
    // backlog of 7 and 8. When the first row is pending the result is one less than its number: 7
    // gives 6. No rows give 0.
    const Case cases[] = {
        {{{5, true}, {6, true}, {7, false}, {8, true}}, 6, {{7, false}, {8, true}}},
        {{{7, false}, {8, true}}, 6, {{7, false}, {8, true}}},
        {{{5, true}, {6, true}}, 6, {}},
        {{}, 0, {}},
    };
    for (const Case& c : cases) {
        const eventresume r = compute_event_resume(c.rows);
        EXPECT_EQ(r.resume, c.resume);
        EXPECT_EQ(r.backlog, c.backlog);
    }
}

TEST(EventNumberTable, ResumeTrimDeletesOnlyRowsBelowTheResumeNumber)
{
    EventDb t;
    for (auto [id, handled] : {std::pair{5LL, true}, {6LL, true}, {7LL, false}, {8LL, true}})
        ASSERT_TRUE(eventnumbertable::addEvent(event(id, 1, handled), t.db.get()));
    auto rows = eventnumbertable::get_events_numbers(1, t.db.get());
    ASSERT_TRUE(rows);
    const eventresume r = compute_event_resume(*rows);
    ASSERT_EQ(r.resume, 6u);
    // The bound itself is kept: resume number 6 deletes 5 and leaves 6 as the mark for the next
    // computation.
    ASSERT_TRUE(eventnumbertable::delete_events_numbers(1, static_cast<unsigned long>(r.resume), t.db.get()));
    EXPECT_EQ(t.check.column("SELECT eventid FROM eventnumber ORDER BY CAST(eventid AS NUMERIC)"),
              (std::vector<std::string>{"6", "7", "8"}));
}

struct TrimCase
{
    const char* name;
    eventnumberlist rows;
    std::vector<std::string> kept;
};

TEST(EventNumberTable, TrimForgetsTheHandledRowsBelowTheResumePointOnly)
{
    // The last handled row before a gap always stays, so a later computation still finds its
    // resume number. With 1 pending the resume number is 0 and no row lies below it. An empty task
    // is a success, not an error.
    const TrimCase cases[] = {
        {"AllHandledKeepsTheLast", {{5, true}, {6, true}, {7, true}}, {"7"}},
        {"HandledAfterAPendingOneStay", {{5, true}, {6, true}, {7, false}, {8, true}}, {"6", "7", "8"}},
        {"PendingFirstKeepsEverything", {{1, false}, {2, true}}, {"1", "2"}},
        {"NothingStored", {}, {}},
    };
    for (const TrimCase& c : cases) {
        EventDb t;
        for (const auto& row : c.rows)
            ASSERT_TRUE(eventnumbertable::addEvent(event(static_cast<long long>(row.first), 1, row.second),
                                                   t.db.get()));
        // Another task's rows are not its business.
        ASSERT_TRUE(eventnumbertable::addEvent(event(3, 2, true), t.db.get()));
        // Both rows of task 2 are handled, so a trim that ignored the task would remove at least
        // one of them. The count below has to find exactly these two besides the kept rows.
        ASSERT_TRUE(eventnumbertable::addEvent(event(4, 2, true), t.db.get()));
        EXPECT_TRUE(eventnumbertable::trim_handled(1, t.db.get())) << c.name;
        EXPECT_EQ(t.check.column(
                      "SELECT eventid FROM eventnumber WHERE taskid=1 ORDER BY CAST(eventid AS NUMERIC)"),
                  c.kept)
            << c.name;
        EXPECT_EQ(t.check.count("eventnumber") - static_cast<long long>(c.kept.size()), 2) << c.name;
    }
}

// Each handled event is one UPDATE: looked up by its index, not by walking
// every row of its task.
TEST(EventNumberTable, PerEventStatementsFindTheirRowThroughTheIndex)
{
    // Uses the schema made by init_config_db instead of EventDb, so the test fails if that schema
    // loses the index.
    TempDir dir;
    const std::string path = dir.child("config.db");
    ASSERT_TRUE(databaseaccess::init_config_db(path));
    const SqliteFile check(path);
    for (const char* sql : {"UPDATE eventnumber SET status='true' WHERE eventid='5' AND taskid=1",
                            "DELETE FROM eventnumber WHERE taskid=1 AND eventid IN ('5', '6')",
                            "SELECT * FROM eventnumber WHERE eventid='5' AND taskid=1"}) {
        const std::vector<std::string> plan = check.rows(std::string("EXPLAIN QUERY PLAN ") + sql);
        std::string text;
        for (const std::string& line : plan)
            text += line + "\n";
        // Both columns must appear in the plan. A search through the index on taskid alone would
        // show taskid=? only and read all rows of the task.
        EXPECT_NE(text.find("eventnumber_task_event_idx (taskid=? AND eventid=?)"), std::string::npos)
            << sql << "\n"
            << text;
    }
}

TEST(EventNumberTable, SingleWritesAndReaders)
{
    EventDb t;
    RemoteEventEntity retried = event(1042, 2, false, 3);
    retried.setLastRetryDate(QDateTime(QDate(2024, 3, 5), QTime(14, 30), Qt::LocalTime));
    ASSERT_TRUE(eventnumbertable::addEvent(retried, t.db.get()));
    ASSERT_TRUE(eventnumbertable::addEvent(event(1042, 1, true), t.db.get()));
    ASSERT_TRUE(eventnumbertable::addEvent(event(99, 1, false), t.db.get()));
    EXPECT_EQ(t.check.rows("SELECT * FROM eventnumber WHERE taskid=2"),
              std::vector<std::string>{"2|1042|false|3|05/03/2024"});

    RemoteEventEntity read = eventnumbertable::getEventFromIdAndTask(1042, 2, t.db.get());
    EXPECT_EQ(read.getEventId(), 1042);
    EXPECT_EQ(read.getTaskId(), 2);
    EXPECT_FALSE(read.getStatus());
    EXPECT_EQ(read.getRetryCounter(), 3);
    // The date is stored as day/month/year without a time, so 14:30 comes back as midnight.
    EXPECT_EQ(read.getLastRetryDate(), QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::LocalTime));
    // An event id of 0 is how the reader reports that no row matched.
    EXPECT_EQ(eventnumbertable::getEventFromIdAndTask(5555, 2, t.db.get()).getEventId(), 0);

    RemoteEventEntity handled = event(1042, 2, true, 4);
    ASSERT_TRUE(eventnumbertable::updateEvent(handled, t.db.get()));
    EXPECT_EQ(t.check.rows("SELECT * FROM eventnumber WHERE taskid=2"),
              std::vector<std::string>{"2|1042|true|4|"});
    handled.setRetryCounter(6);
    ASSERT_TRUE(eventnumbertable::updateEventWithTask(handled, t.db.get()));
    EXPECT_EQ(t.check.rows("SELECT attempt FROM eventnumber WHERE taskid=2"), std::vector<std::string>{"6"});

    EXPECT_EQ(eventnumbertable::getEventsInTask(1, t.db.get()).size(), 2);
    EXPECT_EQ(eventnumbertable::getEventTable(t.db.get()).size(), 3);
    // The highest id is found by number; in text order 99 would come after 1042.
    EXPECT_EQ(eventnumbertable::getLastEventId(t.db.get()), 1042);

    // Takes no task, so it removes 1042 from tasks 1 and 2 alike.
    ASSERT_TRUE(eventnumbertable::deleteEventWithId(1042, t.db.get()));
    EXPECT_EQ(t.check.column("SELECT eventid FROM eventnumber"), std::vector<std::string>{"99"});
    ASSERT_TRUE(eventnumbertable::purgeEventNumbers(t.db.get()));
    EXPECT_EQ(eventnumbertable::getLastEventId(t.db.get()), 0);
}

TEST(EventNumberTable, BoundsAndTaskDeletes)
{
    EventDb t;
    eventnumbersmap numbers;
    for (unsigned long long n : {8ULL, 9ULL, 10ULL, 11ULL, 100ULL})
        numbers[4][n] = true;
    numbers[5][9] = true;
    ASSERT_TRUE(eventnumbertable::add_events_numbers(&numbers, t.db.get()));
    // Numeric, not text, comparison: 100 is above 11.
    ASSERT_TRUE(eventnumbertable::deleteUpperEventNumber(4, 10, t.db.get()));
    EXPECT_EQ(
        t.check.column("SELECT eventid FROM eventnumber WHERE taskid=4 ORDER BY CAST(eventid AS NUMERIC)"),
        (std::vector<std::string>{"8", "9", "10"}));
    ASSERT_TRUE(eventnumbertable::delete_events_numbers(4, 9UL, t.db.get()));
    EXPECT_EQ(
        t.check.column("SELECT eventid FROM eventnumber WHERE taskid=4 ORDER BY CAST(eventid AS NUMERIC)"),
        (std::vector<std::string>{"9", "10"}));
    // Without a number the call clears the whole task; task 5 keeps its row.
    ASSERT_TRUE(eventnumbertable::delete_events_numbers(4, t.db.get()));
    EXPECT_EQ(t.check.rows("SELECT taskid, eventid FROM eventnumber"), std::vector<std::string>{"5|9"});
}

TEST(EventNumberTable, UnparsableRowEndsTheRead)
{
    EventDb t;
    ASSERT_EQ(t.check.exec("INSERT INTO eventnumber VALUES (1, '10', 'true', '0', '');"
                           "INSERT INTO eventnumber VALUES (1, '11', 'false', '', '');"
                           "INSERT INTO eventnumber VALUES (1, '12', 'false', '0', '');"),
              SQLITE_OK);
    // The attempt value of row 11 does not parse, which ends the read of complete rows there. Row
    // 10 is returned, and row 12 is not reached although it is well formed.
    const QList<RemoteEventEntity> events = eventnumbertable::getEventTable(t.db.get());
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.at(0).getEventId(), 10);
    // The ids still parse, so the numbers list and the highest id are whole.
    auto list = eventnumbertable::get_events_numbers(1, t.db.get());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 3u);
    EXPECT_EQ(eventnumbertable::getLastEventId(t.db.get()), 12);
    // A row whose id is not a number is skipped by every reader alike.
    ASSERT_EQ(t.check.exec("INSERT INTO eventnumber VALUES (1, 'x', 'false', '0', '')"), SQLITE_OK);
    list = eventnumbertable::get_events_numbers(1, t.db.get());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 3u);
    EXPECT_EQ(eventnumbertable::getLastEventId(t.db.get()), 12);
}

// The readers of stored event numbers agree: negative ids and ids past the
// largest the stream takes are skipped by each, the largest is kept by each.
TEST(EventNumberTable, ReadersAgreeOnNegativeAndOutOfRangeIds)
{
    EventDb t;
    // Besides -5, three ids are too large: 9223372036854775807 is one past the highest accepted
    // value, 18446744073709551615 still fits an unsigned 64-bit integer, and 99999999999999999999
    // fits none. This separates a range check from a mere parse failure.
    ASSERT_EQ(t.check.exec("INSERT INTO eventnumber VALUES (1, '7', 'true', '0', '');"
                           "INSERT INTO eventnumber VALUES (1, '-5', 'true', '0', '');"
                           "INSERT INTO eventnumber VALUES (1, '9223372036854775807', 'true', '0', '');"
                           "INSERT INTO eventnumber VALUES (1, '18446744073709551615', 'true', '0', '');"
                           "INSERT INTO eventnumber VALUES (1, '99999999999999999999', 'true', '0', '');"
                           "INSERT INTO eventnumber VALUES (1, '9223372036854775806', 'false', '0', '');"),
              SQLITE_OK);
    std::set<long long> from_rows;
    for (const RemoteEventEntity& row : eventnumbertable::getEventsInTask(1, t.db.get()))
        from_rows.insert(row.getEventId());
    std::set<long long> from_numbers;
    const auto list = eventnumbertable::get_events_numbers(1, t.db.get());
    ASSERT_TRUE(list);
    for (const auto& number : *list)
        from_numbers.insert(static_cast<long long>(number.first));
    const std::set<long long> expected{7, 9223372036854775806LL};
    EXPECT_EQ(from_rows, expected);
    EXPECT_EQ(from_numbers, expected);
    EXPECT_EQ(eventnumbertable::getLastEventId(t.db.get()), 9223372036854775806LL);
    // The row for -5 exists, yet the lookup answers as if nothing had matched.
    EXPECT_EQ(eventnumbertable::getEventFromId(-5, t.db.get()).getEventId(), 0);
}

TEST(EventNumberTable, WrongColumnCountGivesEmptyResults)
{
    TempDir dir;
    SqliteFile check(dir.child("c.db"));
    ASSERT_EQ(check.exec("CREATE TABLE eventnumber (taskid INTEGER, eventid TEXT, status TEXT);"
                         "INSERT INTO eventnumber VALUES (1, '10', 'true')"),
              SQLITE_OK);
    sqlconnection db(databaseframe::open_database(dir.child("c.db")));
    EXPECT_TRUE(eventnumbertable::getEventTable(db.get()).isEmpty());
    // Gives no list at all rather than an empty one, so a caller can tell a failed read from a
    // task without rows.
    EXPECT_FALSE(eventnumbertable::get_events_numbers(1, db.get()));
    EXPECT_EQ(eventnumbertable::getLastEventId(db.get()), 0);
}

} // namespace RUVED_UNITY_ID
