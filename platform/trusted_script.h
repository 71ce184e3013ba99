#pragma once

#include "platform/fd_guard.h"

#include <memory>
#include <string>

namespace platform {

// A script nobody but its owner (the user or root) can change: opened once
// without following links, checked on that open file and on every folder
// above it, and run from the same open file, so it cannot be swapped
// between the check and the start.
class trusted_script
{
public:
    // Null, with the reason, when the path is not absolute, a part of it is
    // a link, a folder above it belongs to someone else or others may write
    // in it (sticky folders such as /tmp excepted), or the file is not a
    // regular file of the user or root that only its owner may change.
    static std::unique_ptr<trusted_script> open(const std::string& path, std::string& reason);

    const std::string& path() const { return path_; }
    int descriptor() const { return file_.get(); }
    // How a program started with the descriptor reaches the same file.
    std::string descriptor_path() const { return "/dev/fd/" + std::to_string(file_.get()); }

private:
    trusted_script(std::string path, int fd) : path_(std::move(path)), file_(fd) {}
    std::string path_;
    fd_guard file_;
};

} // namespace platform
