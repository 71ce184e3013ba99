/*
 * Decides from a file's content, not its name, whether and how it may enter a report. Journals are
 * refused, SQLite databases are copied through SQLite itself, other content with a NUL byte is
 * taken unchanged or refused, and the rest is written as masked text. Each target is first created
 * by the same private-file helper, and the database path then lets SQLite fill it. The functions
 * share no state; the list of secret forms is passed down through the calls.
 */
#include "app/support/reportgathering.h"

#include "MiscClasses/Compression.h"
#include "api/reportcontent.h"
#include "api/reportupload.h"
#include "platform/fd_guard.h"

#include <QFile>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reportgathering {
namespace {

// The whole content of a regular file, read without following a link.
bool read_regular(const std::string& path, std::string& content)
{
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps it from hanging on a pipe
    // without a writer. The type is then checked on the open descriptor, so the file checked is
    // the file read.
    platform::fd_guard fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st = {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    content.clear();
    char buffer[65536];
    // A 150000-byte file typically arrives as 65536, 65536 and 18928 bytes, then 0 for the end. An
    // empty file succeeds with empty content. After a failed read `content` may hold a part and
    // must not be used.
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

bool write_private(const std::string& target, const std::string& bytes)
{
    QFile file;
    if (!Compression::openPrivateFile(QString::fromStdString(target), file))
        return false;
    // A short write counts as failure, and the flush brings out errors that buffering would
    // otherwise hide until the file closes.
    return file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size()) &&
           file.flush();
}

std::unique_ptr<sqlite3, reportcontent::db_closer> open_database(const std::string& path, int flags)
{
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // SQLite can hand back a handle even when opening fails, so it gets its owner before the
    // result is checked. Callers see a failure as null.
    std::unique_ptr<sqlite3, reportcontent::db_closer> db(raw);
    if (opened != SQLITE_OK)
        db.reset();
    return db;
}

// SQLite's own copy of the database (its log included), into the empty
// private file made at `target`.
bool copy_database(const std::string& source, const std::string& target)
{
    // `VACUUM INTO` accepts an existing target only if it is empty. Making the file beforehand
    // lets it have its private mode before any data arrives.
    if (!write_private(target, std::string()))
        return false;
    const auto db = open_database(source, SQLITE_OPEN_READONLY);
    if (!db)
        return false;
    // The program may be writing it meanwhile.
    sqlite3_busy_timeout(db.get(), 5000);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), "VACUUM INTO ?", -1, &raw, nullptr) != SQLITE_OK)
        return false;
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    sqlite3_bind_text(stmt.get(), 1, target.c_str(), -1, SQLITE_TRANSIENT);
    // Anything but SQLITE_DONE is a failure, including a database still locked after the 5 seconds
    // allowed above.
    return sqlite3_step(stmt.get()) == SQLITE_DONE;
}

// Empties the secret columns of the copy and rebuilds it, so that no old
// value stays in a freed page.
void empty_secrets(const std::string& copy)
{
    const auto db = open_database(copy, SQLITE_OPEN_READWRITE);
    if (!db)
        return;
    // A journal in memory leaves no rollback file with old values beside the copy, and
    // secure_delete overwrites deleted content with zeros.
    sqlite3_exec(db.get(), "PRAGMA journal_mode=MEMORY; PRAGMA secure_delete=ON;", nullptr, nullptr, nullptr);
    // Column by column: an older schema may lack one of them.
    for (const char* column : reportcontent::secret_columns)
        sqlite3_exec(db.get(), (std::string("UPDATE settings SET ") + column + " = ''").c_str(), nullptr,
                     nullptr, nullptr);
    sqlite3_exec(db.get(), "VACUUM", nullptr, nullptr, nullptr);
}

// The copy is judged by the bytes really on disk. The configuration database is read back after
// its secrets are emptied, because the SQL results there are not checked; if the redaction cannot
// be confirmed, `copied` is cleared, which marks it as refused. A copy that is refused or
// incomplete is deleted.
bool take_database(const std::string& source, const std::string& target,
                   const std::vector<std::string>& forms)
{
    std::string copied;
    if (copy_database(source, target) && read_regular(target, copied)) {
        if (reportcontent::is_configuration_database(copied)) {
            empty_secrets(target);
            if (!read_regular(target, copied) || !reportcontent::is_redacted_configuration(copied))
                copied.clear();
        }
        // Applies to every database, the redacted one included: one stored form found anywhere in
        // the bytes is enough to refuse it.
        if (!copied.empty() && !reportcontent::contains_any(copied, forms))
            return true;
    }
    ::unlink(target.c_str());
    return false;
}

} // namespace

bool take_file(const std::string& source, const std::string& target, const std::vector<std::string>& forms)
{
    std::string content;
    if (!read_regular(source, content) || reportcontent::is_sqlite_journal(content))
        return false;
    if (reportcontent::is_sqlite_database(content))
        return take_database(source, target, forms);
    // A single NUL byte makes the content binary; without one it is treated as text and masked.
    if (content.find('\0') != std::string::npos) {
        // Binary: a secret cannot be masked without breaking the file.
        if (reportcontent::contains_any(content, forms))
            return false;
        return write_private(target, content);
    }
    return write_text(target, content, forms);
}

bool write_text(const std::string& target, const std::string& text, const std::vector<std::string>& forms)
{
    return write_private(target, reportupload::redact(text, forms));
}

} // namespace reportgathering
