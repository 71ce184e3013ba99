#pragma once

// Internal helpers of the database facade, shared by its source files.

#include "storage/databaseframe.h"
#include "storage/databasesynchronisation.h"
#include "storage/dblog.h"

#include <QMutex>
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

// Open line of the folder-cache wrappers that name an open word.
void log_open_failure(const char* word);

// The wrapper pattern: lock, open, run, close, unlock. When the file cannot
// be opened the failure value is returned (after the open line, if a word).
template <typename R, typename Op>
R run(QMutex& mutex, const char* file, std::string const& path, R failed, const char* word, Op&& op)
{
    filelock lock(mutex, file);
    sqlconnection db(open_existing(path));
    if (!db) {
        if (word)
            log_open_failure(word);
        return failed;
    }
    return op(db.get());
}

constexpr const char* FOLDERS = "folderscache";
constexpr const char* STATES = "statescache";
constexpr const char* CONFIG = "config";

} // namespace dbsync
