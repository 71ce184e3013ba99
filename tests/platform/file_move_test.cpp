/*
 * Checks two ways of moving a path, with real files in temporary folders: rename_if_free, which
 * refuses a taken name and reports through errno, and move_path, which replaces the destination
 * and reports through an error string. The tests build the two sides, make the move, then look at
 * the contents and often at the folder listing, where a forgotten set-aside or staged item would
 * show up. An injected rename function plays the part of disk errors and of the EXDEV between two
 * file systems. It outlives the call that sets it, so tests that inject one hold a rename_reset
 * object.
 */
#include "platform/file_move.h"

#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace RUVED_UNITY_ID {

using ruvedtest::read_file;
using ruvedtest::TempDir;
using ruvedtest::write_file;

namespace fs = boost::filesystem;

namespace {

// Restores the real rename when a test leaves its scope, including the early return of a failed
// ASSERT; otherwise the injected failure would reach later tests.
struct rename_reset
{
    ~rename_reset() { platform::reset_rename_function(); }
};

// Names in the folder other than the given ones (leftovers of a move).
std::vector<std::string> entries(const std::string& folder)
{
    // Takes every name, hidden ones included, and sorts them since the iteration order is
    // unspecified; a listing can then be compared with a literal vector.
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder), end; it != end; ++it)
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// What stands at the destination before a rename that must never replace it.
struct IfFreeCase
{
    const char* name;
    enum
    {
        nothing,
        file,
        folder,
        link
    } there;
    bool moved;
    int code; // errno when refused
};

class RenameIfFree : public ::testing::TestWithParam<IfFreeCase>
{
};

TEST_P(RenameIfFree, MovesOnlyToAFreeNameAndLeavesBothItemsOtherwise)
{
    const IfFreeCase& row = GetParam();
    TempDir dir;
    write_file(dir.child("source"), "mine");
    const std::string target = dir.child("target");
    if (row.there == IfFreeCase::file)
        write_file(target, "theirs");
    else if (row.there == IfFreeCase::folder)
        fs::create_directory(target);
    else if (row.there == IfFreeCase::link)
        fs::create_symlink(dir.child("nowhere"), target);
    // Cleared so that a leftover value cannot pass for the code of this call; on a refusal errno
    // is compared before other file calls can change it.
    errno = 0;
    EXPECT_EQ(row.moved, platform::rename_if_free(dir.child("source"), target));
    if (row.moved) {
        EXPECT_EQ("mine", read_file(target));
        EXPECT_FALSE(fs::exists(dir.child("source")));
        return;
    }
    EXPECT_EQ(row.code, errno);
    EXPECT_EQ("mine", read_file(dir.child("source"))) << "the source stays where it was";
    // is_symlink examines the link itself. exists would follow it to the missing target and report
    // false.
    if (row.there == IfFreeCase::file)
        EXPECT_EQ("theirs", read_file(target));
    else if (row.there == IfFreeCase::folder)
        EXPECT_TRUE(fs::is_directory(target));
    else
        EXPECT_TRUE(fs::is_symlink(target)) << "a dangling link still takes the name";
}

INSTANTIATE_TEST_SUITE_P(Destinations, RenameIfFree,
                         ::testing::Values(IfFreeCase{"Free", IfFreeCase::nothing, true, 0},
                                           IfFreeCase{"File", IfFreeCase::file, false, EEXIST},
                                           IfFreeCase{"Folder", IfFreeCase::folder, false, EEXIST},
                                           IfFreeCase{"DanglingLink", IfFreeCase::link, false, EEXIST}),
                         [](const ::testing::TestParamInfo<IfFreeCase>& info) { return info.param.name; });

TEST(RenameIfFreeSource, AMissingSourceFailsAndMakesNothing)
{
    TempDir dir;
    errno = 0;
    EXPECT_FALSE(platform::rename_if_free(dir.child("gone"), dir.child("target")));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(FileMove, MovesToFreeName)
{
    TempDir dir;
    write_file(dir.child("a"), "one");
    std::string error;
    ASSERT_TRUE(platform::move_path(dir.child("a"), dir.child("b"), error)) << error;
    EXPECT_EQ("one", read_file(dir.child("b")));
    EXPECT_FALSE(fs::exists(dir.child("a")));
}

TEST(FileMove, FileReplacesFileKeepingNoLeftovers)
{
    TempDir dir;
    write_file(dir.child("a"), "new");
    write_file(dir.child("b"), "old");
    std::string error;
    ASSERT_TRUE(platform::move_path(dir.child("a"), dir.child("b"), error)) << error;
    EXPECT_EQ("new", read_file(dir.child("b")));
    // The listing shows the source gone and no helper file left, which reading b alone would not.
    EXPECT_EQ(std::vector<std::string>{"b"}, entries(dir.path()));
}

// Moving a path onto itself counts as success. Removing the destination first would destroy the
// only copy, so the content is read back.
TEST(FileMove, SamePathIsKept)
{
    TempDir dir;
    write_file(dir.child("a"), "keep");
    std::string error;
    EXPECT_TRUE(platform::move_path(dir.child("a"), dir.child("a"), error));
    EXPECT_EQ("keep", read_file(dir.child("a")));
}

TEST(FileMove, MissingSourceFailsAndKeepsDestination)
{
    TempDir dir;
    write_file(dir.child("b"), "old");
    std::string error;
    EXPECT_FALSE(platform::move_path(dir.child("nothing"), dir.child("b"), error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ("old", read_file(dir.child("b")));
}

TEST(FileMove, MissingSourceToAFreeNameFailsAndMakesNothing)
{
    TempDir dir;
    std::string error;
    EXPECT_FALSE(platform::move_path(dir.child("nothing"), dir.child("free"), error));
    EXPECT_EQ(std::strerror(ENOENT), error);
    EXPECT_FALSE(boost::filesystem::exists(dir.child("free")));
}

// A folder at the destination is replaced and not merged: old, which only dst had, is gone and sub
// from src takes its place. A system rename cannot put a folder over a non-empty one, so dst has
// to be out of the way first.
TEST(FileMove, FolderDestinationIsReplaced)
{
    TempDir dir;
    fs::create_directories(dir.child("src/sub"));
    write_file(dir.child("src/sub/x"), "x");
    fs::create_directories(dir.child("dst/old"));
    write_file(dir.child("dst/old/y"), "y");
    std::string error;
    ASSERT_TRUE(platform::move_path(dir.child("src"), dir.child("dst"), error)) << error;
    EXPECT_EQ("x", read_file(dir.child("dst/sub/x")));
    EXPECT_FALSE(fs::exists(dir.child("dst/old")));
    EXPECT_EQ(std::vector<std::string>{"dst"}, entries(dir.path()));
}

TEST(FileMove, FailedMoveRestoresFolderDestination)
{
    TempDir dir;
    rename_reset reset;
    write_file(dir.child("src"), "file");
    fs::create_directories(dir.child("dst"));
    write_file(dir.child("dst/keep"), "kept");
    // The injected function returns an error number, 0 meaning success, and moves nothing. EIO is
    // not the cross-device code, so a copy is no remedy here and both sides must be found as they
    // were.
    platform::set_rename_function([](const std::string&, const std::string&) { return EIO; });
    std::string error;
    EXPECT_FALSE(platform::move_path(dir.child("src"), dir.child("dst"), error));
    EXPECT_EQ("kept", read_file(dir.child("dst/keep")));
    EXPECT_EQ("file", read_file(dir.child("src")));
    EXPECT_EQ((std::vector<std::string>{"dst", "src"}), entries(dir.path()));
}

TEST(FileMove, FailedMoveKeepsFileDestination)
{
    TempDir dir;
    rename_reset reset;
    write_file(dir.child("src"), "new");
    write_file(dir.child("dst"), "old");
    platform::set_rename_function([](const std::string&, const std::string&) { return EACCES; });
    std::string error;
    EXPECT_FALSE(platform::move_path(dir.child("src"), dir.child("dst"), error));
    EXPECT_EQ("old", read_file(dir.child("dst")));
}

// /dev/shm is a tmpfs on Linux, a different file system from /tmp.
TEST(FileMove, AcrossFileSystemsCopiesFileWithDateAndMode)
{
    // The variable is switched between the two TempDir objects so that each is made under a
    // different root. The device numbers are compared below, because on one file system a plain
    // rename would do and the copy would go untested.
    std::optional<ruvedtest::ScopedEnv> tmp;
    tmp.emplace("RUVED_TEST_TMP", std::string("/tmp"));
    TempDir dir;
    tmp.reset();
    tmp.emplace("RUVED_TEST_TMP", std::string("/dev/shm"));
    TempDir other;
    struct stat a
    {
    }, b{};
    ASSERT_EQ(0, stat(dir.path().c_str(), &a));
    ASSERT_EQ(0, stat(other.path().c_str(), &b));
    if (a.st_dev == b.st_dev)
        GTEST_SKIP() << "/dev/shm is on the same file system here";
    write_file(other.child("a"), "payload");
    // The mode and the old time are set explicitly, since a copy made without carrying them over
    // would show the current time and possibly other bits.
    ASSERT_EQ(0, chmod(other.child("a").c_str(), 0640));
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, other.child("a").c_str(), times, 0));
    write_file(dir.child("b"), "old");
    std::string error;
    ASSERT_TRUE(platform::move_path(other.child("a"), dir.child("b"), error)) << error;
    EXPECT_EQ("payload", read_file(dir.child("b")));
    EXPECT_FALSE(fs::exists(other.child("a")));
    struct stat moved = {};
    ASSERT_EQ(0, stat(dir.child("b").c_str(), &moved));
    EXPECT_EQ(1000000000, moved.st_mtim.tv_sec);
    // The mask drops the file type bits: 0100640 becomes 0640.
    EXPECT_EQ(0640u, moved.st_mode & 07777);
    EXPECT_EQ(std::vector<std::string>{"b"}, entries(dir.path()));
}

TEST(FileMove, AcrossFileSystemsCopiesFolderTree)
{
    TempDir dir;
    rename_reset reset;
    fs::create_directories(dir.child("src/deep/er"));
    write_file(dir.child("src/deep/er/f"), "f");
    // A relative target is read from the link's own folder, so after the move dst/deep/link leads
    // to dst/deep/er/f. Following the link during the copy would leave a regular file and fail the
    // is_symlink check.
    ASSERT_EQ(0, symlink("er/f", dir.child("src/deep/link").c_str()));
    fs::create_directories(dir.child("dst"));
    write_file(dir.child("dst/old"), "old");
    // Only the first rename fails as between two file systems.
    platform::set_rename_function([](const std::string&, const std::string&) { return EXDEV; });
    std::string error;
    ASSERT_TRUE(platform::move_path(dir.child("src"), dir.child("dst"), error)) << error;
    EXPECT_EQ("f", read_file(dir.child("dst/deep/er/f")));
    EXPECT_TRUE(fs::is_symlink(dir.child("dst/deep/link")));
    EXPECT_EQ("f", read_file(dir.child("dst/deep/link")));
    EXPECT_FALSE(fs::exists(dir.child("dst/old")));
    EXPECT_FALSE(fs::exists(dir.child("src")));
    EXPECT_EQ(std::vector<std::string>{"dst"}, entries(dir.path()));
}

// A file over a file, or to a free name, between two file systems.
TEST(FileMove, InjectedCrossDeviceFileIsPlacedThroughStagedCopy)
{
    struct Case
    {
        const char* name;
        bool destination_taken;
    };
    for (const Case c : {Case{"over a file", true}, Case{"to a free name", false}}) {
        TempDir dir;
        rename_reset reset;
        write_file(dir.child("src"), "new");
        if (c.destination_taken)
            write_file(dir.child("dst"), "old");
        std::vector<std::pair<std::string, std::string>> renames;
        // Records the paths and refuses with EXDEV. The move still succeeds, so the step that puts
        // the staged copy in place does not use this function.
        platform::set_rename_function([&renames](const std::string& from, const std::string& to) {
            renames.emplace_back(from, to);
            return EXDEV;
        });
        std::string error;
        ASSERT_TRUE(platform::move_path(dir.child("src"), dir.child("dst"), error))
            << c.name << ": " << error;
        EXPECT_EQ("new", read_file(dir.child("dst"))) << c.name;
        EXPECT_EQ(std::vector<std::string>{"dst"}, entries(dir.path())) << c.name;
        // Only the direct rename went through the injected step.
        ASSERT_EQ(1u, renames.size()) << c.name;
        EXPECT_EQ(dir.child("src"), renames[0].first) << c.name;
        EXPECT_EQ(dir.child("dst"), renames[0].second) << c.name;
    }
}

// The copy across file systems fails (a pipe cannot be copied): neither the
// destination nor the source may be lost, and no staged copy is left behind.
TEST(FileMove, FailedCrossDeviceCopyKeepsBothSides)
{
    struct Case
    {
        bool folder_destination;
    };
    // src is a folder in both rounds; what changes is whether it should replace a file or a
    // folder, and in both the old content must still be found afterwards.
    for (const Case c : {Case{false}, Case{true}}) {
        TempDir dir;
        rename_reset reset;
        fs::create_directories(dir.child("src"));
        write_file(dir.child("src/data"), "data");
        // The pipe stands next to a regular file, so part of the tree may already be staged when
        // the copy fails.
        ASSERT_EQ(0, mkfifo(dir.child("src/pipe").c_str(), 0600));
        if (c.folder_destination) {
            fs::create_directories(dir.child("dst"));
            write_file(dir.child("dst/keep"), "kept");
        } else {
            write_file(dir.child("dst"), "kept");
        }
        platform::set_rename_function([](const std::string&, const std::string&) { return EXDEV; });
        std::string error;
        EXPECT_FALSE(platform::move_path(dir.child("src"), dir.child("dst"), error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ("kept", read_file(dir.child(c.folder_destination ? "dst/keep" : "dst")));
        EXPECT_EQ("data", read_file(dir.child("src/data")));
        EXPECT_EQ((std::vector<std::string>{"dst", "src"}), entries(dir.path())) << c.folder_destination;
    }
}

// Names at the length limit: the set-aside and staging names still fit.
TEST(FileMove, LongNamesAreReplacedAndCopied)
{
    TempDir dir;
    rename_reset reset;
    // Linux file systems commonly limit a name to 255 bytes, which leaves 5 here; a helper name
    // made by adding a longer suffix to this one would be refused.
    const std::string name(250, 'n');
    write_file(dir.child("src"), "new");
    fs::create_directories(dir.child(name + "/old"));
    std::string error;
    ASSERT_TRUE(platform::move_path(dir.child("src"), dir.child(name), error)) << error;
    EXPECT_EQ("new", read_file(dir.child(name)));
    EXPECT_EQ(std::vector<std::string>{name}, entries(dir.path()));

    // The long name is now a file, left by the first move, so this round replaces a file by way of
    // a copy, while the first had to replace a folder.
    write_file(dir.child("again"), "again");
    platform::set_rename_function([](const std::string&, const std::string&) { return EXDEV; });
    ASSERT_TRUE(platform::move_path(dir.child("again"), dir.child(name), error)) << error;
    EXPECT_EQ("again", read_file(dir.child(name)));
    EXPECT_EQ(std::vector<std::string>{name}, entries(dir.path()));
}

// The old file stays in place until the one rename that replaces it: at no
// moment is the destination missing.
TEST(FileMove, FileOverFileIsOneRenameWithTheOldFileStillInPlace)
{
    TempDir dir;
    rename_reset reset;
    write_file(dir.child("src"), "new");
    write_file(dir.child("dst"), "old");
    std::vector<std::string> seen;
    platform::set_rename_function([&seen](const std::string& from, const std::string& to) {
        // Read before the real rename runs, so it captures what a reader would find at the
        // destination at the last moment.
        seen.push_back(read_file(to));
        return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    });
    std::string error;
    ASSERT_TRUE(platform::move_path(dir.child("src"), dir.child("dst"), error)) << error;
    // One element means one rename, and its value shows the old file was still there; setting it
    // aside first would have changed the recorded content or the count.
    EXPECT_EQ(std::vector<std::string>{"old"}, seen);
    EXPECT_EQ("new", read_file(dir.child("dst")));
}

} // namespace RUVED_UNITY_ID
