#pragma once

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace ruvedtest {

// The permission bits of an item itself (a link is not followed); a missing
// item fails the calling test.
inline mode_t mode_of(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
    return st.st_mode & 07777;
}

// Whether the item's file system keeps user extended attributes.
inline bool user_attributes_supported(const std::string& path)
{
    if (setxattr(path.c_str(), "user.ruved-probe", "1", 1, 0) != 0)
        return false;
    removexattr(path.c_str(), "user.ruved-probe");
    return true;
}

} // namespace ruvedtest
