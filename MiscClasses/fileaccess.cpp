/*
 * Wraps a descriptor's system calls, retrying opens, locks, reads and writes that a signal
 * interrupted. open() turns the mode enums into flags, takes any lock before it empties a file,
 * and stores the descriptor only once every step has succeeded. The I/O calls, seek() and close()
 * first clear the end-of-file and error flags, so these describe the latest such call. A tracked
 * length, kept up by write_at() and dropped by write(), lets resize() skip needless work.
 */
#include "MiscClasses/fileaccess.h"

#include <algorithm>
#include <string>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The advisory lock the share mode asks for, or 0 for none.
int lock_operation(fileopenmode::fileopenmode openmode, filesharemode::filesharemode sharemode)
{
    // READ_WRITE can take either lock: shared with SHARE_NONE, exclusive with EXCLUSIVE. WRITE
    // with SHARE_NONE takes none.
    if (sharemode == filesharemode::SHARE_NONE && openmode != fileopenmode::WRITE)
        return LOCK_SH;
    if (sharemode == filesharemode::EXCLUSIVE && openmode != fileopenmode::READ)
        return LOCK_EX;
    return 0;
}

int flock_retrying(int fd, int operation)
{
    int result;
    do {
        // LOCK_NB makes a conflict fail at once. The lock belongs to this open of the file, so a
        // second open in the same process conflicts as well.
        result = ::flock(fd, operation | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

bool fileaccess::open(const std::string& path, fileopenmode::fileopenmode openmode,
                      filesharemode::filesharemode sharemode, filecreatemode::filecreatemode createmode,
                      unsigned int permissions)
{
    clear_flags();
    descriptor_ = -1;

    // O_NOFOLLOW refuses a link as the last path component, O_NONBLOCK keeps the open from waiting
    // for the other end of a FIFO, and O_CLOEXEC keeps the descriptor out of programs started by
    // exec.
    int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    switch (openmode) {
    case fileopenmode::READ:
        flags |= O_RDONLY;
        break;
    case fileopenmode::WRITE:
        flags |= O_WRONLY;
        break;
    case fileopenmode::READ_WRITE:
        flags |= O_RDWR;
        break;
    default:
        error_ = true;
        return false;
    }
    // The enum's underlying type is int, so a cast can bring in a value outside the named ones.
    if (sharemode < filesharemode::SHARE_NONE || sharemode > filesharemode::EXCLUSIVE) {
        error_ = true;
        return false;
    }
    const int lock = lock_operation(openmode, sharemode);

    bool truncate_after_lock = false;
    switch (createmode) {
    case filecreatemode::OPEN_EXISTING:
        break;
    case filecreatemode::OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case filecreatemode::CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case filecreatemode::CREATE_ALWAYS:
        flags |= O_CREAT;
        // With a lock, truncate only once the lock is ours: a refused open
        // must not empty the file another writer holds.
        if (lock != 0)
            truncate_after_lock = true;
        else
            flags |= O_TRUNC;
        break;
    default:
        error_ = true;
        return false;
    }

    int fd;
    do {
        // The permissions matter only if this call creates the file; the kernel then takes the
        // umask off them.
        fd = ::open(path.c_str(), flags, static_cast<mode_t>(permissions & 07777));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error_ = true;
        return false;
    }
    if (lock != 0 && flock_retrying(fd, lock) != 0) {
        ::close(fd);
        error_ = true;
        return false;
    }
    // Runs with the lock held, so no other holder of a conflicting lock sees the file emptied.
    if (truncate_after_lock && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        error_ = true;
        return false;
    }
    descriptor_ = fd;
    // A file this open made or emptied is empty; the length of any other is not known.
    length_known_ = createmode == filecreatemode::CREATE_NEW || createmode == filecreatemode::CREATE_ALWAYS;
    length_ = 0;
    return true;
}

bool fileaccess::read(void* buffer, std::size_t size, std::size_t* read_count)
{
    clear_flags();
    // A null buffer gives false with both flags clear.
    if (buffer == nullptr)
        return false;
    if (descriptor_ < 0) {
        if (read_count != nullptr)
            *read_count = 0;
        error_ = true;
        return false;
    }
    ssize_t count;
    do {
        count = ::read(descriptor_, buffer, size);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        error_ = true;
        return false;
    }
    // Fewer bytes than asked for still count as success; a caller that needs them all must look at
    // read_count.
    if (read_count != nullptr)
        *read_count = static_cast<std::size_t>(count);
    if (count == 0) {
        eof_ = true;
        return false;
    }
    return true;
}

bool fileaccess::write(const void* buffer, std::size_t size, std::size_t* written_count)
{
    clear_flags();
    if (buffer == nullptr)
        return false;
    if (descriptor_ < 0) {
        if (written_count != nullptr)
            *written_count = 0;
        error_ = true;
        return false;
    }
    ssize_t count;
    do {
        count = ::write(descriptor_, buffer, size);
    } while (count < 0 && errno == EINTR);
    // Written at a position this handle does not follow.
    length_known_ = false;
    // If 1000 of 4096 bytes fit on a full disk, this is an error, yet those 1000 bytes are in the
    // file and the position has moved past them.
    if (count < 0 || static_cast<std::size_t>(count) != size) {
        error_ = true;
        return false;
    }
    if (written_count != nullptr)
        *written_count = size;
    return true;
}

bool fileaccess::write_at(std::uint64_t offset, const void* buffer, std::size_t size)
{
    clear_flags();
    if (buffer == nullptr)
        return false;
    // Stays -1 for a closed handle, which then takes the same error path as a failed write.
    ssize_t count = -1;
    if (descriptor_ >= 0) {
        do {
            count = ::pwrite(descriptor_, buffer, size, static_cast<off_t>(offset));
        } while (count < 0 && errno == EINTR);
    }
    if (count < 0 || static_cast<std::size_t>(count) != size) {
        // Part of the data may have reached the file and made it longer, so the tracked length no
        // longer holds.
        length_known_ = false;
        error_ = true;
        return false;
    }
    // Only a write past the end lengthens the file: 100 bytes at offset 50 of an empty file give
    // 150, and rewriting the first 10 leaves 150.
    length_ = std::max(length_, offset + size);
    return true;
}

bool fileaccess::seek(std::int64_t offset, filemovemode::file_move_mode movemode)
{
    clear_flags();
    int whence;
    switch (movemode) {
    case filemovemode::BEGIN:
        whence = SEEK_SET;
        break;
    case filemovemode::CURRENT:
        whence = SEEK_CUR;
        break;
    case filemovemode::END:
        whence = SEEK_END;
        break;
    default:
        error_ = true;
        return false;
    }
    // A position past the end is allowed and does not change the file's length; one before the
    // start fails.
    if (descriptor_ < 0 || ::lseek(descriptor_, static_cast<off_t>(offset), whence) < 0) {
        error_ = true;
        return false;
    }
    return true;
}

bool fileaccess::set_permissions(unsigned int permissions)
{
    // fchmod() applies the bits as given, without the umask, unlike the permissions passed to
    // open(). The flags are not touched.
    return descriptor_ >= 0 && ::fchmod(descriptor_, static_cast<mode_t>(permissions & 07777)) == 0;
}

unsigned int fileaccess::new_file_mode()
{
    // The umask is read from /proc: setting it to read it back would race
    // with files other threads create meanwhile. Its line comes second, so
    // one short read without a stream finds it.
    char text[1024];
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0644u;
    // One byte is held back for the terminator that strstr() needs.
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0)
        return 0644u;
    text[got] = '\0';
    // The newline ties the match to the start of a line; with it the label is 7 characters, hence
    // line + 7 below.
    const char* line = std::strstr(text, "\nUmask:");
    if (!line)
        return 0644u;
    char* end = nullptr;
    const unsigned long mask = std::strtoul(line + 7, &end, 8);
    // No digits read means the usual 0644. Otherwise a mask of 0027 gives 0666 & ~0027 = 0640.
    return end == line + 7 ? 0644u : 0666u & ~static_cast<unsigned int>(mask);
}

bool fileaccess::resize(std::uint64_t size)
{
    if (descriptor_ < 0)
        return false;
    // Trusted only while length_known_ holds; after write() the system is asked even for an equal
    // size.
    if (length_known_ && length_ == size)
        return true;
    if (::ftruncate(descriptor_, static_cast<off_t>(size)) != 0) {
        length_known_ = false;
        return false;
    }
    // length_known_ is left as it is, so a handle with an unknown length calls the system again
    // next time.
    length_ = size;
    return true;
}

bool fileaccess::close()
{
    clear_flags();
    // A second close only returns false, so closing by hand inside a fileaccess_closer scope does
    // no harm.
    if (descriptor_ < 0)
        return false;
    if (::close(descriptor_) != 0) {
        // Linux releases the descriptor even when close reports an error;
        // keeping it would risk closing someone else's descriptor later.
        if (errno != EBADF)
            descriptor_ = -1;
        return false;
    }
    descriptor_ = -1;
    return true;
}
