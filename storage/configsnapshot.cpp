/*
 * Uses SQLite's online backup to copy the database page by page, then edits and compacts the copy
 * alone. The destination is deleted before the start and after a failure, so an older copy cannot
 * remain.
 */
#include "storage/configsnapshot.h"

#include <cstdio>
#include <memory>
#include <sqlite3.h>

namespace configsnapshot {
namespace {

struct closer
{
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using connection = std::unique_ptr<sqlite3, closer>;

connection open(const std::string& path, int flags)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    // Owned before rc is checked, because a failed open can still leave a handle to close.
    connection owned(db);
    if (rc != SQLITE_OK)
        owned.reset();
    return owned;
}

bool copy_blanked(const std::string& source, const std::string& destination)
{
    const connection from = open(source, SQLITE_OPEN_READONLY);
    const connection to = open(destination, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!from || !to)
        return false;
    sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
    if (backup == nullptr)
        return false;
    const int stepped = sqlite3_backup_step(backup, -1);
    // Finish comes first in the test, since it must free the backup even when the step failed; a
    // busy source gives no SQLITE_DONE and fails the copy.
    if (sqlite3_backup_finish(backup) != SQLITE_OK || stepped != SQLITE_DONE)
        return false;
    // Secure delete and vacuum: the old values must not stay in free pages.
    return sqlite3_exec(to.get(),
                        "PRAGMA secure_delete = ON; "
                        "UPDATE settings SET access_token = '', refresh_token = '', proxypass = ''; VACUUM;",
                        nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

bool write_support_copy(const std::string& source, const std::string& destination)
{
    std::remove(destination.c_str());
    if (copy_blanked(source, destination))
        return true;
    std::remove(destination.c_str());
    return false;
}

} // namespace configsnapshot
