/*
 * Tells the client's own disk changes from the user's. announceOwnChange() adds or removes a
 * counter event at the manager, while own_write records what a write left and stillOnDisk() later
 * compares that record with the disk. A watched_look standing on the current thread can spare the
 * comparison a disk read. Looks nest through outer_, with innermostLook at the head of the chain.
 */
#include "engine/own_change.h"

#include "engine/EventManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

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

std::int64_t nanoseconds(std::int64_t seconds, std::int64_t fraction)
{
    // One number holds the whole time, so times compare with a plain ==: 2 s and 5 ns give
    // 2000000005.
    return seconds * 1000000000 + fraction;
}

// The folder's identity from what the disk showed; false when no folder is
// at the path.
bool readFolderIdentity(own_write& state, const struct statx& seen)
{
    if (!S_ISDIR(seen.stx_mode))
        return false;
    state.folder = true;
    state.device = platform::device_number(seen.stx_dev_major, seen.stx_dev_minor);
    state.inode = seen.stx_ino;
    // Without a birth time born stays 0; when that holds for both records compared, device and
    // inode alone decide.
    if (seen.stx_mask & STATX_BTIME)
        state.born = nanoseconds(seen.stx_btime.tv_sec, seen.stx_btime.tv_nsec);
    return true;
}

} // namespace

own_write own_write::read(const std::string& path)
{
    own_write state;
    state.path = path;
    // One look at the disk for a folder or a plain file: the watcher's
    // filter and every download ask.
    struct statx seen
    {
    };
    // On failure the record goes back with present false, which stillOnDisk() never matches.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_INO | STATX_BTIME | STATX_SIZE | STATX_MTIME, &seen) != 0)
        return state;
    if (readFolderIdentity(state, seen)) {
        state.present = true;
        return state;
    }
    if (S_ISREG(seen.stx_mode)) {
        state.size = seen.stx_size;
        state.modified = nanoseconds(seen.stx_mtime.tv_sec, seen.stx_mtime.tv_nsec);
        state.device = platform::device_number(seen.stx_dev_major, seen.stx_dev_minor);
        state.inode = seen.stx_ino;
    } else {
        // A link is followed to the plain file it names.
        struct stat info
        {
        };
        if (!S_ISLNK(seen.stx_mode) || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return state;
        state.size = static_cast<std::uintmax_t>(info.st_size);
        state.modified = nanoseconds(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
        // The device is split and put together by the same function as in the statx branch, so
        // that both give it in one form.
        state.device = platform::device_number(major(info.st_dev), minor(info.st_dev));
        state.inode = info.st_ino;
    }
    state.present = true;
    return state;
}

own_write own_write::seen(const std::string& path, const platform::path_look& look)
{
    if (!look.looked || !look.present || !S_ISREG(look.mode))
        return read(path);
    own_write state;
    state.path = path;
    state.present = true;
    state.size = look.size;
    state.modified = look.modified;
    state.device = look.device;
    state.inode = look.inode;
    return state;
}

namespace {

thread_local const watched_look* innermostLook = nullptr;

} // namespace

watched_look::watched_look(const std::string& path, const platform::path_look& look)
    : outer_(innermostLook), path_(path), look_(look)
{
    // The look keeps references, so the path and the look passed in must outlive it. Looks must
    // end in the reverse order of their creation, on the same thread, or innermostLook would be
    // set back to the wrong one.
    innermostLook = this;
}

watched_look::~watched_look()
{
    innermostLook = outer_;
}

bool own_write::stillOnDisk() const
{
    // Just the innermost look is consulted: when it is for another path the disk is read, even if
    // an outer look is for this one.
    if (innermostLook)
        return stillOnDisk(innermostLook->path_, innermostLook->look_);
    return stillOnDisk(std::string(), platform::path_look());
}

bool own_write::stillOnDisk(const std::string& watched, const platform::path_look& look) const
{
    // A folder's identity holds its birth time, which lstat does not give; a
    // link is followed to the file it names.
    const bool answered = !folder && watched == path && look.looked && (!look.present || S_ISREG(look.mode));
    own_write now;
    if (!answered) {
        now = read(path);
    } else if (look.present) {
        now.present = true;
        now.size = look.size;
        now.modified = look.modified;
        now.device = look.device;
        now.inode = look.inode;
    }
    // A look that showed nothing at the path leaves now.present false, so the answer is no without
    // a disk read.
    if (!present || !now.present || now.folder != folder)
        return false;
    // A file system may give a removed folder's inode number to a new one; the birth time, where
    // kept, tells them apart.
    if (folder)
        return now.device == device && now.inode == inode && now.born == born;
    return now.size == size && now.modified == modified && now.device == device && now.inode == inode;
}

bool own_write::anything_at(const std::string& path)
{
    struct stat seen
    {
    };
    // A broken link counts as something here, and any failure of lstat, not just a missing path,
    // reads as nothing.
    return ::lstat(path.c_str(), &seen) == 0;
}

bool own_write::folder_at(const std::string& path)
{
    struct stat seen
    {
    };
    // A link to a folder gives false, since the link itself is looked at.
    return ::lstat(path.c_str(), &seen) == 0 && S_ISDIR(seen.st_mode);
}
