/*
 * Opens a regular file once and serves slices of it by offset through the one descriptor.
 */
#include "tools/localplatform/open_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ruvedtest {

std::shared_ptr<const OpenFile> OpenFile::open(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return nullptr;
    struct stat info
    {
    };
    // The open descriptor is asked, not the path, so type and size belong to the file that was
    // really opened.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<const OpenFile>(new OpenFile(fd, static_cast<std::uint64_t>(info.st_size)));
}

OpenFile::~OpenFile()
{
    ::close(fd_);
}

bool OpenFile::read_at(char* out, std::size_t length, std::uint64_t offset) const
{
    while (length > 0) {
        // pread leaves the descriptor's position alone, so readers can share the object. It may
        // give fewer bytes than asked, hence the loop; 0 means the file ended early.
        const ssize_t got = ::pread(fd_, out, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        length -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

} // namespace ruvedtest
