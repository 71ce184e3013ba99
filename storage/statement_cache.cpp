/*
 * Keeps reset prepared statements in a process-wide registry, on one shelf per attached
 * connection, keyed by SQL text. take() removes a statement from its shelf or prepares a new one;
 * give_back() shelves it again or finalises it, so a statement in use belongs to its taker alone.
 * One mutex guards the registry. detach() finalises only what is on the shelf, so statements still
 * out must also be given back while the connection is open.
 */
#include "storage/statement_cache.h"

#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Beyond this many kept statements per connection, a given-back one is finalised.
constexpr std::size_t KEPT_MAX = 128;

using shelf = std::unordered_multimap<std::string, sqlite3_stmt*>;

// A shelf may hold several statements for one text, which happens when two were out at the same
// time.
struct registry
{
    std::mutex mutex;
    std::unordered_map<sqlite3*, shelf> connections;
};

// Never destroyed: a connection may be let go by a singleton's end after
// the static objects' destruction has begun.
registry& kept_statements()
{
    static registry* const instance = new registry;
    return *instance;
}

} // namespace

namespace statement_cache {

void attach(sqlite3* db)
{
    if (db == nullptr)
        return;
    registry& all = kept_statements();
    const std::lock_guard<std::mutex> lock(all.mutex);
    // emplace() leaves an existing shelf alone, so attaching twice loses no kept statements.
    all.connections.emplace(db, shelf{});
}

void detach(sqlite3* db)
{
    // The shelf is moved out under the lock and finalised after it, so other connections need not
    // wait for that work.
    shelf statements;
    {
        registry& all = kept_statements();
        const std::lock_guard<std::mutex> lock(all.mutex);
        const auto found = all.connections.find(db);
        if (found == all.connections.end())
            return;
        statements = std::move(found->second);
        all.connections.erase(found);
    }
    for (const auto& entry : statements)
        sqlite3_finalize(entry.second);
}

sqlite3_stmt* take(sqlite3* db, const std::string& sql)
{
    if (db == nullptr)
        return nullptr;
    bool keeps = false;
    {
        registry& all = kept_statements();
        const std::lock_guard<std::mutex> lock(all.mutex);
        const auto found = all.connections.find(db);
        if (found != all.connections.end()) {
            keeps = true;
            const auto statement = found->second.find(sql);
            if (statement != found->second.end()) {
                sqlite3_stmt* const ready = statement->second;
                // Taken off the shelf so that a nested take() of the same text cannot get a
                // statement that is in mid-run.
                found->second.erase(statement);
                return ready;
            }
        }
    }
    sqlite3_stmt* stmt = nullptr;
    const int rc = keeps ? sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr)
                         : sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    // Still null for an empty text or a lone comment, which SQLite prepares without an error.
    return stmt;
}

int give_back(sqlite3* db, const std::string& sql, sqlite3_stmt* stmt)
{
    if (stmt == nullptr)
        return SQLITE_OK;
    {
        registry& all = kept_statements();
        const std::lock_guard<std::mutex> lock(all.mutex);
        const auto found = all.connections.find(db);
        if (found != all.connections.end() && found->second.size() < KEPT_MAX) {
            // A reset statement holds no read of the file (the write-ahead
            // log's checkpoints are not held back).
            const int rc = sqlite3_reset(stmt);
            // sqlite3_reset() leaves bindings in place, so without this the next taker would start
            // with the old values.
            sqlite3_clear_bindings(stmt);
            found->second.emplace(sql, stmt);
            return rc;
        }
    }
    // Reached when the connection is not attached or its shelf already holds KEPT_MAX statements.
    return sqlite3_finalize(stmt);
}

std::size_t kept(sqlite3* db)
{
    registry& all = kept_statements();
    const std::lock_guard<std::mutex> lock(all.mutex);
    const auto found = all.connections.find(db);
    return found == all.connections.end() ? 0 : found->second.size();
}

} // namespace statement_cache
