/*
 * Checks where the platform code places its folders and how it creates private ones. The folder
 * functions read the environment at the time of the call, so the tests set variables first and
 * compare paths afterwards. The remaining tests call ensure_private_directory on missing, loose,
 * linked, foreign and non-folder paths, and look at the resulting mode as well as the answer.
 */
#include "platform/paths.h"

#include "tests/support/file_mode.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using ruvedtest::FakeHome;
using ruvedtest::mode_of;
using ruvedtest::ScopedEnv;
using ruvedtest::TempDir;

TEST(PlatformPaths, FoldersFollowTheEnvironment)
{
    FakeHome home;
    EXPECT_EQ(home.home(), platform::home_directory());
    EXPECT_EQ(home.config(), platform::config_home());
    EXPECT_EQ(home.data(), platform::data_home());
    EXPECT_EQ(home.cache(), platform::cache_home());
    EXPECT_EQ(home.cache() + "/", platform::temp_root());
    EXPECT_EQ(home.cache() + "/Brindlecove Ruved", platform::private_temp_folder());
}

TEST(PlatformPaths, XdgDefaultsBelowHomeAndRelativeValuesIgnored)
{
    FakeHome home;
    // The three variables cover the three ways to fall back: unset, relative and empty. They are
    // set after FakeHome so that they override its values.
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv data("XDG_DATA_HOME", std::string("relative/path"));
    ScopedEnv cache("XDG_CACHE_HOME", std::string(""));
    EXPECT_EQ(home.home() + "/.config", platform::config_home());
    EXPECT_EQ(home.home() + "/.local/share", platform::data_home());
    EXPECT_EQ(home.home() + "/.cache", platform::cache_home());
}

TEST(PlatformPaths, HomeIsComposedAndWithoutTrailingSlash)
{
    // The name ends in a plain e followed by the combining acute accent (CC 81); the result must
    // hold the single composed letter (C3 A9) and lose the final slash.
    ScopedEnv home("HOME", std::string("/home/Rene\xCC\x81/"));
    EXPECT_EQ("/home/Ren\xC3\xA9", platform::home_directory());
}

TEST(PlatformPaths, HomeFallsBackToPasswordDatabase)
{
    ScopedEnv home("HOME", std::nullopt);
    const std::string found = platform::home_directory();
    EXPECT_FALSE(found.empty());
    // The account running the test is not known here, so only an absolute path can be asked for.
    EXPECT_EQ('/', found.front());
}

TEST(PlatformPaths, PrivateDirectoryCreated0700WithParents)
{
    TempDir dir;
    const std::string target = dir.child("a/b/private");
    std::string why;
    ASSERT_TRUE(platform::ensure_private_directory(target, &why)) << why;
    EXPECT_EQ(0700u, mode_of(target));
    // Parents made on the way get the same private mode as the target.
    EXPECT_EQ(0700u, mode_of(dir.child("a/b")));
    // A second call accepts the folder as it is.
    EXPECT_TRUE(platform::ensure_private_directory(target + "/"));
}

TEST(PlatformPaths, PrivateDirectoryModeIsTightened)
{
    TempDir dir;
    const std::string target = dir.child("loose");
    ASSERT_EQ(0, mkdir(target.c_str(), 0777));
    // mkdir is subject to the umask, which would turn 0777 into 0755 under 022; chmod sets the
    // exact mode.
    ASSERT_EQ(0, chmod(target.c_str(), 0777));
    EXPECT_TRUE(platform::ensure_private_directory(target));
    EXPECT_EQ(0700u, mode_of(target));
}

TEST(PlatformPaths, PlantedSymbolicLinkIsRefused)
{
    TempDir dir;
    const std::string elsewhere = dir.child("elsewhere");
    ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0755));
    const std::string target = dir.child("root");
    ASSERT_EQ(0, symlink(elsewhere.c_str(), target.c_str()));
    std::string why;
    EXPECT_FALSE(platform::ensure_private_directory(target, &why));
    // The reason is part of the result: the refusal has to name the link, not just fail.
    EXPECT_NE(std::string::npos, why.find("symbolic link"));
    // The link's target was left alone.
    EXPECT_EQ(0755u, mode_of(elsewhere));
}

TEST(PlatformPaths, FolderOfAnotherUserIsRefusedAndLeftAsItIs)
{
    TempDir dir;
    const std::string target = dir.child("theirs");
    ASSERT_EQ(0, mkdir(target.c_str(), 0755));
    ASSERT_EQ(0, chmod(target.c_str(), 0755));
    // Giving a folder to another user takes root privileges, so this step needs them.
    ASSERT_EQ(0, chown(target.c_str(), 65534, 65534));
    std::string why;
    EXPECT_FALSE(platform::ensure_private_directory(target, &why));
    EXPECT_NE(std::string::npos, why.find("another user")) << why;
    // Ownership has to be settled before the mode is tightened; otherwise this would read 0700.
    EXPECT_EQ(0755u, mode_of(target));
}

TEST(PlatformPaths, FileInPlaceOfFolderIsRefused)
{
    TempDir dir;
    ruvedtest::write_file(dir.child("f"), "x");
    EXPECT_FALSE(platform::ensure_private_directory(dir.child("f")));
}

} // namespace RUVED_UNITY_ID
