/*
 * Wraps one SQLite statement that is borrowed from statement_cache for the object's lifetime.
 * Callers check ok(), bind values, then step with next_row() or run(), and read last_code() to
 * tell a finished query from a failed one. Binding and stepping do nothing without a statement,
 * but the column readers have no such check and need a current row.
 */
#include "storage/folderscache_statement.h"

#include "storage/dblog.h"
#include "storage/statement_cache.h"

#include <utility>

// A null connection leaves ok() false without a report; a failed take from the cache is reported
// at once.
folderscache_statement::folderscache_statement(sqlite3* db, std::string sql) : db_(db), sql_(std::move(sql))
{
    if (db_ == nullptr) {
        return;
    }
    stmt_ = statement_cache::take(db_, sql_);
    if (stmt_ == nullptr)
        report_failure();
}

// The statement goes back to the cache under the same connection and SQL text, so the connection
// must still be open here.
folderscache_statement::~folderscache_statement()
{
    statement_cache::give_back(db_, sql_, stmt_);
}

folderscache_statement& folderscache_statement::bind(int index, long long value)
{
    if (stmt_ != nullptr) {
        sqlite3_bind_int64(stmt_, index, value);
    }
    return *this;
}

folderscache_statement& folderscache_statement::bind(int index, const std::string& value)
{
    if (stmt_ != nullptr) {
        // SQLITE_TRANSIENT makes SQLite copy the text at once. The QString overload depends on
        // this, because its converted string is gone when the call returns.
        sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    return *this;
}

folderscache_statement& folderscache_statement::bind(int index, const QString& value)
{
    return bind(index, value.toStdString());
}

folderscache_statement& folderscache_statement::bind_static(int index, const std::string& value)
{
    if (stmt_ != nullptr) {
        sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    }
    return *this;
}

folderscache_statement& folderscache_statement::bind_null(int index)
{
    if (stmt_ != nullptr) {
        sqlite3_bind_null(stmt_, index);
    }
    return *this;
}

// False means either the end or a failure; last_code() is SQLITE_DONE only at the end.
bool folderscache_statement::next_row()
{
    if (stmt_ == nullptr) {
        return false;
    }
    last_code_ = sqlite3_step(stmt_);
    return last_code_ == SQLITE_ROW;
}

bool folderscache_statement::run()
{
    if (stmt_ == nullptr) {
        return false;
    }
    // Any rows the statement yields are stepped over and dropped until it finishes or fails.
    do {
        last_code_ = sqlite3_step(stmt_);
    } while (last_code_ == SQLITE_ROW);
    return last_code_ == SQLITE_DONE;
}

void folderscache_statement::reset()
{
    if (stmt_ != nullptr) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    last_code_ = SQLITE_OK;
}

void folderscache_statement::rewind()
{
    if (stmt_ != nullptr) {
        // sqlite3_reset keeps the bound values, so a parameter not bound again would run with its
        // old one.
        sqlite3_reset(stmt_);
    }
    last_code_ = SQLITE_OK;
}

void folderscache_statement::report_failure() const
{
    dblog::sql_error(sql_, db_ != nullptr ? sqlite3_errmsg(db_) : "no connection");
}

long long folderscache_statement::int64(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

// NULL and empty text both come back as an empty string; is_null tells them apart and should be
// asked first, as reading a column may convert it.
std::string folderscache_statement::text(int column) const
{
    const unsigned char* value = sqlite3_column_text(stmt_, column);
    if (value == nullptr) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(value),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool folderscache_statement::is_null(int column) const
{
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// Result columns count from 0, unlike parameters: for SELECT id, name the column "name" is 1. The
// match is case-sensitive and the first one wins.
int folderscache_statement::column(const char* name) const
{
    if (stmt_ == nullptr) {
        return -1;
    }
    const int count = sqlite3_column_count(stmt_);
    for (int i = 0; i < count; ++i) {
        const char* column_name = sqlite3_column_name(stmt_, i);
        if (column_name != nullptr && std::string(column_name) == name) {
            return i;
        }
    }
    return -1;
}
