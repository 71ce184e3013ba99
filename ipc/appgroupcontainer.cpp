/*
 * Makes and opens the folders and files of the shared container so that they belong to the user
 * alone. prepare() runs the container and then its IPC folder through private_folder(), while
 * reads go through open_file(). Both open first and then check the descriptor, so what was checked
 * is what is used, even if the path is changed meanwhile.
 */
#include "ipc/appgroupcontainer.h"

#include "platform/atomic_file.h"
#include "platform/fd_guard.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace appgroupcontainer {

namespace {

bool refuse(std::string* why, const std::string& reason)
{
    if (why)
        *why = reason;
    return false;
}

} // namespace

bool private_folder(const std::string& path, std::string* why)
{
    if (path.empty() || path.front() != '/')
        return refuse(why, "not an absolute path");
    // Failures other than a missing parent, such as the folder being there already, are left to
    // the open and the checks below.
    if (mkdir(path.c_str(), 0700) != 0 && errno == ENOENT) {
        const std::string::size_type slash = path.find_last_of('/');
        // A slash at 0 means the parent is the root, which is not ours to make.
        if (slash == 0 || !platform::make_private_directories(path.substr(0, slash)))
            return refuse(why, "cannot create the parent folder");
        mkdir(path.c_str(), 0700);
    }
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return refuse(why, errno == ELOOP || errno == ENOTDIR
                               ? "a link or a file stands in place of the folder"
                               : std::strerror(errno));
    platform::fd_guard guard(fd);
    struct stat st = {};
    if (fstat(fd, &st) != 0)
        return refuse(why, std::strerror(errno));
    if (st.st_uid != geteuid())
        return refuse(why, "the folder belongs to another user");
    // The mask takes in the setuid, setgid and sticky bits, so 02700 is put back to 0700 too.
    if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0)
        return refuse(why, std::strerror(errno));
    return true;
}

std::string ipc_folder(const std::string& container)
{
    return container + "/" + ipc_folder_name;
}

std::string prepare(std::string* why)
{
    const std::string container = platform::app_group_container();
    if (!private_folder(container, why) || !private_folder(ipc_folder(container), why))
        return std::string();
    return container;
}

int open_file(const std::string& path, int flags)
{
    // The mode counts only when the flags hold O_CREAT; the umask can narrow it, and the check
    // below restores 0600.
    const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        ((st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool read_file(const std::string& path, std::size_t limit, std::string& content, bool& too_large)
{
    content.clear();
    too_large = false;
    const int fd = open_file(path, O_RDONLY);
    if (fd < 0)
        return false;
    platform::fd_guard guard(fd);
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // The chunk that would pass the limit is dropped whole: with a limit of 10000, a file of
        // 12000 read in full chunks leaves 8192 bytes and too_large set.
        if (content.size() + static_cast<std::size_t>(n) > limit) {
            too_large = true;
            break;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

bool write_file(const std::string& path, const std::string& content)
{
    return platform::write_file_atomically(path, content, 0600);
}

} // namespace appgroupcontainer
