/*
 * Asks statvfs about the volume holding a path; for an empty path or a failed call, bytes is left
 * as it was.
 */
#include "platform/free_space.h"

#include <sys/statvfs.h>

namespace platform {

bool linux_free_space::free_space(const std::string& path, std::uint64_t& bytes)
{
    struct statvfs info = {};
    if (path.empty() || statvfs(path.c_str(), &info) != 0)
        return false;
    // Blocks times block size: 1000 blocks of 4096 bytes give 4096000.
    bytes = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
    return true;
}

} // namespace platform
