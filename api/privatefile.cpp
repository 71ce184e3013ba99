/*
 * Creates, checks, copies and removes files by path. Exclusive creation fails on a taken name; the
 * replacing variants then unlink that name and try once more, so a name taken again in between
 * ends in failure, not in a shared file.
 */
#include "api/privatefile.h"

#include "MiscClasses/fileaccess.h"
#include "platform/atomic_file.h"
#include "platform/fd_guard.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace privatefile {

namespace {

int create_exclusive(const std::string& path)
{
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    // Usually nothing stands there: whatever does is removed first.
    const int fd = ::open(path.c_str(), flags, 0600);
    // Only a taken name leads to removal; after another error nothing is deleted.
    if (fd >= 0 || errno != EEXIST)
        return fd;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return -1;
    return ::open(path.c_str(), flags, 0600);
}

} // namespace

bool exists(const std::string& path)
{
    struct stat info
    {
    };
    // lstat does not follow links, so a dangling link counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

void remove(const std::string& path)
{
    ::unlink(path.c_str());
}

bool create_new(const std::string& path, fileaccess& file, bool& taken)
{
    taken = false;
    if (file.open(path, fileopenmode::READ_WRITE, filesharemode::EXCLUSIVE, filecreatemode::CREATE_NEW, 0600))
        return true;
    // errno must still be the one left by open(), so no other call may come in between.
    taken = errno == EEXIST;
    return false;
}

bool create_open(const std::string& path, fileaccess& file)
{
    // Usually nothing stands there: whatever does is removed first.
    bool taken = false;
    if (create_new(path, file, taken))
        return true;
    if (!taken || (::unlink(path.c_str()) != 0 && errno != ENOENT))
        return false;
    return create_new(path, file, taken);
}

bool copy(const std::string& source, const std::string& destination)
{
    platform::fd_guard in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info
    {
    };
    // Checking the open descriptor tests the very file that is read, before the destination is
    // touched.
    if (in.get() < 0 || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    platform::fd_guard out(create_exclusive(destination));
    if (out.get() < 0)
        return false;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            break;
        if (got < 0 || !platform::write_all(out.get(), buffer, static_cast<std::size_t>(got))) {
            ::unlink(destination.c_str());
            return false;
        }
    }
    // A write error may show up only at close; release() keeps the guard from closing the
    // descriptor again.
    if (::close(out.release()) != 0) {
        ::unlink(destination.c_str());
        return false;
    }
    return true;
}

bool empty_destination(const std::string& path)
{
    // An existing file keeps its mode.
    platform::fd_guard fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    return fd.get() >= 0;
}

} // namespace privatefile
