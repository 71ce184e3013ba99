/*
 * Opens SQLite files for tests, reads results back as text and watches which statements run. Two
 * trace mechanisms live side by side: StatementTrace hooks one connection and keeps the expanded
 * text, while ProcessStatementCount registers an automatic extension that hooks connections as
 * they are opened. SQLite keeps a single trace callback per connection, so a StatementTrace put on
 * a counted connection replaces the counter there.
 */
#include "tests/support/sqlite_helpers.h"

#include <stdexcept>
#include <utility>

namespace ruvedtest {

SqliteFile::SqliteFile(const std::string& path)
{
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
}

SqliteFile::~SqliteFile()
{
    sqlite3_close_v2(db_);
}

int SqliteFile::exec(const std::string& sql) const
{
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
}

std::vector<std::string> SqliteFile::rows(const std::string& sql) const
{
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot prepare " + sql + ": " + sqlite3_errmsg(db_));
    // Whatever is not SQLITE_ROW ends the loop, so a statement that fails part way gives the rows
    // read until then.
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            if (c > 0)
                row += "|";
            const unsigned char* t = sqlite3_column_text(stmt, c);
            row += t == nullptr ? std::string("<NULL>") : std::string(reinterpret_cast<const char*>(t));
        }
        out.push_back(row);
    }
    sqlite3_finalize(stmt);
    return out;
}

std::vector<std::string> SqliteFile::column(const std::string& sql) const
{
    std::vector<std::string> out;
    // Cuts the joined row at its first bar: "7|a" gives "7". A single-column row has no bar, find
    // returns npos and substr keeps it whole.
    for (const std::string& row : rows(sql))
        out.push_back(row.substr(0, row.find('|')));
    return out;
}

long long SqliteFile::count(const std::string& table) const
{
    return std::stoll(column("SELECT COUNT(*) FROM " + table).at(0));
}

StatementTrace::StatementTrace(sqlite3* db) : db_(db)
{
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementTrace::callback, this);
}

StatementTrace::~StatementTrace()
{
    // A zero mask with no callback ends tracing, so the connection must still be open here.
    sqlite3_trace_v2(db_, 0, nullptr, nullptr);
}

int StatementTrace::callback(unsigned type, void* ctx, void* p, void* x)
{
    if (type != SQLITE_TRACE_STMT)
        return 0;
    // Trigger programs are reported as "-- name" comments: not statements of ours.
    const char* text = static_cast<const char*>(x);
    if (text != nullptr && text[0] == '-' && text[1] == '-')
        return 0;
    auto* self = static_cast<StatementTrace*>(ctx);
    // The expanded text belongs to the caller and goes back through sqlite3_free; it is null when
    // SQLite cannot build it, recorded as an empty string.
    char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p));
    self->statements_.push_back(expanded == nullptr ? std::string() : std::string(expanded));
    sqlite3_free(expanded);
    return 0;
}

std::vector<std::string> StatementTrace::starting_with(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const std::string& s : statements_)
        if (s.compare(0, prefix.size(), prefix) == 0)
            out.push_back(s);
    return out;
}

std::size_t count_of(const std::string& text, const std::string& needle)
{
    std::size_t n = 0;
    // Resumes after the whole match: "aa" in "aaaa" is found at 0 and 2, giving 2.
    for (std::size_t pos = text.find(needle); pos != std::string::npos;
         pos = text.find(needle, pos + needle.size()))
        ++n;
    return n;
}

std::string journal_mode(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    std::string mode;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        mode = text == nullptr ? std::string() : reinterpret_cast<const char*>(text);
    }
    // Also reached when preparing failed; finalizing a null statement does nothing, and the mode
    // is then empty.
    sqlite3_finalize(stmt);
    return mode;
}

} // namespace ruvedtest

namespace ruvedtest {

namespace {

// The extension entry receives no context pointer, so the callback finds the living counter here.
std::atomic<ProcessStatementCount*> current_count{nullptr};

void (*auto_entry(int (*entry)(sqlite3*, const char**, const struct sqlite3_api_routines*)))()
{
    // SQLite registers entries as void functions without parameters but calls them with the real
    // signature. Installing and cancelling must pass the same pointer.
    return reinterpret_cast<void (*)()>(entry);
}

} // namespace

ProcessStatementCount::ProcessStatementCount(std::function<bool(const std::string&)> picks)
    : picks_(std::move(picks))
{
    current_count = this;
    if (sqlite3_auto_extension(auto_entry(&ProcessStatementCount::entry)) != SQLITE_OK)
        throw std::runtime_error("the statement count cannot be installed");
}

ProcessStatementCount::~ProcessStatementCount()
{
    sqlite3_cancel_auto_extension(auto_entry(&ProcessStatementCount::entry));
    // Connections opened earlier keep their trace callback after this; it then finds null and
    // counts nothing.
    current_count = nullptr;
}

int ProcessStatementCount::entry(sqlite3* db, const char**, const struct sqlite3_api_routines*)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &ProcessStatementCount::callback, nullptr);
    return SQLITE_OK;
}

int ProcessStatementCount::callback(unsigned type, void*, void*, void* x)
{
    const char* text = static_cast<const char*>(x);
    ProcessStatementCount* const counting = current_count.load();
    // Here the text is unexpanded, with placeholders in place of values, and the "--" trigger
    // comments reach the predicate too.
    if (type == SQLITE_TRACE_STMT && text != nullptr && counting != nullptr && counting->picks_(text))
        ++counting->count_;
    return 0;
}

} // namespace ruvedtest
