/*
 * Checks that FakeHome redirects the environment while it lives, then puts HOME back and removes
 * its folder.
 */
#include "tests/support/temp_env.h"

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;

TEST(FakeHome, PointsEnvironmentAtPrivateFoldersAndRestoresIt)
{
    const char* before = std::getenv("HOME");
    // Copied before FakeHome changes HOME, which may invalidate the pointer. An unset HOME counts
    // as empty on both sides.
    const std::string saved = before ? before : "";
    std::string root;
    {
        FakeHome home;
        root = home.root();
        EXPECT_EQ(std::string(std::getenv("HOME")), home.home());
        EXPECT_EQ(std::string(std::getenv("XDG_CACHE_HOME")), home.cache());
        EXPECT_TRUE(boost::filesystem::is_directory(home.tmp()));
    }
    EXPECT_EQ(std::string(std::getenv("HOME") ? std::getenv("HOME") : ""), saved);
    EXPECT_FALSE(boost::filesystem::exists(root));
}

} // namespace RUVED_UNITY_ID
