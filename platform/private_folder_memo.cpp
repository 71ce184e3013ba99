/*
 * Maps each path to the device and inode it had when remember found it private, and lets holds
 * compare those with a fresh lstat. A mismatch in holds changes nothing in the map; the entry
 * stays until remember or forget is called for that path.
 */
#include "platform/private_folder_memo.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool private_folder_of(const struct stat& st, uid_t owner)
{
    return S_ISDIR(st.st_mode) && st.st_uid == owner && (st.st_mode & 07777) == 0700;
}

} // namespace

bool private_folder_memo::holds(const std::string& path) const
{
    identity known;
    uid_t owner = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = folders_.find(path);
        if (found == folders_.end())
            return false;
        known = found->second;
        owner = owner_;
    }
    // The disk is read outside the lock: every transfer asks.
    struct stat st = {};
    return ::lstat(path.c_str(), &st) == 0 && st.st_dev == known.device && st.st_ino == known.inode &&
           private_folder_of(st, owner);
}

void private_folder_memo::remember(const std::string& path)
{
    const uid_t owner = ::geteuid();
    struct stat st = {};
    const bool ours = ::lstat(path.c_str(), &st) == 0 && private_folder_of(st, owner);
    std::lock_guard<std::mutex> lock(mutex_);
    // One owner serves all entries, so after a change of effective user, folders still owned by
    // the earlier one fail in holds.
    owner_ = owner;
    // A folder that no longer qualifies also loses its older entry.
    if (ours)
        folders_[path] = identity{st.st_dev, st.st_ino};
    else
        folders_.erase(path);
}

void private_folder_memo::forget(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    folders_.erase(path);
}

} // namespace platform
