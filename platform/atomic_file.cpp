/*
 * Replaces files by way of a temporary one: a shared helper creates it beside the target, has a
 * callback fill it, then syncs, closes and renames it. The public functions differ only in that
 * callback, which writes a string or copies from an open descriptor. The temporary file lies in
 * the target's folder because rename cannot cross file systems.
 */
#include "platform/atomic_file.h"

#include "platform/fd_guard.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::string sibling_name(const std::string& path)
{
    // One engine per thread, seeded at its first use, so no lock is needed.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    return path + ".tmp-" + std::to_string(engine());
}

// Creates a fresh sibling of `path`, lets `fill` write it, and renames it
// over `path`; the sibling is removed on any failure.
template <typename Fill> bool replace_through_sibling(const std::string& path, mode_t mode, Fill fill)
{
    std::string temp;
    int fd = -1;
    // Only a name already taken (EEXIST) earns another try, up to eight; any other error would
    // just repeat.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = sibling_name(path);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    fd_guard guard(fd);
    if (guard.get() < 0)
        return false;
    bool ok = fill(guard.get());
    ok = ok && ::fsync(guard.get()) == 0;
    // close stands first so that it runs even after a failed fill, and its own error still blocks
    // the rename. release() keeps the guard from closing the descriptor again.
    ok = ::close(guard.release()) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

} // namespace

bool write_all(int fd, const char* data, std::size_t left)
{
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // A short write goes on from where it stopped: 100 bytes with 60 written leave 40.
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

bool write_file_atomically(const std::string& path, const std::string& content, mode_t mode)
{
    return replace_through_sibling(path, mode,
                                   [&](int fd) { return write_all(fd, content.data(), content.size()); });
}

bool copy_file_atomically(const std::string& source, const std::string& destination)
{
    fd_guard in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st = {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const mode_t mode = st.st_mode & 07777;
    return replace_through_sibling(destination, mode, [&](int fd) {
        // The mode given to open is cut by the umask; fchmod sets the source's bits exactly.
        if (::fchmod(fd, mode) != 0)
            return false;
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return false;
            if (got == 0)
                return true;
            if (!write_all(fd, buffer.data(), static_cast<std::size_t>(got)))
                return false;
        }
    });
}

} // namespace platform
