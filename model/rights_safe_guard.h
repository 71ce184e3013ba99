#pragma once

#include <string>

namespace brinx {
namespace ntfs {

// A path with three rights; it changes nothing on disk.
class rights_safe_guard
{
public:
    rights_safe_guard(const std::string& path, bool write, bool modify, bool del)
        : write(write), modify(modify), del(del), path(path)
    {
    }

    bool write, modify, del;
    std::string path;
};

} // namespace ntfs
} // namespace brinx
