#pragma once

#include <atomic>
#include <functional>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace ruvedtest {

// A connection of the test's own, closed at destruction.
class SqliteFile
{
public:
    explicit SqliteFile(const std::string& path);
    ~SqliteFile();
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    sqlite3* db() const { return db_; }
    // Runs statements; returns SQLite's code.
    int exec(const std::string& sql) const;
    // First column of every row, as text ("<NULL>" for NULL).
    std::vector<std::string> column(const std::string& sql) const;
    // Every row, columns joined by "|".
    std::vector<std::string> rows(const std::string& sql) const;
    long long count(const std::string& table) const;

private:
    sqlite3* db_ = nullptr;
};

// Records the statements a connection runs (their expanded text, values included).
class StatementTrace
{
public:
    explicit StatementTrace(sqlite3* db);
    ~StatementTrace();
    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;

    const std::vector<std::string>& statements() const { return statements_; }
    // The statements that begin with prefix.
    std::vector<std::string> starting_with(const std::string& prefix) const;

private:
    static int callback(unsigned type, void* ctx, void* p, void* x);
    sqlite3* db_;
    std::vector<std::string> statements_;
};

// Counts the statements that start running on every connection of the
// process opened while it lives (the facade's included) and that the test
// picks. One at a time.
class ProcessStatementCount
{
public:
    explicit ProcessStatementCount(std::function<bool(const std::string&)> picks);
    ~ProcessStatementCount();
    ProcessStatementCount(const ProcessStatementCount&) = delete;
    ProcessStatementCount& operator=(const ProcessStatementCount&) = delete;

    int count() const { return count_; }
    void reset() { count_ = 0; }

private:
    static int entry(sqlite3* db, const char**, const struct sqlite3_api_routines*);
    static int callback(unsigned type, void* ctx, void* p, void* x);
    const std::function<bool(const std::string&)> picks_;
    std::atomic<int> count_{0};
};

// The journal mode of this connection ("delete", "memory", ...): the
// in-memory mode is per connection, so another connection cannot see it.
std::string journal_mode(sqlite3* db);

// Counts the non-overlapping occurrences of needle in text.
std::size_t count_of(const std::string& text, const std::string& needle);

} // namespace ruvedtest
