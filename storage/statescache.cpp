/*
 * Keeps path states and sync folders in an SQLite cache, with the values bound to the statements.
 * init_states_cache_db() opens its own connection and builds the tables; the other database
 * methods work on a connection handed in by the caller. Inserts of states run in an explicit
 * transaction that is rolled back when a statement fails, while deletes go through
 * request_locked_retry(). Large maps are cut twice: first by the length the literal text would
 * have, then by the connection's parameter limit.
 */
#include "storage/statescache.h"

#include "MiscClasses/genericfilesystem.h"
#include "storage/databaseframe.h"
#include "storage/dblog.h"

#include <QString>
#include <algorithm>

namespace {

const char* const add_states_head = "INSERT OR REPLACE INTO state (name,state,lockstate) VALUES ";
const char* const delete_states_head = "DELETE FROM state WHERE name IN (";

std::string normalized(std::string const& path)
{
    return genericfilesystem::make_normalized_path(path);
}

// Highest number of rows whose values fit the connection's parameter limit.
size_t rows_per_statement(sqlite3* db, size_t params_per_row)
{
    // A new value of -1 only reads the limit and changes nothing. With a limit of 999 and three
    // values per row, 333 rows fit.
    const int limit = sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    // The floor of one keeps the callers' loops advancing even when a row needs more parameters
    // than the limit.
    return std::max<size_t>(1, static_cast<size_t>(limit > 0 ? limit : 999) / params_per_row);
}

// One row ready for binding, with both enum values as integers. The TEXT columns store them as
// text, so they match the string that getPathWithState() binds.
struct staterow
{
    std::string key;
    long long state;
    long long lock;
};

// Rows per INSERT: the parameter limit's share, else the largest power of
// two left. A batch of any size then runs through a handful of statement
// texts, each prepared once per connection and kept, instead of one text
// (and one preparation) per batch size.
size_t rows_in_next_statement(size_t left, size_t per)
{
    if (left >= per)
        return per;
    // Doubles while the result still fits: 10 rows left give 8, and the next call, with 2 left,
    // gives 2.
    size_t count = 1;
    while (count * 2 <= left)
        count *= 2;
    return count;
}

// Runs one batch of rows, in order, as multi-row INSERTs with every value bound.
bool run_insert_batch(const std::vector<staterow>& rows, sqlite3* db)
{
    const size_t per = rows_per_statement(db, 3);
    size_t count = 0;
    // The step is the count chosen inside the loop, so first lands just after the rows already
    // inserted. Order matters, as a later row replaces an earlier one of the same name.
    for (size_t first = 0; first < rows.size(); first += count) {
        count = rows_in_next_statement(rows.size() - first, per);
        sqlparams params;
        params.reserve(count * 3);
        for (size_t i = first; i < first + count; ++i) {
            params.emplace_back(rows[i].key);
            params.emplace_back(rows[i].state);
            params.emplace_back(rows[i].lock);
        }
        // Stops at the first failure and leaves the undoing of earlier statements to the caller's
        // transaction.
        if (!databaseframe::make_request(add_states_head + databaseframe::markers(count, "(?,?,?)", ","),
                                         params, db))
            return false;
    }
    return true;
}

// Deletes the keys in chunks of the parameter limit; only the last chunk can be shorter. An empty
// list runs nothing and counts as success. No transaction is opened here, so unless the caller
// holds one, chunks already deleted stay deleted when a later one fails.
bool run_delete_batch(const std::vector<std::string>& keys, sqlite3* db)
{
    const size_t per = rows_per_statement(db, 1);
    for (size_t first = 0; first < keys.size(); first += per) {
        const size_t count = std::min(per, keys.size() - first);
        sqlparams params(keys.begin() + static_cast<long>(first),
                         keys.begin() + static_cast<long>(first + count));
        const std::string sql = delete_states_head + databaseframe::markers(count, "?", ", ") + ");";
        if (!databaseframe::request_locked_retry(sql, params, db))
            return false;
    }
    return true;
}

} // namespace

std::string statescache::state_key(std::string const& path)
{
    std::string key = normalized(path);
    const auto at = key.find("://");
    if (at != std::string::npos)
        key.replace(at, 3, ":/");
    return key;
}

// Expects a database without these tables: the statements have no IF NOT EXISTS, so a second run
// on the same file returns false.
bool statescache::init_states_cache_db(std::string const& path)
{
    sqlconnection db(databaseframe::open_database(path));
    if (!db) {
        dblog::key(dblog::error, "TV2_OPEN_CACHE_ERROR", path);
        return false;
    }
    // UNIQUE on state.name is what lets INSERT OR REPLACE overwrite a path's row instead of adding
    // a second one.
    static const char* const schema[] = {
        "CREATE TABLE state (name TEXT UNIQUE, state TEXT, lockstate TEXT)",
        "CREATE TABLE syncdir (name TEXT)",
        "CREATE INDEX state_name_idx ON state (name)",
        "CREATE INDEX syncdir_name_idx ON syncdir (name)",
    };
    for (const char* statement : schema) {
        if (!databaseframe::make_request(statement, db.get()))
            return false;
    }
    return true;
}

bool statescache::add_state(std::string const& path, FileStatus::FileStatus state, LockType::LockType lock,
                            sqlite3* db)
{
    const std::string key = state_key(path);
    databaseframe::begin_transaction(db);
    const sqlparams params{key, std::to_string(static_cast<int>(state)),
                           std::to_string(static_cast<int>(lock))};
    // There is no column list, so the values must follow the table's column order: name, state,
    // lockstate.
    if (!databaseframe::make_request("INSERT OR REPLACE INTO state VALUES(?, ?, ?)", params, db)) {
        // Ends the transaction before returning, so the connection can be used for the next one.
        databaseframe::rollback(db);
        dblog::key(dblog::debug, "TV2_ADD_STATE_TO_CACHE_ERROR", path);
        return false;
    }
    if (databaseframe::commit_busy_retry(db) != SQLITE_OK) {
        dblog::key(dblog::debug, "TV2_ADD_STATE_TO_CACHE_ERROR", path);
        return false;
    }
    return true;
}

bool statescache::add_states(pathstatemap const& states, sqlite3* db)
{
    databaseframe::begin_transaction(db);

    // Batches follow the length the literal statement would have, counted in
    // UTF-16 units as the statement text is measured.
    const long long head_length = static_cast<long long>(QString::fromUtf8(add_states_head).size());
    // Starts with one empty batch so that batches.back() is valid from the first row. An empty map
    // leaves it empty, and the loop below skips it.
    std::vector<std::vector<staterow>> batches(1);
    long long running = head_length;
    for (const auto& entry : states) {
        const long long state = static_cast<int>(boost::get<0>(entry.second));
        const long long lock = static_cast<int>(boost::get<1>(entry.second));
        // This text is built only to be measured; the values themselves reach SQLite through
        // bindings.
        const std::string value =
            "(\"" + entry.first + "\"," + std::to_string(state) + "," + std::to_string(lock) + ")";
        const long long length = static_cast<long long>(QString::fromStdString(value).size());
        // A row that is too long on its own still joins an empty batch, since no further cut could
        // make it shorter.
        if (running + length < MAX_STATEMENT_LENGTH || batches.back().empty()) {
            running += length;
        } else {
            batches.emplace_back();
            running = head_length + length;
        }
        batches.back().push_back({entry.first, state, lock});
    }

    // The batches share one transaction, so a failed statement in a later batch also undoes the
    // earlier ones.
    for (const auto& batch : batches) {
        if (batch.empty())
            continue;
        if (!run_insert_batch(batch, db)) {
            databaseframe::rollback(db);
            dblog::key(dblog::debug, "TV2_ADD_STATES_TO_CACHE_ERROR");
            return false;
        }
    }
    if (databaseframe::commit_busy_retry(db) != SQLITE_OK) {
        dblog::key(dblog::debug, "TV2_ADD_STATES_TO_CACHE_ERROR");
        return false;
    }
    return true;
}

bool statescache::delete_state(std::string const& path, sqlite3* db)
{
    // Deleting a name that is not in the table is no error for SQLite, so it does not count as a
    // failure.
    if (!databaseframe::request_locked_retry("DELETE FROM state WHERE name=?", {state_key(path)}, db)) {
        dblog::key(dblog::debug, "TV2_DELETE_STATE_FROM_CACHE_ERROR", path);
        return false;
    }
    return true;
}

bool statescache::delete_states(pathstatemap const& states, sqlite3* db)
{
    if (states.empty())
        return true;
    // Statements are cut where the literal text would pass the length limit
    // (counted in bytes), then run with the keys bound.
    const long long first_piece = static_cast<long long>(std::string(delete_states_head).size()) + 2;
    std::vector<std::string> keys;
    long long bytes = 0;
    for (const auto& entry : states) {
        const std::string key = state_key(entry.first);
        // The first key costs the 33 bytes of the head plus 2, each further key 4 more than its
        // own size. Keys of 10 and 20 bytes thus give 45, then 69.
        const long long piece = (keys.empty() ? first_piece : 4) + static_cast<long long>(key.size());
        // The cut comes before the key is added and only when the batch has one, so an overlong
        // key gets a statement of its own. A total equal to the limit still fits here, unlike in
        // add_states().
        if (!keys.empty() && bytes + piece > MAX_STATEMENT_LENGTH) {
            if (!run_delete_batch(keys, db)) {
                dblog::key(dblog::debug, "TV2_DELETE_STATES_FROM_CACHE_ERROR");
                return false;
            }
            keys.clear();
            bytes = first_piece + static_cast<long long>(key.size());
        } else {
            bytes += piece;
        }
        keys.push_back(key);
    }
    // The loop runs a batch only when the next key does not fit, so the last one is still waiting
    // here.
    if (!run_delete_batch(keys, db)) {
        dblog::key(dblog::debug, "TV2_DELETE_STATES_FROM_CACHE_ERROR");
        return false;
    }
    return true;
}

bool statescache::delete_all_states(sqlite3* db)
{
    if (!databaseframe::request_locked_retry("DELETE FROM state", {}, db)) {
        dblog::key(dblog::error, "TV2_DELETE_STATES_FROM_CACHE_ERROR");
        return false;
    }
    return true;
}

bool statescache::purge_overlay(std::string const& path, sqlite3* db)
{
    // An exact prefix match: characters of the path are never wildcards.
    const std::string key = state_key(path);
    // The length is in bytes, so the query casts the name to BLOB to make substr() count bytes
    // too; on text it counts characters, and a key with an accented letter would be compared at
    // the wrong length.
    const sqlparams params{static_cast<long long>(key.size()), key};
    if (!databaseframe::request_locked_retry(
            "DELETE FROM state WHERE substr(CAST(name AS BLOB), 1, ?) = CAST(? AS BLOB)", params, db)) {
        dblog::key(dblog::debug, "TV2_DELETE_STATE_FROM_CACHE_ERROR", path);
        return false;
    }
    return true;
}

// Returns true only when stepping reaches the end of the result, so true with an empty list means
// that no path has this state.
bool statescache::getPathWithState(FileStatus::FileStatus state, sqlite3* db, std::vector<std::string>& names)
{
    names.clear();
    static const char* const sql = "SELECT * FROM state WHERE state=?;";
    sqlstatement query(db, sql);
    // Starts as an error, so a failed prepare or bind takes the failure path below without a
    // single step.
    int rc = SQLITE_ERROR;
    if (query.ok() && query.bind({std::to_string(static_cast<int>(state))})) {
        // Column 0 is the name, because SELECT * follows the order of the table's columns.
        while ((rc = query.step()) == SQLITE_ROW)
            names.push_back(databaseframe::get_param(query.get(), 0));
    }
    if (rc == SQLITE_DONE)
        return true;
    // A truncated or corrupt cache is not an empty one: the caller rebuilds it.
    dblog::sql_error(sql, db ? sqlite3_errmsg(db) : "no database");
    // Rows read before the failure are dropped, so false comes with an empty list and not a
    // partial one.
    names.clear();
    return false;
}

// The result code is dropped here: an empty list can mean no match or a failed read. Callers that
// must tell these apart need the other overload.
std::vector<std::string> statescache::getPathWithState(FileStatus::FileStatus state, sqlite3* db)
{
    std::vector<std::string> names;
    getPathWithState(state, db, names);
    return names;
}

bool statescache::add_sync_dir(std::string const& path, sqlite3* db)
{
    const std::string folder = normalized(path);
    // syncdir.name has no UNIQUE constraint, so the old row is removed first; the insert alone
    // would add a second row for the same folder.
    delete_sync_dir(folder, db);
    if (!databaseframe::request_locked_retry("INSERT INTO syncdir VALUES(?)", {folder}, db)) {
        dblog::key(dblog::debug, "TV2_ADD_TASKDIR_TO_CACHE_ERROR", path);
        return false;
    }
    return true;
}

bool statescache::delete_sync_dir(std::string const& path, sqlite3* db)
{
    // Matches on normalized(), the form add_sync_dir() stores, and not on state_key(), which would
    // also shorten "://".
    if (!databaseframe::request_locked_retry("DELETE FROM syncdir WHERE name=?", {normalized(path)}, db)) {
        dblog::key(dblog::debug, "TV2_DELETE_TASKDIR_FROM_CACHE_ERROR", path);
        return false;
    }
    return true;
}

bool statescache::delete_all_sync_dirs(sqlite3* db)
{
    // Removes the rows but keeps the table and its index, so folders can be added again without
    // rebuilding the schema.
    if (!databaseframe::request_locked_retry("DELETE FROM syncdir", {}, db)) {
        dblog::key(dblog::error, "TV2_DELETE_TASKDIRS_FROM_CACHE_ERROR");
        return false;
    }
    return true;
}
