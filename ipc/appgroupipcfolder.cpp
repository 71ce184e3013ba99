/*
 * Hands out the path of the IPC folder while holding the container and the folder open. Each
 * ready() call checks that the held folder is still in place and otherwise prepares and opens both
 * anew; rename() fails until that has succeeded.
 */
#include "ipc/appgroupipcfolder.h"

#include "ipc/appgroupcontainer.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

namespace {

int open_folder(const std::string& path)
{
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

bool appgroupipcfolder::still_there(const std::string& where) const
{
    if (folder_.get() < 0 || where != container_path_)
        return false;
    // Made again on every pass. Failing with EEXIST: the folder is the one
    // held. Made now: it had been removed. ENOENT: the container is gone.
    return mkdirat(container_.get(), appgroupcontainer::ipc_folder_name, 0700) != 0 && errno == EEXIST;
}

const std::string& appgroupipcfolder::ready()
{
    const std::string where = where_();
    if (still_there(where))
        return path_;
    // Everything is let go first, so a failure at a later step returns an empty path and the next
    // call starts afresh.
    folder_.reset(-1);
    container_.reset(-1);
    path_.clear();
    container_path_.clear();
    const std::string container = prepare_();
    if (container.empty())
        return path_;
    const std::string ipc = appgroupcontainer::ipc_folder(container);
    const int container_fd = open_folder(container);
    if (container_fd < 0)
        return path_;
    container_.reset(container_fd);
    const int fd = open_folder(ipc);
    if (fd < 0)
        return path_;
    folder_.reset(fd);
    container_path_ = container;
    path_ = ipc;
    return path_;
}

bool appgroupipcfolder::rename(const char* from, const char* to) const
{
    // Both names are resolved in the held folder, whatever its path leads to by now.
    return folder_.get() >= 0 && renameat(folder_.get(), from, folder_.get(), to) == 0;
}
