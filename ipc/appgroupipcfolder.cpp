#include "ipc/appgroupipcfolder.h"

#include "ipc/appgroupcontainer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

const std::string& appgroupipcfolder::ready()
{
    struct stat st = {};
    // A removed folder keeps its descriptor, with no link left.
    if (folder_.get() >= 0 && fstat(folder_.get(), &st) == 0 && st.st_nlink > 0)
        return path_;
    folder_.reset(-1);
    path_.clear();
    const std::string container = prepare_();
    if (container.empty())
        return path_;
    const std::string ipc = appgroupcontainer::ipc_folder(container);
    const int fd = open(ipc.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return path_;
    folder_.reset(fd);
    path_ = ipc;
    return path_;
}

bool appgroupipcfolder::rename(const char* from, const char* to) const
{
    return folder_.get() >= 0 && renameat(folder_.get(), from, folder_.get(), to) == 0;
}
