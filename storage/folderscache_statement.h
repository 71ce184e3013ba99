#pragma once

#include <QString>

#include <sqlite3.h>

#include <string>

// One prepared statement of the folder cache, finalised on destruction.
// Every value reaches SQLite through a bound parameter, never through the
// statement text, so names, guids and paths are stored as plain text whatever
// characters they hold.
class folderscache_statement
{
public:
    // Prepares the statement; a failure is written to the SQL failure report.
    folderscache_statement(sqlite3* db, std::string sql);
    ~folderscache_statement();
    folderscache_statement(const folderscache_statement&) = delete;
    folderscache_statement& operator=(const folderscache_statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }
    const std::string& sql() const { return sql_; }

    // Parameters are numbered from 1.
    folderscache_statement& bind(int index, long long value);
    folderscache_statement& bind(int index, const std::string& value);
    folderscache_statement& bind(int index, const QString& value);
    // Binds without a copy: the text must stay alive and unchanged until the
    // statement has run and its parameters are bound anew.
    folderscache_statement& bind_static(int index, const std::string& value);
    folderscache_statement& bind_null(int index);

    // True while a row is available.
    bool next_row();
    // Runs a statement without result rows; true when it completed.
    bool run();
    // Last result code of step().
    int last_code() const { return last_code_; }
    // Readies the statement for another run with new values.
    void reset();
    // Readies the statement for another run that binds every parameter anew
    // (the old values are then replaced, not cleared first).
    void rewind();
    // Writes the SQL failure report with the connection's message.
    void report_failure() const;

    long long int64(int column) const;
    std::string text(int column) const;
    bool is_null(int column) const;
    // Index of a result column by name, -1 when absent.
    int column(const char* name) const;

private:
    sqlite3* db_;
    std::string sql_;
    sqlite3_stmt* stmt_ = nullptr;
    int last_code_ = SQLITE_OK;
};
