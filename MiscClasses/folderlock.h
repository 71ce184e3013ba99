#pragma once

// The lock object of a protected task folder. On this platform folders are
// not locked on disk: every request succeeds without touching the folder.

#include <string>

class folderlock
{
public:
    explicit folderlock(const std::string& path);
    ~folderlock();
    folderlock(const folderlock&) = delete;
    folderlock& operator=(const folderlock&) = delete;

    bool lock();
    bool unlock();
    bool is_locked() const { return locked_; }

private:
    std::string path_;
    bool locked_ = false;
};
