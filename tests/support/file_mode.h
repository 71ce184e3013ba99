#pragma once

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace ruvedtest {

// The permission bits of an item itself (a link is not followed); a missing
// item fails the calling test.
inline mode_t mode_of(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
    return st.st_mode & 07777;
}

} // namespace ruvedtest
