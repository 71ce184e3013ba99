#pragma once

#include <cstddef>
#include <cstdint>
#include <sqlite3.h>
#include <string>
#include <variant>
#include <vector>

// One value bound to a "?" of a statement: an integer, a text, or NULL.
using sqlparam = std::variant<long long, std::string, std::nullptr_t>;
using sqlparams = std::vector<sqlparam>;

// Owns one prepared statement; finalised on destruction.
class sqlstatement
{
public:
    sqlstatement(sqlite3* db, const std::string& sql);
    ~sqlstatement();
    sqlstatement(const sqlstatement&) = delete;
    sqlstatement& operator=(const sqlstatement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }
    // Binds the values to parameters 1..n; false at the first bind that fails.
    bool bind(const sqlparams& params);
    int step();
    // Finalises now (the destructor then does nothing); returns SQLite's code.
    int finalize();

private:
    sqlite3* db_;
    std::string sql_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Statement frame shared by every database operation. Everything is static and
// works on the connection it is given; nothing throws.
class databaseframe
{
public:
    databaseframe() = default;
    ~databaseframe() = default;

    static sqlite3* open_database(std::string path);
    static bool make_request(std::string sql, sqlite3* db);
    static int close_database(sqlite3* db);
    static int one_or_more_results(std::string sql, sqlite3* db);
    static int begin_transaction(sqlite3* db);
    static int commit(sqlite3* db);
    static int rollback(sqlite3* db);
    static std::string get_param(sqlite3_stmt* stmt, int column);

    // make_request with the values bound to the statement's parameters.
    static bool make_request(const std::string& sql, const sqlparams& params, sqlite3* db);

    // The locked-retry rule: runs the statement again every 50 ms while SQLite
    // answers "database is locked". Other failures return false.
    static bool request_locked_retry(const std::string& sql, const sqlparams& params, sqlite3* db);
    // One statement under the locked-retry rule in its own transaction; a
    // failure is logged at ERROR as error_prefix followed by SQLite's message.
    static bool request_in_transaction(const std::string& sql, const sqlparams& params, sqlite3* db,
                                       const std::string& error_prefix);
    // The commit-busy rule: 0 on success; any code but busy rolls back and is returned.
    static int commit_busy_retry(sqlite3* db);

    // count copies of one joined by separator: the parameter markers of an
    // IN list or of a multi-row VALUES clause ("?, ?", "(?,?,?),(?,?,?)").
    static std::string markers(std::size_t count, const std::string& one, const char* separator);

    static bool no_error(sqlite3* db);
    static std::string error_message(sqlite3* db);

    static constexpr int RETRY_DELAY_MS = 50;
};

// A transaction on one connection, rolled back on destruction unless committed.
class sqltransaction
{
public:
    // An immediate transaction takes the write lock at its start, where the
    // busy time-out applies; a deferred one that must upgrade a read lock
    // while another connection writes fails at once.
    enum class kind
    {
        deferred,
        immediate
    };
    explicit sqltransaction(sqlite3* db, kind how = kind::deferred);
    ~sqltransaction();
    sqltransaction(const sqltransaction&) = delete;
    sqltransaction& operator=(const sqltransaction&) = delete;

    bool started() const { return started_; }
    // True when the commit succeeded; a failed commit rolls back.
    bool commit();
    void rollback();

private:
    sqlite3* db_;
    bool started_ = false;
    bool open_ = false;
};

// Closes the connection when it goes out of scope.
class sqlconnection
{
public:
    explicit sqlconnection(sqlite3* db) : db_(db) {}
    ~sqlconnection() { databaseframe::close_database(db_); }
    sqlconnection(const sqlconnection&) = delete;
    sqlconnection& operator=(const sqlconnection&) = delete;
    sqlite3* get() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }

private:
    sqlite3* db_;
};
