/*
 * Gathers event rows in memory and replays them in order inside one immediate transaction, either
 * on flush or at destruction. The connection is opened by the first operation that needs it and
 * reused until the batch is destroyed. Numbers and flags other than the task are bound as text,
 * and read_all turns them back. Within a batch the order matters: a deletion takes effect before
 * the rows added after it.
 */
#include "engine/eventnumber_batch.h"

#include "engine/enginelog.h"
#include "storage/databaseframe.h"

#include <cstdlib>
#include <sqlite3.h>
#include <sys/stat.h>

std::atomic<unsigned long long> eventnumber_batch::opens_{0};

namespace {

constexpr int BUSY_TIMEOUT_MS = 5000;

const char* flag(bool value)
{
    return value ? "true" : "false";
}

// Runs one prepared statement with its values; true when it completed.
bool run(sqlstatement& statement, const sqlparams& values)
{
    // A statement is reused for many rows, so it must be reset before new values can be bound;
    // clearing keeps no value from the previous row.
    sqlite3_reset(statement.get());
    sqlite3_clear_bindings(statement.get());
    return statement.bind(values) && statement.step() == SQLITE_DONE;
}

} // namespace

eventnumber_batch::eventnumber_batch(std::string configPath) : path_(std::move(configPath)) {}

eventnumber_batch::~eventnumber_batch()
{
    // Rows still pending are written here, but the result is lost; a caller who needs it calls
    // flush first.
    if (!rows_.empty())
        flush();
    if (db_ != nullptr)
        databaseframe::close_database(db_);
}

void eventnumber_batch::add(const RemoteEventEntity& event, mode how)
{
    add(event, how, event.getLastRetryDateStr());
}

void eventnumber_batch::add(const RemoteEventEntity& event, mode how, const std::string& dateText)
{
    add(row{event.getTaskId(), event.getEventId(), event.getStatus(), event.getRetryCounter(), dateText,
            how});
}

void eventnumber_batch::add(row r)
{
    if (r.event > 0)
        rows_.push_back(std::move(r));
}

void eventnumber_batch::remove(long long eventId)
{
    row r;
    r.event = eventId;
    r.erase = true;
    // Goes straight to the list, without the check on the id that add makes. Only the id and the
    // erase flag matter to write, which deletes rows of that id whatever their task.
    rows_.push_back(std::move(r));
}

bool eventnumber_batch::flush()
{
    if (rows_.empty())
        return true;
    // A failed open skips the write, yet the rows are cleared below all the same, so calling flush
    // again does not retry them.
    const bool written = open() && write(rows_);
    rows_.clear();
    return written;
}

std::size_t eventnumber_batch::row_count()
{
    if (!open())
        return 0;
    sqlstatement count(db_, "SELECT COUNT(*) FROM eventnumber;");
    if (!count.ok() || count.step() != SQLITE_ROW)
        return 0;
    return static_cast<std::size_t>(sqlite3_column_int64(count.get(), 0));
}

bool eventnumber_batch::open()
{
    if (db_ != nullptr)
        return true;
    // A missing file makes the open fail here, before the database layer is asked for it.
    struct stat st;
    if (::stat(path_.c_str(), &st) != 0)
        return false;
    db_ = databaseframe::open_database(path_);
    if (db_ == nullptr)
        return false;
    ++opens_;
    // Another connection may hold the write lock; SQLite then keeps trying for up to five seconds
    // before it reports busy.
    sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
    return true;
}

bool eventnumber_batch::read_all(const row_reader& read)
{
    if (!open())
        return false;
    sqlstatement select(db_, "SELECT taskid, eventid, status, attempt, lastretrydate FROM eventnumber;");
    if (!select.ok())
        return false;
    // A NULL column becomes an empty string, which the number conversions below read as 0 and the
    // flag test as false.
    const auto text = [&select](int column) {
        const unsigned char* value = sqlite3_column_text(select.get(), column);
        return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    int rc;
    while ((rc = select.step()) == SQLITE_ROW) {
        row r;
        r.task = sqlite3_column_int(select.get(), 0);
        r.event = std::strtoll(text(1).c_str(), nullptr, 10);
        r.processed = text(2) == "true";
        r.retries = static_cast<int>(std::strtol(text(3).c_str(), nullptr, 10));
        r.date = text(4);
        read(r);
    }
    // The loop also ends on an error, so only SQLITE_DONE proves that the whole table was read;
    // rows already passed to the reader are not taken back.
    return rc == SQLITE_DONE;
}

bool eventnumber_batch::write(const std::vector<row>& rows)
{
    sqlite3* raw = db_;
    // Several threads write rows at once, each on its own connection.
    sqltransaction transaction(raw, sqltransaction::kind::immediate);
    if (!transaction.started())
        return false;
    // An immediate transaction takes the write lock at its start, so the update and the insert of
    // an upsert cannot be split by another writer.
    sqlstatement update(raw, "UPDATE eventnumber SET status=?, attempt=?, lastretrydate=? "
                             "WHERE eventid=? AND taskid=?;");
    sqlstatement insert(raw, "INSERT INTO eventnumber VALUES(?, ?, ?, ?, ?);");
    // Deletions of consecutive rows are gathered in a temporary table and
    // done in one pass over the event table.
    if (!databaseframe::make_request("CREATE TEMP TABLE IF NOT EXISTS gone_events (id TEXT PRIMARY KEY);",
                                     raw))
        return false;
    sqlstatement gone(raw, "INSERT OR IGNORE INTO gone_events VALUES(?);");
    sqlstatement erase(raw, "DELETE FROM eventnumber WHERE eventid IN (SELECT id FROM temp.gone_events);");
    if (!update.ok() || !insert.ok() || !gone.ok() || !erase.ok())
        return false;
    bool erasing = false;
    // Carries out the deletions gathered so far, then empties the temporary table so that a later
    // pass does not delete the same ids again. For remove 7, remove 8, add 7, both ids go in one
    // DELETE before 7 is inserted; run at the very end instead, it would erase the new row as
    // well.
    const auto endErasing = [&]() {
        if (!erasing)
            return true;
        erasing = false;
        return run(erase, {}) && databaseframe::make_request("DELETE FROM temp.gone_events;", raw);
    };
    for (const row& r : rows) {
        const std::string id = std::to_string(r.event);
        if (r.erase) {
            erasing = true;
            if (!run(gone, {id}))
                return false;
            continue;
        }
        if (!endErasing())
            return false;
        const long long task = r.task;
        // An upsert tries the update first. If no row has this event and task, the change count is
        // 0 and it falls through to the insert; the count must be read before another statement
        // runs. Mode update stops here even when nothing matched.
        if (r.how != mode::insert) {
            if (!run(update, {std::string(flag(r.processed)), std::to_string(r.retries), r.date, id, task}))
                return false;
            if (r.how == mode::update || sqlite3_changes(raw) > 0)
                continue;
        }
        if (!run(insert, {task, id, std::string(flag(r.processed)), std::to_string(r.retries), r.date})) {
            enginelog::error("[DB] Impossible d'ajouter un evenement dans la table eventnumber : " +
                             databaseframe::error_message(raw));
            return false;
        }
    }
    // Deletions at the end of the batch have no later write to trigger them, so they are done
    // here, before the commit.
    if (!endErasing())
        return false;
    return transaction.commit();
}

unsigned long long eventnumber_batch::connection_opens()
{
    return opens_.load();
}
