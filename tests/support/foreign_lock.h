#pragma once

#include <string>
#include <sys/types.h>

namespace ruvedtest {

// A child process that opens a database file, runs begin_sql (for example
// "BEGIN EXCLUSIVE") and holds the resulting lock until release() or
// destruction. The constructor returns once the lock is held.
class ForeignLock
{
public:
    ForeignLock(const std::string& path, const std::string& begin_sql);
    ~ForeignLock();
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;

    // Commits in the child and waits for it to end.
    void release();

private:
    pid_t pid_ = -1;
    int ready_[2] = {-1, -1};
    int release_[2] = {-1, -1};
    bool released_ = false;
};

} // namespace ruvedtest
