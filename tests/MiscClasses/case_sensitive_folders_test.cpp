// The memory of folders seen to tell letter case apart, and the case check's
// use of it: only a folder where a name's other case was missing is kept.
#include "MiscClasses/case_sensitive_folders.h"
#include "MiscClasses/genericfilesystem.h"
#include "tests/support/temp_env.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using ruvedtest::TempDir;
using ruvedtest::write_file;

TEST(CaseSensitiveFolders, KnownForTheirLifetimeThenForgotten)
{
    std::int64_t now = 1000;
    case_sensitive_folders memory(500, 4, [&now] { return now; });
    EXPECT_FALSE(memory.known("/a"));
    memory.remember("/a");
    EXPECT_TRUE(memory.known("/a"));
    EXPECT_FALSE(memory.known("/a/b")) << "only the folder itself";
    now += 499;
    EXPECT_TRUE(memory.known("/a"));
    now += 1;
    EXPECT_FALSE(memory.known("/a"));
    memory.remember("/a");
    EXPECT_TRUE(memory.known("/a")) << "seen again";
}

TEST(CaseSensitiveFolders, ACapacityReachedDropsTheOldOnesFirst)
{
    std::int64_t now = 0;
    case_sensitive_folders memory(100, 2, [&now] { return now; });
    memory.remember("/old");
    now = 200;
    memory.remember("/b");
    memory.remember("/c"); // full: the expired one makes room
    EXPECT_TRUE(memory.known("/b"));
    EXPECT_TRUE(memory.known("/c"));
    memory.remember("/d"); // full of young ones: all go
    EXPECT_TRUE(memory.known("/d"));
    EXPECT_FALSE(memory.known("/b"));
    EXPECT_FALSE(memory.known("/c"));
}

TEST(CaseSensitiveFolders, TheCaseCheckRemembersOnlyFoldersThatTellCaseApart)
{
    TempDir dir;
    boost::filesystem::create_directories(dir.child("plain"));
    boost::filesystem::create_directories(dir.child("folding"));
    write_file(dir.child("plain/Report.txt"), "x");
    write_file(dir.child("folding/Notes.md"), "x");
    // The other case naming the same entry, as on a volume that ignores case.
    boost::filesystem::create_hard_link(dir.child("folding/Notes.md"), dir.child("folding/nOTES.MD"));
    EXPECT_TRUE(genericfilesystem::exists_with_case(dir.child("plain/Report.txt")));
    EXPECT_TRUE(genericfilesystem::exists_with_case(dir.child("folding/Notes.md")));
    EXPECT_TRUE(case_sensitive_folders::get_instance().known(dir.child("plain")));
    EXPECT_FALSE(case_sensitive_folders::get_instance().known(dir.child("folding")));
    // Remembered or not, a spelling that is not on the disk is refused.
    EXPECT_FALSE(genericfilesystem::exists_with_case(dir.child("plain/report.txt")));
    EXPECT_FALSE(genericfilesystem::exists_with_case(dir.child("folding/NOTES.md")));
    EXPECT_TRUE(genericfilesystem::exists_with_case(dir.child("folding/nOTES.MD")));
}

} // namespace RUVED_UNITY_ID
