#pragma once

// Internal helpers of the database facade, shared by its source files.

#include "storage/databaseframe.h"
#include "storage/databasesynchronisation.h"
#include "storage/dblog.h"
#include "storage/file_guid_memo.h"
#include "storage/synctype_memo.h"

#include <QMutex>
#include <cstdint>
#include <sqlite3.h>
#include <string>

namespace dbsync {

// Reports a file-mutex lock or unlock to the installed trace, if any.
void trace_lock(std::string const& file, bool locked);

// Holds one file mutex for a scope.
class filelock
{
public:
    filelock(QMutex& mutex, const char* file) : mutex_(mutex), file_(file)
    {
        mutex_.lock();
        trace_lock(file_, true);
    }
    ~filelock()
    {
        trace_lock(file_, false);
        mutex_.unlock();
    }
    filelock(const filelock&) = delete;
    filelock& operator=(const filelock&) = delete;

private:
    QMutex& mutex_;
    const char* file_;
};

// Opens an existing database file only; a missing file is never created here.
sqlite3* open_existing(std::string const& path);

// The connection a file keeps between wrapper calls, used only under the
// file's mutex. Before each use it checks that the path still names the file
// it opened; a removed or replaced file is opened afresh (or not at all when
// missing), so a wrapper behaves as if it opened a new connection each time.
class fileconnection
{
public:
    // write_ahead: the file keeps a write-ahead log, synced at checkpoints
    // only: a commit costs no disk flush, a killed process loses nothing and
    // a power cut at worst the last commits, never the file's consistency.
    // busy_wait_ms: how long a statement waits for a lock another connection
    // on the file holds (0: it fails at once).
    explicit fileconnection(bool write_ahead = false, int busy_wait_ms = 0)
        : write_ahead_(write_ahead), busy_wait_ms_(busy_wait_ms)
    {
    }
    ~fileconnection() { close(); }
    fileconnection(const fileconnection&) = delete;
    fileconnection& operator=(const fileconnection&) = delete;

    // The open connection on path, or null when the file cannot be opened.
    sqlite3* acquire(std::string const& path);
    // Ends what a failed operation may have left open.
    void release();
    void close();
    // The number of the current opening: a new number is a new connection,
    // maybe on another file.
    std::uint64_t opening() const { return opening_; }

private:
    sqlite3* db_ = nullptr;
    std::uint64_t opening_ = 0;
    unsigned long long device_ = 0;
    unsigned long long inode_ = 0;
    bool write_ahead_ = false;
    int busy_wait_ms_ = 0;
};

// The sync types read over the folder cache's reading connection, until a
// write through the facade changes them.
synctype_memo& folder_types();

// What the folder cache's file tables answered for files' guids over the
// reading connection, until a write of file rows changes it.
file_guid_memo& file_guids();

// Open line of the folder-cache wrappers that name an open word.
void log_open_failure(const char* word);

// The wrapper pattern: lock, open (or reuse the file's connection), run, unlock. When the file cannot
// be opened the failure value is returned (after the open line, if a word).
template <typename R, typename Op>
R run(QMutex& mutex, fileconnection& connection, const char* file, std::string const& path, R failed,
      const char* word, Op&& op)
{
    filelock lock(mutex, file);
    sqlite3* db = connection.acquire(path);
    if (!db) {
        if (word)
            log_open_failure(word);
        return failed;
    }
    struct releaser
    {
        fileconnection& c;
        ~releaser() { c.release(); }
    } done{connection};
    return op(db);
}

constexpr const char* FOLDERS = "folderscache";
// The reading connection on folderscache.db (its own mutex).
constexpr const char* FOLDERS_READ = "folderscache reads";
constexpr const char* STATES = "statescache";
constexpr const char* CONFIG = "config";

} // namespace dbsync
