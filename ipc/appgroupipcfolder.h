#pragma once

#include "platform/fd_guard.h"

#include <functional>
#include <string>

// The container's "IPC" folder held open between passes of the file
// channel: a pass that finds no request costs a look at the folder and one
// rename attempt instead of the container's whole preparation. The folder
// is prepared again when it is gone (removed, or never made).
class appgroupipcfolder
{
public:
    // `prepare` gives the container ready for use, or "" when it is not.
    explicit appgroupipcfolder(std::function<std::string()> prepare) : prepare_(std::move(prepare)) {}

    // The folder's path, "" when the container cannot be used now.
    const std::string& ready();
    // Moves `from` to `to`, both names inside the folder; false when `from`
    // is absent (or the folder is not ready).
    bool rename(const char* from, const char* to) const;

private:
    std::function<std::string()> prepare_;
    platform::fd_guard folder_{-1};
    std::string path_;
};
