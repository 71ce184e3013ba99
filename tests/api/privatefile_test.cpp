// The download's temporary file: made anew with mode 0600, never through a
// link, and held open under an exclusive lock by the one who made it.
#include "MiscClasses/fileaccess.h"
#include "api/privatefile.h"
#include "tests/support/temp_env.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {
namespace {

struct LeftoverCase
{
    std::string name;
    // What stands at `path` before the creation; `outside` is a file elsewhere.
    std::function<void(const std::string& path, const std::string& outside)> leave;
};

class CreateOpen : public ::testing::TestWithParam<LeftoverCase>
{
};

TEST_P(CreateOpen, MakesAnEmptyPrivateFileHeldByItsMaker)
{
    ruvedtest::TempDir dir;
    const std::string path = dir.child("4711");
    const std::string outside = dir.child("outside.txt");
    ruvedtest::write_file(outside, "keep me");
    GetParam().leave(path, outside);

    fileaccess file;
    ASSERT_TRUE(privatefile::create_open(path, file));
    const fileaccess_closer closer(file);

    struct stat info = {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(ruvedtest::read_file(outside), "keep me") << "a link is replaced, its target untouched";
    fileaccess other;
    EXPECT_FALSE(
        other.open(path, fileopenmode::READ_WRITE, filesharemode::EXCLUSIVE, filecreatemode::OPEN_EXISTING))
        << "the maker holds the file";
    EXPECT_TRUE(file.write_at(0, "bytes", 5));
    EXPECT_TRUE(file.close());
    EXPECT_EQ(ruvedtest::read_file(path), "bytes");
}

INSTANTIATE_TEST_SUITE_P(
    Leftovers, CreateOpen,
    ::testing::Values(LeftoverCase{"Nothing", [](const std::string&, const std::string&) {}},
                      LeftoverCase{"OlderFile",
                                   [](const std::string& path, const std::string&) {
                                       ruvedtest::write_file(path, "older attempt");
                                       ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
                                   }},
                      LeftoverCase{"LinkToAFileElsewhere",
                                   [](const std::string& path, const std::string& outside) {
                                       ASSERT_EQ(::symlink(outside.c_str(), path.c_str()), 0);
                                   }}),
    [](const ::testing::TestParamInfo<LeftoverCase>& info) { return info.param.name; });

TEST(CreateOpenRefused, InAFolderThatIsMissingNothingIsOpen)
{
    ruvedtest::TempDir dir;
    fileaccess file;
    EXPECT_FALSE(privatefile::create_open(dir.child("missing") + "/4711", file));
    EXPECT_FALSE(file.close()) << "no descriptor is left open";
}

} // namespace
} // namespace RUVED_UNITY_ID
