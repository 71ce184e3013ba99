#pragma once

#include "platform/fd_guard.h"

#include <functional>
#include <string>

// The container's "IPC" folder held open between passes of the file
// channel. Each pass asks where the container is (an answer made without
// touching the disk) and makes the "IPC" folder again: while both are there
// that costs one failing mkdir, and a pass that finds no request one
// failing rename more. The container is prepared again when it moved, when
// it is gone, or when "IPC" had to be made again.
class appgroupipcfolder
{
public:
    // `where` tells the container's path; `prepare` gives the container
    // ready for use, or "" when it is not.
    appgroupipcfolder(std::function<std::string()> where, std::function<std::string()> prepare)
        : where_(std::move(where)), prepare_(std::move(prepare))
    {
    }

    // The folder's path, "" when the container cannot be used now.
    const std::string& ready();
    // Moves `from` to `to`, both names inside the folder; false when `from`
    // is absent (or the folder is not ready).
    bool rename(const char* from, const char* to) const;

private:
    bool still_there(const std::string& where) const;

    std::function<std::string()> where_;
    std::function<std::string()> prepare_;
    platform::fd_guard container_{-1};
    platform::fd_guard folder_{-1};
    std::string container_path_;
    std::string path_;
};
