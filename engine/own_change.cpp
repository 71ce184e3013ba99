#include "engine/own_change.h"

#include "engine/EventManager.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

void announceOwnChange(EventManager* manager, int task, const std::string& path,
                       LocalEventEntity::EventType type, bool add)
{
    LocalEventEntity counter(LocalEventEntity::Counter);
    counter.setTaskId(task);
    counter.setSourcePath(path);
    counter.setEventType(type);
    if (add)
        manager->addCounterEvent(counter);
    else
        manager->removeCounterEvent(counter);
}

namespace {

// The folder's identity; false when no folder is at the path.
bool readFolderIdentity(own_write& state)
{
    struct statx seen
    {
    };
    if (::statx(AT_FDCWD, state.path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME,
                &seen) != 0 ||
        !S_ISDIR(seen.stx_mode))
        return false;
    state.folder = true;
    state.device = (static_cast<std::uint64_t>(seen.stx_dev_major) << 32) | seen.stx_dev_minor;
    state.inode = seen.stx_ino;
    if (seen.stx_mask & STATX_BTIME)
        state.born = static_cast<std::int64_t>(seen.stx_btime.tv_sec) * 1000000000 + seen.stx_btime.tv_nsec;
    return true;
}

} // namespace

own_write own_write::read(const std::string& path)
{
    own_write state;
    state.path = path;
    if (readFolderIdentity(state)) {
        state.present = true;
        return state;
    }
    std::error_code error;
    const std::filesystem::path file(path);
    const std::filesystem::file_time_type modified = std::filesystem::last_write_time(file, error);
    if (error)
        return state;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error)
        return state;
    state.present = true;
    state.size = size;
    state.modified = static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count());
    return state;
}

bool own_write::stillOnDisk() const
{
    const own_write now = read(path);
    if (!present || !now.present || now.folder != folder)
        return false;
    if (folder)
        return now.device == device && now.inode == inode && now.born == born;
    return now.size == size && now.modified == modified;
}

bool own_write::anything_at(const std::string& path)
{
    struct stat seen
    {
    };
    return ::lstat(path.c_str(), &seen) == 0;
}

bool own_write::folder_at(const std::string& path)
{
    struct stat seen
    {
    };
    return ::lstat(path.c_str(), &seen) == 0 && S_ISDIR(seen.st_mode);
}
