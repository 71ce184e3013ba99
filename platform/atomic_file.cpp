#include "platform/atomic_file.h"

#include "platform/fd_guard.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace platform {

namespace {

std::string sibling_name(const std::string& path)
{
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    return path + ".tmp-" + std::to_string(engine());
}

} // namespace

bool write_file_atomically(const std::string& path, const std::string& content, mode_t mode)
{
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = sibling_name(path);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    fd_guard guard(fd);
    if (guard.get() < 0)
        return false;
    const char* data = content.data();
    std::size_t left = content.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t written = ::write(guard.get(), data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            ok = false;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ok = ok && ::fsync(guard.get()) == 0;
    ok = ::close(guard.release()) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

} // namespace platform
