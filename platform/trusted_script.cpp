/*
 * Opens a script by walking from the root one component at a time, judging each folder on its open
 * descriptor before that descriptor is used to reach the next name. The file is then checked on
 * its own descriptor, which moves into the returned object. Names are looked up only inside a
 * folder that has passed, so the order is check first, then descend. A null result comes with a
 * reason, a success with an empty one.
 */
#include "platform/trusted_script.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

bool owned_by_user_or_root(const struct stat& info)
{
    return info.st_uid == ::getuid() || info.st_uid == 0;
}

// Nobody else may add, remove or rename entries: in a sticky folder others
// may add entries but never replace ours.
std::string folder_problem(int fd)
{
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return std::strerror(errno);
    if (!owned_by_user_or_root(info))
        return "folder of another user";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
        return "folder others may write in";
    return std::string();
}

// Empty pieces are dropped, so /opt//run.sh gives opt and run.sh, while / gives nothing and is
// refused by open.
std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

} // namespace

std::unique_ptr<trusted_script> trusted_script::open(const std::string& path, std::string& reason)
{
    const std::vector<std::string> parts = components(path);
    if (path.empty() || path[0] != '/' || parts.empty()) {
        reason = "not an absolute path";
        return nullptr;
    }
    fd_guard folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    // With n parts the loop checks n folders, the root included, and stops before the last part:
    // for /opt/run.sh it checks / and /opt, and run.sh is opened after the loop.
    for (std::size_t i = 0;; ++i) {
        if (folder.get() < 0) {
            reason = std::string("folder above the script: ") + std::strerror(errno);
            return nullptr;
        }
        reason = folder_problem(folder.get());
        if (!reason.empty())
            return nullptr;
        if (i + 1 == parts.size())
            break;
        // A link on the way fails here (ELOOP or ENOTDIR).
        folder.reset(::openat(folder.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    // Non-blocking, so a FIFO put in its place cannot hold the open.
    fd_guard file(
        ::openat(folder.get(), parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        reason = errno == ELOOP ? "a link" : std::strerror(errno);
        return nullptr;
    }
    struct stat info = {};
    // The kind of file is known only once it is open, so a folder or FIFO that opened without
    // error ends here.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        return nullptr;
    }
    if (!owned_by_user_or_root(info)) {
        reason = "file of another user";
        return nullptr;
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        reason = "file others may write";
        return nullptr;
    }
    reason.clear();
    return std::unique_ptr<trusted_script>(new trusted_script(path, file.release()));
}

} // namespace platform
