/*
 * Checks that the immutable flag of the attribute store can be set, read and cleared on files and
 * folders, and that a set flag really stops a writer. The parameterized test takes each ItemCase
 * through a full cycle and compares the permission bits before and after. Two more tests cover
 * paths that cannot take the flag and a write tried under another user id. The tests that set the
 * flag with success are skipped where the file system has no user extended attributes.
 */
#include "platform/xattr_acl_store.h"

#include "tests/support/file_mode.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using ruvedtest::mode_of;
using ruvedtest::TempDir;
using ruvedtest::user_attributes_supported;

namespace {

struct ItemCase
{
    const char* name;
    bool folder;
    mode_t mode;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of ItemCase;
// failures then show the name instead of raw bytes.
void PrintTo(const ItemCase& c, std::ostream* os)
{
    *os << c.name;
}

class ImmutableRoundTrip : public ::testing::TestWithParam<ItemCase>
{
};

} // namespace

TEST_P(ImmutableRoundTrip, SetClearsWriteBitsAndClearPutsThemBack)
{
    const ItemCase& c = GetParam();
    TempDir dir;
    const std::string item = dir.child("item");
    if (c.folder)
        ASSERT_EQ(0, ::mkdir(item.c_str(), 0700));
    else
        ruvedtest::write_file(item, "x");
    ASSERT_EQ(0, ::chmod(item.c_str(), c.mode));
    if (!user_attributes_supported(item))
        GTEST_SKIP() << "no user extended attributes on this file system";

    // Starts as the opposite of the expected answer, so the check fails if the call returns true
    // without writing its result.
    bool immutable = true;
    ASSERT_TRUE(platform::xattr_acl_store().has_immutable_flag(item, immutable));
    EXPECT_FALSE(immutable);

    ASSERT_TRUE(platform::xattr_acl_store().set_immutable_flag(item, true));
    EXPECT_TRUE(platform::xattr_acl_store().has_immutable_flag(item, immutable));
    EXPECT_TRUE(immutable);
    // Only the write bits go: 0664 becomes 0444 and 0755 becomes 0555, while 0444 stays as it is.
    EXPECT_EQ(c.mode & ~mode_t(0222), mode_of(item));
    // Setting twice keeps the first saved mode.
    ASSERT_TRUE(platform::xattr_acl_store().set_immutable_flag(item, true));

    ASSERT_TRUE(platform::xattr_acl_store().set_immutable_flag(item, false));
    EXPECT_TRUE(platform::xattr_acl_store().has_immutable_flag(item, immutable));
    EXPECT_FALSE(immutable);
    // The second set above ran when the mode was already stripped. Had it saved that mode,
    // SharedFile would come back as 0444 instead of 0664.
    EXPECT_EQ(c.mode, mode_of(item));
    // Clearing a clear item changes nothing.
    EXPECT_TRUE(platform::xattr_acl_store().set_immutable_flag(item, false));
    EXPECT_EQ(c.mode, mode_of(item));
}

// ReadOnlyFile has no write bit to lose, so it shows that clearing restores the saved mode and
// does not simply add write permission.
INSTANTIATE_TEST_SUITE_P(
    Items, ImmutableRoundTrip,
    ::testing::Values(ItemCase{"PrivateFile", false, 0600}, ItemCase{"SharedFile", false, 0664},
                      ItemCase{"ReadOnlyFile", false, 0444}, ItemCase{"Folder", true, 0755}),
    [](const ::testing::TestParamInfo<ItemCase>& info) { return std::string(info.param.name); });

TEST(Immutable, MissingItemsAndLinksAreRefused)
{
    TempDir dir;
    ruvedtest::write_file(dir.child("target"), "x");
    ASSERT_EQ(0, ::symlink(dir.child("target").c_str(), dir.child("link").c_str()));
    bool immutable = false;
    EXPECT_FALSE(platform::xattr_acl_store().has_immutable_flag(dir.child("missing"), immutable));
    EXPECT_FALSE(platform::xattr_acl_store().set_immutable_flag(dir.child("missing"), true));
    EXPECT_FALSE(platform::xattr_acl_store().set_immutable_flag(dir.child("link"), true));
    // A link never takes the flag: it reads as not set, without following it.
    immutable = true;
    EXPECT_TRUE(platform::xattr_acl_store().has_immutable_flag(dir.child("link"), immutable));
    EXPECT_FALSE(immutable);
    // The link's target was not touched either.
    EXPECT_TRUE((mode_of(dir.child("target")) & S_IWUSR) != 0);
}

// Opens the file for writing as the user "nobody"; the errno of the open, 0 on success.
int write_as_nobody(const std::string& file)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // Groups go first and the user id last, because a process that has given up root may no
        // longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            _exit(255);
        const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
        // An exit status carries only a small number, so errno is masked to 7 bits; EACCES (13)
        // passes unchanged. 255 marks a failed change of user, and 254 below a child that did not
        // exit normally.
        _exit(fd < 0 ? (errno & 0x7f) : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 254;
}

TEST(Immutable, UnprivilegedWriterIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    const std::string file = dir.child("locked");
    ruvedtest::write_file(file, "before");
    // The other user must be able to search the folder, or EACCES would come from the folder and
    // prove nothing about the file.
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
    ASSERT_EQ(0, ::chmod(file.c_str(), 0666));
    if (!user_attributes_supported(file))
        GTEST_SKIP() << "no user extended attributes on this file system";
    ASSERT_TRUE(platform::xattr_acl_store().set_immutable_flag(file, true));
    EXPECT_EQ(EACCES, write_as_nobody(file));
    EXPECT_EQ("before", ruvedtest::read_file(file));
    ASSERT_TRUE(platform::xattr_acl_store().set_immutable_flag(file, false));
    EXPECT_EQ(0, write_as_nobody(file));
    // The open truncates, so an empty file proves that the second attempt really got write access.
    EXPECT_EQ("", ruvedtest::read_file(file));
}

} // namespace RUVED_UNITY_ID
