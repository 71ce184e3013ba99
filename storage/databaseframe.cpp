/*
 * Wraps SQLite for the table classes: opening files, running bound statements, waiting for locks
 * and keeping transactions. A request takes a statement through statement_cache, binds its values,
 * steps it once and gives it back; success is then read from the connection's error text. Another
 * thread must therefore not use the connection between the step and that reading. The retry
 * functions repeat a request or a commit while the database is locked, and sqltransaction rolls
 * back what was not committed when it goes out of scope.
 */
#include "storage/databaseframe.h"

#include "storage/dblog.h"
#include "storage/statement_cache.h"

#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const NOT_AN_ERROR = "not an error";
const char* const DATABASE_IS_LOCKED = "database is locked";

void sleep_retry_delay()
{
    boost::this_thread::sleep_for(boost::chrono::milliseconds(databaseframe::RETRY_DELAY_MS));
}

// A wait is logged when it starts, every second while it lasts, and when it ends.
class lockwait
{
public:
    explicit lockwait(const std::string& what) : what_(what) {}
    ~lockwait()
    {
        if (rounds_ > 0)
            dblog::write(dblog::info, "[SQL] Fin de l'attente du verrou de la base de données après " +
                                          std::to_string(rounds_) + " essai(s) : " + what_);
    }
    lockwait(const lockwait&) = delete;
    lockwait& operator=(const lockwait&) = delete;

    void wait()
    {
        // Rounds 0, 20, 40 and so on are logged, about one second apart at 50 ms each; a request
        // that did not wait logs nothing.
        if (rounds_ % 20 == 0)
            dblog::write(dblog::warn, "[SQL] Base de données verrouillée, nouvel essai dans 50 ms (essai " +
                                          std::to_string(rounds_ + 1) + ") : " + what_);
        ++rounds_;
        sleep_retry_delay();
    }

private:
    std::string what_;
    unsigned long rounds_ = 0;
};

// Statement texts only: the values are bound, so no secret reaches the log.
std::string first_line(const std::string& sql)
{
    const std::string::size_type cut = std::min<std::string::size_type>(sql.find('\n'), 200);
    return sql.substr(0, cut);
}

} // namespace

sqlstatement::sqlstatement(sqlite3* db, const std::string& sql)
    : db_(db), sql_(sql), stmt_(statement_cache::take(db, sql))
{
}

sqlstatement::~sqlstatement()
{
    finalize();
}

bool sqlstatement::bind(const sqlparams& params)
{
    if (stmt_ == nullptr)
        return false;
    // SQLite numbers parameters from 1. SQLITE_TRANSIENT makes it copy the text, so params may be
    // destroyed before the step.
    int index = 1;
    for (const sqlparam& p : params) {
        int rc = SQLITE_OK;
        if (const long long* n = std::get_if<long long>(&p))
            rc = sqlite3_bind_int64(stmt_, index, *n);
        else if (const std::string* s = std::get_if<std::string>(&p))
            rc = sqlite3_bind_text(stmt_, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        else
            rc = sqlite3_bind_null(stmt_, index);
        if (rc != SQLITE_OK)
            return false;
        ++index;
    }
    return true;
}

int sqlstatement::step()
{
    return stmt_ == nullptr ? SQLITE_MISUSE : sqlite3_step(stmt_);
}

// Clearing stmt_ turns a second call into a no-op, so a method can finalize early and the
// destructor does not give the statement back twice.
int sqlstatement::finalize()
{
    if (stmt_ == nullptr)
        return SQLITE_OK;
    const int rc = statement_cache::give_back(db_, sql_, stmt_);
    stmt_ = nullptr;
    return rc;
}

// Database files hold tokens and the user's tree: only their owner may read
// them. A new file is made 0600 before SQLite opens it (its journal takes the
// same mode), and an older file with wider rights is narrowed. A link planted
// in place of the file is refused: the schema would be written into its
// target.
static bool make_private_file(const std::string& path)
{
    if (path.empty() || path == ":memory:" || path.compare(0, 5, "file:") == 0)
        return true;
    // Without O_TRUNC an existing database keeps its contents. O_NOFOLLOW makes a link in the last
    // path component fail with ELOOP.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == ELOOP)
            dblog::write(dblog::error,
                         "[SQL] fina=\"" + path + "\" Lien symbolique refuse a la place de la base");
        return false;
    }
    struct stat st;
    // Type and mode come from the open descriptor, so they belong to the file that was opened even
    // if the path changes meanwhile. Mode 0644 leaves 0044 after the mask and becomes 0600.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && (st.st_mode & 0077) != 0)
        ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

sqlite3* databaseframe::open_database(std::string path)
{
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
    if (!make_private_file(path) || sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        dblog::key(dblog::error, "TV2_OPEN_SQLITEFILE_ERROR", path);
        // A failed open can still leave a handle to free; closing null does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    // SQLite keeps this setting per connection, so it is made on each open.
    make_request("PRAGMA foreign_keys=ON", db);
    return db;
}

bool databaseframe::make_request(std::string sql, sqlite3* db)
{
    return make_request(sql, sqlparams{}, db);
}

bool databaseframe::make_request(const std::string& sql, const sqlparams& params, sqlite3* db)
{
    if (db == nullptr)
        return false;
    sqlstatement stmt(db, sql);
    if (!stmt.ok()) {
        dblog::sql_error(sql, sqlite3_errmsg(db));
        return false;
    }
    if (!stmt.bind(params)) {
        dblog::sql_error(sql, sqlite3_errmsg(db));
        return false;
    }
    stmt.step();
    stmt.finalize();
    return no_error(db);
}

int databaseframe::close_database(sqlite3* db)
{
    if (db == nullptr)
        return SQLITE_OK;
    return sqlite3_close_v2(db);
}

// Returns 0 when there is at least one row, 1 when there is none and 2 on failure, so the result
// must not be read as a truth value.
int databaseframe::one_or_more_results(std::string sql, sqlite3* db)
{
    if (db == nullptr)
        return 2;
    sqlstatement stmt(db, sql);
    if (!stmt.ok())
        return 2;
    const bool row = stmt.step() == SQLITE_ROW;
    stmt.finalize();
    if (!no_error(db))
        return 2;
    return row ? 0 : 1;
}

// The journal stays the default rollback journal: a journal kept in memory
// would leave a corrupt file behind a crash in the middle of a transaction.
int databaseframe::begin_transaction(sqlite3* db)
{
    return sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
}

int databaseframe::commit(sqlite3* db)
{
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

int databaseframe::rollback(sqlite3* db)
{
    return sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::string databaseframe::get_param(sqlite3_stmt* stmt, int column)
{
    // The text is fetched before its length because sqlite3_column_text() may convert the value,
    // and the byte count then fits the converted form. NULL and an empty string both come back
    // empty.
    const unsigned char* text = sqlite3_column_text(stmt, column);
    if (text == nullptr)
        return std::string();
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

// Blocks for as long as the lock lasts, without a limit on tries. Another try needs the exact text
// "database is locked"; other errors return at once.
bool databaseframe::request_locked_retry(const std::string& sql, const sqlparams& params, sqlite3* db)
{
    lockwait waits(first_line(sql));
    for (;;) {
        if (make_request(sql, params, db))
            return true;
        if (error_message(db) != DATABASE_IS_LOCKED)
            return false;
        waits.wait();
    }
}

bool databaseframe::request_in_transaction(const std::string& sql, const sqlparams& params, sqlite3* db,
                                           const std::string& error_prefix)
{
    sqltransaction transaction(db);
    if (!request_locked_retry(sql, params, db)) {
        // The message is read before the return, where the transaction's destructor rolls back and
        // could replace it.
        dblog::write(dblog::error, error_prefix + error_message(db));
        return false;
    }
    return transaction.commit();
}

// A COMMIT refused with SQLITE_BUSY leaves the transaction open, so it can be repeated; another
// error rolls it back here and is returned.
int databaseframe::commit_busy_retry(sqlite3* db)
{
    lockwait waits("COMMIT");
    for (;;) {
        const int rc = commit(db);
        if (rc == SQLITE_OK)
            return rc;
        if (rc != SQLITE_BUSY) {
            rollback(db);
            return rc;
        }
        waits.wait();
    }
}

// For example, markers(3, "?", ", ") gives "?, ?, ?", and a count of 0 gives an empty string.
std::string databaseframe::markers(std::size_t count, const std::string& one, const char* separator)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0)
            text += separator;
        text += one;
    }
    return text;
}

bool databaseframe::no_error(sqlite3* db)
{
    return db != nullptr && error_message(db) == NOT_AN_ERROR;
}

std::string databaseframe::error_message(sqlite3* db)
{
    const char* msg = db == nullptr ? nullptr : sqlite3_errmsg(db);
    return msg == nullptr ? std::string() : std::string(msg);
}

sqltransaction::sqltransaction(sqlite3* db, kind how) : db_(db)
{
    // BEGIN IMMEDIATE asks for the write lock now, so a conflict shows here; a plain BEGIN takes
    // no lock until the first access.
    started_ =
        db_ != nullptr &&
        (how == kind::immediate ? sqlite3_exec(db_, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr)
                                : databaseframe::begin_transaction(db_)) == SQLITE_OK;
    open_ = started_;
}

sqltransaction::~sqltransaction()
{
    rollback();
}

// Makes one attempt: a busy commit is rolled back, unlike in commit_busy_retry(). Clearing open_
// keeps the destructor from issuing a rollback after success.
bool sqltransaction::commit()
{
    if (!open_)
        return false;
    if (databaseframe::commit(db_) != SQLITE_OK) {
        rollback();
        return false;
    }
    open_ = false;
    return true;
}

void sqltransaction::rollback()
{
    if (!open_)
        return;
    databaseframe::rollback(db_);
    open_ = false;
}
