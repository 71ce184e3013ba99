/*
 * Turns remote events and batches of event numbers into rows of the eventnumber table and back.
 * Adding or updating a single event takes a transaction of its own, deletions go through a request
 * that retries on a lock, and the batch writer deletes the old rows of its numbers and inserts the
 * new ones in one transaction. Event numbers are bound as text, so statements that sort them or
 * compare them with a bound cast them first. Trimming reads a task's numbers in ascending order,
 * computes the resume point from them and deletes what lies below it.
 */
#include "storage/eventnumbertable.h"

#include "MiscClasses/conversions.h"
#include "model/event_ids.h"
#include "storage/dblog.h"

#include <exception>

namespace {

const char* const EVENT_ADD_ERROR = "[DB] Impossible d'ajouter un evenement dans la table eventnumber : ";

std::string flag(bool value)
{
    return conversions::bool_to_string(value);
}

std::string event_text(long long id)
{
    return std::to_string(id);
}

// Fills the record from a row, field by field; false at the first value that
// does not parse (the fields before it stay set).
// A row whose event number is not an id of the stream (a sign, a value past
// the largest id) is skipped by every reader alike.
bool stored_id(sqlite3_stmt* stmt, long long& id)
{
    const std::string text = databaseframe::get_param(stmt, 1);
    if (event_ids::read_stored(text, id))
        return true;
    dblog::write(dblog::warn, "[DB] Numero d'evenement illisible ignore : \"" + text + "\"");
    return false;
}

// The event id is left to the caller, which has it from stored_id. A task id that does not parse
// leaves only the status set; a bad retry counter leaves status and task set.
bool row_to_event(sqlite3_stmt* stmt, RemoteEventEntity& event)
{
    try {
        // Anything but the exact text "true" reads as false.
        event.setStatus(databaseframe::get_param(stmt, 2) == "true");
        event.setTaskId(static_cast<int>(conversions::string_to_uint(databaseframe::get_param(stmt, 0))));
        event.setRetryCounter(
            static_cast<int>(conversions::string_to_uint(databaseframe::get_param(stmt, 3))));
        event.setLastRetryDateStr(databaseframe::get_param(stmt, 4));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

QList<RemoteEventEntity> read_events(sqlite3* db, const std::string& sql, const sqlparams& params)
{
    QList<RemoteEventEntity> events;
    sqlstatement stmt(db, sql);
    if (!stmt.ok() || !stmt.bind(params))
        return events;
    // Values are fetched by position, so a table of another width is not read at all.
    if (sqlite3_column_count(stmt.get()) != eventnumbertable::EVENTNUMBER_TABLE_COLUMN_COUNT)
        return events;
    while (stmt.step() == SQLITE_ROW) {
        long long id = 0;
        if (!stored_id(stmt.get(), id))
            continue;
        RemoteEventEntity event(RemoteEventEntity::Platform);
        event.setEventId(id);
        // A bad number skips just its own row, but a row that fails here ends the list, and the
        // events before it are still returned.
        if (!row_to_event(stmt.get(), event))
            break;
        events.append(event);
    }
    return events;
}

// Takes the first row only. With no row, an unreadable number or a failed statement, the event
// comes back without an id, and the caller cannot tell these cases apart. A later field that does
// not parse leaves the event partly filled, its id included.
RemoteEventEntity read_event(sqlite3* db, const std::string& sql, const sqlparams& params)
{
    RemoteEventEntity event(RemoteEventEntity::Platform);
    sqlstatement stmt(db, sql);
    if (!stmt.ok() || !stmt.bind(params))
        return event;
    if (sqlite3_column_count(stmt.get()) != eventnumbertable::EVENTNUMBER_TABLE_COLUMN_COUNT)
        return event;
    long long id = 0;
    if (stmt.step() == SQLITE_ROW && stored_id(stmt.get(), id)) {
        event.setEventId(id);
        row_to_event(stmt.get(), event);
    }
    return event;
}

// One write of a single event in its own transaction.
bool single_event_write(sqlite3* db, const std::string& sql, const sqlparams& params,
                        const std::string& error_prefix)
{
    return databaseframe::request_in_transaction(sql, params, db, error_prefix);
}

bool delete_with_key(sqlite3* db, const std::string& sql, const sqlparams& params)
{
    if (databaseframe::request_locked_retry(sql, params, db))
        return true;
    dblog::key(dblog::error, "TV2_DELETE_EVENTNUMBERS_FROM_CACHE_ERROR");
    return false;
}

std::string in_list(std::size_t count)
{
    return databaseframe::markers(count, "?", ", ");
}

} // namespace

bool eventnumbertable::addEvent(const RemoteEventEntity& event, sqlite3* db)
{
    // The statement names no columns, so the values must follow the table's order: task, event
    // number, status, attempt, last retry date.
    return single_event_write(db, "INSERT INTO eventnumber VALUES(?, ?, ?, ?, ?);",
                              {static_cast<long long>(event.getTaskId()), event_text(event.getEventId()),
                               flag(event.getStatus()), std::to_string(event.getRetryCounter()),
                               event.getLastRetryDateStr()},
                              EVENT_ADD_ERROR);
}

bool eventnumbertable::updateEvent(const RemoteEventEntity& event, sqlite3* db)
{
    const long long task = event.getTaskId();
    // taskid is set to the same value the condition asks for, so an update cannot move a row to
    // another task.
    return single_event_write(
        db,
        "UPDATE eventnumber SET status=?, taskid=?, attempt=?, lastretrydate=? WHERE eventid=? AND taskid=?;",
        {flag(event.getStatus()), task, std::to_string(event.getRetryCounter()), event.getLastRetryDateStr(),
         event_text(event.getEventId()), task},
        "[DB] Impossible de mettre a jour un evenement dans la table eventnumber (evid=" +
            event_text(event.getEventId()) + ") : ");
}

bool eventnumbertable::updateEventWithTask(const RemoteEventEntity& event, sqlite3* db)
{
    // The attempt goes in as a number here, as this statement always wrote it.
    return single_event_write(
        db, "UPDATE eventnumber SET status=?, attempt=?, lastretrydate=? WHERE eventid=? AND taskid=?;",
        {flag(event.getStatus()), static_cast<long long>(event.getRetryCounter()),
         event.getLastRetryDateStr(), event_text(event.getEventId()),
         static_cast<long long>(event.getTaskId())},
        "[DB] Impossible de mettre a jour un evenement with_task dans la table eventnumber (evid=" +
            event_text(event.getEventId()) + ") : ");
}

bool eventnumbertable::deleteEventWithId(long long eventId, sqlite3* db)
{
    // The condition has no task, so the number goes for every task that has it.
    return request_locked_retry("DELETE FROM eventnumber WHERE eventid=?;", {event_text(eventId)}, db);
}

bool eventnumbertable::purgeEventNumbers(sqlite3* db)
{
    return delete_with_key(db, "DELETE FROM eventnumber", {});
}

bool eventnumbertable::delete_events_numbers(int taskId, sqlite3* db)
{
    return delete_with_key(db, "DELETE FROM eventnumber WHERE taskid=?", {static_cast<long long>(taskId)});
}

bool eventnumbertable::delete_events_numbers(int taskId, unsigned long bound, sqlite3* db)
{
    // Without the cast, numbers stored as text would compare character by character, which puts 10
    // before 9. The bound itself stays: with 10, number 9 goes and 10 is kept.
    return delete_with_key(db, "DELETE FROM eventnumber WHERE taskid=? AND CAST(eventid AS NUMERIC) < ?",
                           {static_cast<long long>(taskId), static_cast<long long>(bound)});
}

bool eventnumbertable::deleteUpperEventNumber(int taskId, unsigned long bound, sqlite3* db)
{
    // The mirror case: with a bound of 10, number 11 goes and 10 is kept.
    return delete_with_key(db, "DELETE FROM eventnumber WHERE taskid=? AND CAST(eventid AS NUMERIC) > ?",
                           {static_cast<long long>(taskId), static_cast<long long>(bound)});
}

// With ownTransaction false, the caller must hold a transaction if it wants all or nothing: chunks
// deleted before a failing one are not restored here.
bool eventnumbertable::delete_events_numbers(const taskeventnumbers& numbers, int taskId, bool ownTransaction,
                                             sqlite3* db)
{
    if (numbers.empty())
        return true;
    std::unique_ptr<sqltransaction> transaction;
    if (ownTransaction)
        transaction = std::make_unique<sqltransaction>(db);

    // Ids are bound as text, in the same form add_events_numbers writes them.
    std::vector<std::string> ids;
    ids.reserve(numbers.size());
    for (const auto& entry : numbers)
        ids.push_back(std::to_string(entry.first));

    // 1200 ids make three statements, with 500, 500 and 200 values.
    for (std::size_t start = 0; start < ids.size(); start += IN_LIST_CHUNK) {
        const std::size_t count = std::min(IN_LIST_CHUNK, ids.size() - start);
        sqlparams params{static_cast<long long>(taskId)};
        for (std::size_t i = 0; i < count; ++i)
            params.emplace_back(ids[start + i]);
        const std::string sql =
            "DELETE FROM eventnumber WHERE taskid=? AND eventid IN (" + in_list(count) + ");";
        if (!request_locked_retry(sql, params, db)) {
            dblog::key(dblog::debug, "TV2_DELETE_EVENTNUMBERS_FROM_CACHE_ERROR");
            return false; // the transaction, when it is ours, rolls back
        }
    }
    return transaction ? transaction->commit() : true;
}

bool eventnumbertable::add_events_numbers(const eventnumbersmap* numbers, sqlite3* db)
{
    if (numbers == nullptr)
        return false;
    sqltransaction transaction(db);
    static const std::string first_row = "INSERT INTO eventnumber SELECT ? AS taskid, ? AS eventid, ? AS "
                                         "status, ? AS attempt, ? AS lastretrydate";
    // UNION drops rows that are equal, but the numbers of one task are unique keys of its map, so
    // no row is lost.
    static const std::string next_row = " UNION SELECT ?, ?, ?, ?, ?";

    for (const auto& task : *numbers) {
        // The old rows go first, so a number written again replaces its row instead of standing
        // twice. The deletion joins the transaction opened above, so a failed insert brings those
        // rows back.
        if (!delete_events_numbers(task.second, task.first, false, db))
            return false;
        if (task.second.empty())
            continue;

        std::string sql;
        sqlparams params;
        int terms = 0;
        // Sends the rows gathered so far and empties the buffers for the next statement; with
        // nothing gathered it succeeds without a request.
        auto flush = [&]() {
            if (sql.empty())
                return true;
            if (!request_locked_retry(sql, params, db)) {
                dblog::key(dblog::debug, "TV2_ADD_EVENTNUMBERS_TO_CACHE_ERROR", error_message(db),
                           std::to_string(terms));
                return false;
            }
            sql.clear();
            params.clear();
            terms = 0;
            return true;
        };
        for (const auto& number : task.second) {
            const std::string& piece = sql.empty() ? first_row : next_row;
            // The limits are checked before the row is added. After 99 rows terms is 297 and one
            // more would reach 300, so those 99 are sent, with 495 bound values, and the 100th row
            // opens the next statement.
            if (!sql.empty() &&
                (terms + 3 >= BATCH_TERM_LIMIT || sql.size() + piece.size() > MAX_STATEMENT_LENGTH)) {
                if (!flush())
                    return false;
            }
            terms += 3;
            // Tested again because the flush may just have emptied sql, in which case this row
            // needs the opening form that names the columns.
            sql += sql.empty() ? first_row : next_row;
            params.emplace_back(static_cast<long long>(task.first));
            params.emplace_back(std::to_string(number.first));
            params.emplace_back(flag(number.second));
            // A row written by the batch starts with no attempts and an empty retry date.
            params.emplace_back(std::string("0"));
            params.emplace_back(std::string());
        }
        // The buffers belong to this task alone, so its last, partly filled statement has to go
        // before the loop moves on.
        if (!flush())
            return false;
    }
    // Every failure above returns before this commit, which undoes the rows of the tasks already
    // written as well as those of the failing one.
    return transaction.commit();
}

QList<RemoteEventEntity> eventnumbertable::getEventTable(sqlite3* db)
{
    return read_events(db, "SELECT * FROM eventnumber;", {});
}

QList<RemoteEventEntity> eventnumbertable::getEventsInTask(int taskId, sqlite3* db)
{
    return read_events(db, "SELECT * FROM eventnumber WHERE taskid=?;", {static_cast<long long>(taskId)});
}

RemoteEventEntity eventnumbertable::getEventFromId(long long eventId, sqlite3* db)
{
    return read_event(db, "SELECT * FROM eventnumber WHERE eventid=?;", {event_text(eventId)});
}

RemoteEventEntity eventnumbertable::getEventFromIdAndTask(long long eventId, int taskId, sqlite3* db)
{
    return read_event(db, "SELECT * FROM eventnumber WHERE eventid=? AND taskid=?;",
                      {event_text(eventId), static_cast<long long>(taskId)});
}

// Finds the largest number over all tasks by parsing each row, so unreadable numbers are left out
// just as in the other readers. 0 stands for an empty table and for a failure alike.
long long eventnumbertable::getLastEventId(sqlite3* db)
{
    sqlstatement stmt(db, "SELECT * FROM eventnumber;");
    if (!stmt.ok() || sqlite3_column_count(stmt.get()) != EVENTNUMBER_TABLE_COLUMN_COUNT)
        return 0;
    long long last = 0;
    try {
        while (stmt.step() == SQLITE_ROW) {
            long long id = 0;
            if (!stored_id(stmt.get(), id))
                continue;
            // The value is not used: a task id that does not parse throws, and the whole answer
            // becomes 0.
            conversions::string_to_uint(get_param(stmt.get(), 0));
            if (id > last)
                last = id;
        }
    } catch (const std::exception&) {
        return 0;
    }
    // The loop ends on a read error as well as after the last row. The check after finalizing
    // tells the two apart, so the maximum of a partial read is not returned.
    stmt.finalize();
    return no_error(db) ? last : 0;
}

std::unique_ptr<eventnumberlist> eventnumbertable::get_events_numbers(int taskId, sqlite3* db)
{
    // compute_event_resume needs the numbers in ascending order, and by value: sorted as text, 10
    // would come before 9.
    sqlstatement stmt(db, "SELECT * FROM eventnumber WHERE taskid=? ORDER BY CAST(eventid AS NUMERIC) ASC;");
    if (!stmt.ok() || !stmt.bind({static_cast<long long>(taskId)}))
        return nullptr;
    if (sqlite3_column_count(stmt.get()) != EVENTNUMBER_TABLE_COLUMN_COUNT)
        return nullptr;
    auto list = std::make_unique<eventnumberlist>();
    try {
        while (stmt.step() == SQLITE_ROW) {
            long long id = 0;
            if (stored_id(stmt.get(), id))
                list->emplace_back(static_cast<unsigned long long>(id), get_param(stmt.get(), 2) == "true");
        }
    } catch (const std::exception&) {
        return nullptr;
    }
    // A read cut short must not pass for the full list, or trim_handled would work out a resume
    // point from part of the rows.
    stmt.finalize();
    if (!no_error(db))
        return nullptr;
    return list;
}

bool eventnumbertable::trim_handled(int taskId, sqlite3* db)
{
    const std::unique_ptr<eventnumberlist> rows = get_events_numbers(taskId, db);
    if (!rows)
        return false;
    const unsigned long long resume = compute_event_resume(*rows).resume;
    // Only handled rows can lie below the resume point, since it never passes the first pending
    // number. A handled row at the point itself is kept, so the next computation finds the same
    // point again.
    return resume == 0 || delete_events_numbers(taskId, static_cast<unsigned long>(resume), db);
}

// Walks the numbers once, moving the resume point over handled ones until the first pending one.
// With 5 and 6 handled, 7 pending and 8 handled, resume is 6 and the backlog holds 7 and 8; with 7
// pending as the first row, resume is 6 as well. No rows give 0 and an empty backlog.
eventresume compute_event_resume(const eventnumberlist& rows)
{
    eventresume result;
    bool pending_seen = false;
    for (const auto& row : rows) {
        if (row.second) {
            // A handled number behind a pending one must not move the point, or the pending one
            // would be passed over. It goes to the backlog with its flag, because a stream resumed
            // earlier reaches it again.
            if (pending_seen)
                result.backlog.push_back(row);
            else
                result.resume = row.first;
        } else {
            // Resume just before the first pending number; before 0 there is
            // nothing, and the subtraction would wrap to 2^64-1.
            if (!pending_seen && result.resume == 0 && row.first > 0)
                result.resume = row.first - 1;
            result.backlog.push_back(row);
            pending_seen = true;
        }
    }
    return result;
}
