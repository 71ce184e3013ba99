/*
 * Checks that a remembered private folder counts as held only while the same folder, still
 * private, stands at its path. The parameterized test creates and remembers a folder, applies one
 * FolderChange to it and asks the memo again. The last test covers folders that were never fit to
 * remember, were forgotten or were never seen.
 */
#include "platform/paths.h"
#include "platform/private_folder_memo.h"

#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using ruvedtest::TempDir;

// What happens to a remembered private folder before the next use.
struct FolderChange
{
    const char* name;
    // Runs between the two questions to the memo; it gets the remembered folder and the temporary
    // folder around it.
    std::function<void(const std::string& folder, const TempDir& dir)> change;
    bool still_held;
};

class PrivateFolderMemoTest : public ::testing::TestWithParam<FolderChange>
{
};

TEST_P(PrivateFolderMemoTest, HoldsOnlyTheSamePrivateFolder)
{
    TempDir dir;
    const std::string folder = dir.child("private");
    ASSERT_TRUE(platform::ensure_private_directory(folder));
    platform::private_folder_memo memo;
    EXPECT_FALSE(memo.holds(folder));
    memo.remember(folder);
    // Asserted before the change, so that a later false can only come from the change itself.
    ASSERT_TRUE(memo.holds(folder));
    GetParam().change(folder, dir);
    EXPECT_EQ(memo.holds(folder), GetParam().still_held);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PrivateFolderMemoTest,
    ::testing::Values(
        FolderChange{"Unchanged", [](const std::string&, const TempDir&) {}, true},
        FolderChange{
            "FileAddedInside",
            [](const std::string& folder, const TempDir&) { ruvedtest::write_file(folder + "/inside", "x"); },
            true},
        FolderChange{"Removed", [](const std::string& folder, const TempDir&) { ::rmdir(folder.c_str()); },
                     false},
        FolderChange{"ReplacedByAnotherPrivateFolder",
                     [](const std::string& folder, const TempDir& dir) {
                         // The replacement is made while the first folder still exists, so the two
                         // cannot share an inode number. It is just as private, which leaves
                         // identity as the only difference.
                         const std::string other = dir.child("other");
                         ASSERT_TRUE(platform::ensure_private_directory(other));
                         ASSERT_EQ(::rmdir(folder.c_str()), 0);
                         ASSERT_EQ(std::rename(other.c_str(), folder.c_str()), 0);
                     },
                     false},
        FolderChange{"ReplacedByALinkToItself",
                     [](const std::string& folder, const TempDir& dir) {
                         // The link leads to the very folder that was remembered, with its mode
                         // intact. A check that followed links would still accept it, so the path
                         // itself has to be examined.
                         const std::string moved = dir.child("moved");
                         ASSERT_EQ(std::rename(folder.c_str(), moved.c_str()), 0);
                         ASSERT_EQ(::symlink(moved.c_str(), folder.c_str()), 0);
                     },
                     false},
        FolderChange{"ModeLoosened",
                     [](const std::string& folder, const TempDir&) { ::chmod(folder.c_str(), 0755); },
                     false}),
    [](const ::testing::TestParamInfo<FolderChange>& info) { return std::string(info.param.name); });

TEST(PrivateFolderMemo, LooseOrForgottenFoldersAreNotHeld)
{
    TempDir dir;
    const std::string loose = dir.child("loose");
    ASSERT_EQ(::mkdir(loose.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(loose.c_str(), 0755), 0);
    platform::private_folder_memo memo;
    // Remembering a folder of mode 0755 has no effect that can be seen: the memo does not hold it
    // afterwards.
    memo.remember(loose);
    EXPECT_FALSE(memo.holds(loose));
    const std::string folder = dir.child("private");
    ASSERT_TRUE(platform::ensure_private_directory(folder));
    memo.remember(folder);
    memo.forget(folder);
    EXPECT_FALSE(memo.holds(folder));
    // A path that was neither created nor remembered gives a plain false.
    EXPECT_FALSE(memo.holds(dir.child("never")));
}

} // namespace RUVED_UNITY_ID
