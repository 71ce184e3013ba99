/*
 * Forks a child that takes a SQLite lock and keeps it while the parent's test runs. Two pipes
 * carry one byte each: ready_ tells the parent whether begin_sql worked, and release_ tells the
 * child to commit and end.
 */
#include "tests/support/foreign_lock.h"

#include <sqlite3.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace ruvedtest {

namespace {
// A throwing constructor runs no destructor: its pipes are closed here.
void close_all(int (&a)[2], int (&b)[2])
{
    for (int* fd : {&a[0], &a[1], &b[0], &b[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}
} // namespace

ForeignLock::ForeignLock(const std::string& path, const std::string& begin_sql)
{
    // If the second pipe fails, close_all still closes the first one; descriptors left at -1 are
    // skipped.
    if (pipe(ready_) != 0 || pipe(release_) != 0) {
        close_all(ready_, release_);
        throw std::runtime_error("pipe");
    }
    pid_ = fork();
    if (pid_ < 0) {
        close_all(ready_, release_);
        throw std::runtime_error("fork");
    }
    if (pid_ == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        const int rc = sqlite3_exec(db, begin_sql.c_str(), nullptr, nullptr, nullptr);
        char c = rc == SQLITE_OK ? 'L' : 'E';
        (void)!write(ready_[1], &c, 1);
        (void)!read(release_[0], &c, 1);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        // _exit skips the exit handlers and static destructors copied from the test program.
        _exit(0);
    }
    char c = 0;
    if (read(ready_[0], &c, 1) != 1 || c != 'L') {
        // The child waits on release_ even after an error, so it is let go and reaped before the
        // pipes close.
        release();
        close_all(ready_, release_);
        throw std::runtime_error("the child could not take the lock");
    }
}

void ForeignLock::release()
{
    // Lets the destructor follow an explicit release() without waiting for a child that is already
    // reaped.
    if (released_)
        return;
    released_ = true;
    const char c = 'R';
    (void)!write(release_[1], &c, 1);
    int status = 0;
    waitpid(pid_, &status, 0);
}

ForeignLock::~ForeignLock()
{
    release();
    close_all(ready_, release_);
}

} // namespace ruvedtest
