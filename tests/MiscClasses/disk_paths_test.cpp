/*
 * Runs genericfilesystem calls on real temporary folders where a path may reach something other
 * than it seems to: names equal but for their Unicode normalisation, symbolic links leading out of
 * a base folder, and targets ending in dot components. Fixtures or the tests themselves build a
 * small tree, act on it, then read the disk back to see which file was touched. The is_sub_path
 * tests only ask a question, and its answer depends on the links present at the moment of the
 * call.
 */
#include "MiscClasses/genericfilesystem.h"
#include "tests/support/temp_env.h"

#include <boost/filesystem.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;
namespace fs = boost::filesystem;

namespace {

// The same letter in two forms: the single code point U+00E9, then a plain e followed by the
// combining accent U+0301. They look alike but are two and three bytes long, so they name
// different files where names are compared as bytes.
const std::string e_nfc = "\xC3\xA9";
const std::string e_nfd = "e\xCC\x81";

// Two files whose names differ only in normalisation: each disk call must
// act on the one it was given.
class TwinTest : public ::testing::Test
{
protected:
    // Each file holds the name of its own form, so reading it later tells which of the two a call
    // acted on.
    TwinTest()
    {
        write_file(nfc(), "nfc");
        write_file(nfd(), "nfd");
    }
    std::string nfc() const { return dir.child("caf" + e_nfc); }
    std::string nfd() const { return dir.child("caf" + e_nfd); }

    // Members are built before the constructor body runs, so nfc() and nfd() can already use the
    // folder there.
    TempDir dir;
};

} // namespace

TEST_F(TwinTest, MoveActsOnTheNfdFileItself)
{
    GenericFSError error = 0;
    ASSERT_TRUE(genericfilesystem::move(nfd(), dir.child("moved"), error));
    EXPECT_EQ(read_file(dir.child("moved")), "nfd");
    EXPECT_EQ(read_file(nfc()), "nfc");
}

TEST_F(TwinTest, DeleteActsOnTheNfdFileItself)
{
    ASSERT_TRUE(genericfilesystem::delete_file_or_folder(nfd(), false));
    EXPECT_FALSE(fs::exists(nfd()));
    EXPECT_EQ(read_file(nfc()), "nfc");
}

TEST_F(TwinTest, MoveWithRenameKeepsTheNfdBytes)
{
    bool renamed = false;
    write_file(dir.child("src"), "new");
    // The destination is already taken, so the new file must land beside it, under the same name
    // plus a space and the suffix. Both the decomposed bytes of that name and the old content have
    // to survive.
    ASSERT_TRUE(genericfilesystem::move_with_rename(dir.child("src"), nfd(), "(conflit)", 3, true, renamed));
    EXPECT_TRUE(renamed);
    EXPECT_EQ(read_file(dir.child("caf" + e_nfd + " (conflit)")), "new");
    EXPECT_EQ(read_file(nfd()), "nfd");
}

namespace {

// base/link points outside the base: paths through it are not inside.
class LinkInsideBaseTest : public ::testing::Test
{
protected:
    LinkInsideBaseTest()
    {
        fs::create_directories(base());
        write_file(outside.child("file"), "outside");
        // An EXPECT is used because the ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_EQ(0, ::symlink(outside.path().c_str(), (base() + "/link").c_str()));
    }
    std::string base() const { return dir.child("base"); }

    TempDir dir;
    TempDir outside;
};

} // namespace

TEST_F(LinkInsideBaseTest, PathThroughTheLinkIsNotASubPath)
{
    EXPECT_FALSE(genericfilesystem::is_sub_path(base(), base() + "/link/file", false));
    // Nothing exists at new/deeper, but the link before it already leads out, so the missing end
    // must not hide that.
    EXPECT_FALSE(genericfilesystem::is_sub_path(base(), base() + "/link/new/deeper", false));
    EXPECT_TRUE(genericfilesystem::is_sub_path(base(), base() + "/link", false))
        << "the link itself is inside";
    // A missing path with no link on the way stays inside, so paths can be checked before they are
    // created.
    EXPECT_TRUE(genericfilesystem::is_sub_path(base(), base() + "/missing/x", false));
}

// Links deeper on the way, links that stay inside and a base reached through
// a link itself: only a way out of the base's resolved folder is refused.
TEST_F(LinkInsideBaseTest, LinksOnTheWayAreFollowedWhereverTheyAre)
{
    // The tree has a real folder a/b, a/out leading outside, a/in leading back to a/b, and alias,
    // which stands beside the base and leads to it.
    fs::create_directories(base() + "/a/b");
    write_file(base() + "/plain", "a file, not a folder");
    EXPECT_EQ(0, ::symlink(outside.path().c_str(), (base() + "/a/out").c_str()));
    EXPECT_EQ(0, ::symlink((base() + "/a/b").c_str(), (base() + "/a/in").c_str()));
    EXPECT_EQ(0, ::symlink(base().c_str(), dir.child("alias").c_str()));
    const std::string alias = dir.child("alias");
    EXPECT_FALSE(genericfilesystem::is_sub_path(base(), base() + "/a/out/file", false));
    EXPECT_FALSE(genericfilesystem::is_sub_path(base(), base() + "/a/out/new/deeper", false));
    EXPECT_TRUE(genericfilesystem::is_sub_path(base(), base() + "/a/in/file", false));
    EXPECT_TRUE(genericfilesystem::is_sub_path(base(), base() + "/a/b/file", false));
    // plain is a regular file, so nothing can exist below it; the path is still judged inside,
    // like a missing one.
    EXPECT_TRUE(genericfilesystem::is_sub_path(base(), base() + "/plain/x", false));
    // The base has to be resolved as well as the path: a/b/file resolves to a place under the real
    // base, which does not begin with the alias.
    EXPECT_TRUE(genericfilesystem::is_sub_path(alias, alias + "/a/b/file", false));
    EXPECT_FALSE(genericfilesystem::is_sub_path(alias, alias + "/a/out/file", false));
    EXPECT_FALSE(genericfilesystem::is_sub_path(alias, alias + "/link/file", false));
}

namespace {

// A folder on the way to a file replaced by a link to the outside between two
// checks of the same path: the second check refuses it, wherever it stands.
struct SwappedFolder
{
    const char* name;
    const char* folder; // below the base
};

class SwappedFolderTest : public ::testing::TestWithParam<SwappedFolder>
{
};

} // namespace

TEST_P(SwappedFolderTest, SecondCheckRefusesThePath)
{
    TempDir dir;
    TempDir outside;
    const std::string base = dir.child("base");
    const std::string file = base + "/a/b/c/file.bin";
    fs::create_directories(base + "/a/b/c");
    // The same folder is made outside so that the link has a real target. With "a/b", file.bin
    // then leads to a/b/c/file.bin outside, where c does not exist.
    fs::create_directories(outside.child(GetParam().folder));
    // This first check must pass. If its answer, or a resolved folder, were remembered, the checks
    // after the swap would pass too.
    ASSERT_TRUE(genericfilesystem::is_sub_path(base, file, false));
    const std::string swapped = base + "/" + GetParam().folder;
    // The folder is moved away first because symlink() fails when the name is taken.
    fs::rename(swapped, dir.child("aside"));
    ASSERT_EQ(0, ::symlink(outside.child(GetParam().folder).c_str(), swapped.c_str()));
    EXPECT_FALSE(genericfilesystem::is_sub_path(base, file, false));
    EXPECT_FALSE(genericfilesystem::is_sub_path(base, file, true));
}

// Test names may hold only letters, digits and underscores, so each row carries a name apart from
// its folder, which can contain slashes.
INSTANTIATE_TEST_SUITE_P(Components, SwappedFolderTest,
                         ::testing::Values(SwappedFolder{"FirstFolder", "a"},
                                           SwappedFolder{"MiddleFolder", "a/b"},
                                           SwappedFolder{"FileFolder", "a/b/c"}),
                         [](const ::testing::TestParamInfo<SwappedFolder>& info) { return info.param.name; });

// A link above the base does not make the paths below it outsiders.
TEST_F(LinkInsideBaseTest, LinkAboveTheBaseKeepsPathsInside)
{
    fs::create_directories(base() + "/a/b");
    // up leads to the folder that holds the base, so outside/up/base and dir/base are one folder.
    ASSERT_EQ(0, ::symlink(dir.path().c_str(), outside.child("up").c_str()));
    const std::string linked_base = outside.child("up") + "/base";
    EXPECT_TRUE(genericfilesystem::is_sub_path(linked_base, linked_base + "/a/b/file", false));
    // The path is written below the outside folder, and link leads there too, but the base
    // resolves to dir/base, which does not contain that file.
    EXPECT_FALSE(genericfilesystem::is_sub_path(linked_base, linked_base + "/link/file", false));
}

namespace {

// Targets that name a folder above the one meant.
struct DotTarget
{
    const char* name;
    const char* suffix; // appended to "<dir>/base/sub"
    // Receives the dotted target and the path of an ordinary file, and returns the result of the
    // call under test, which must be false.
    std::function<bool(const std::string&, const std::string&)> action;
};

class DotTargetTest : public ::testing::TestWithParam<DotTarget>
{
};

} // namespace

// With "/.." the target names base, and with "/." it names sub itself. A file is kept at both
// levels, so a loss shows whichever folder the call reached.
TEST_P(DotTargetTest, IsRefusedAndNothingIsLost)
{
    TempDir dir;
    fs::create_directories(dir.child("base/sub"));
    write_file(dir.child("base/keep"), "keep");
    write_file(dir.child("base/sub/keep"), "keep");
    write_file(dir.child("source"), "s");
    const std::string target = dir.child("base/sub") + GetParam().suffix;
    EXPECT_FALSE(GetParam().action(target, dir.child("source")));
    EXPECT_EQ(read_file(dir.child("base/keep")), "keep");
    EXPECT_EQ(read_file(dir.child("base/sub/keep")), "keep");
}

INSTANTIATE_TEST_SUITE_P(
    Targets, DotTargetTest,
    ::testing::Values(DotTarget{"DeleteDotDot", "/..",
                                [](const std::string& t, const std::string&) {
                                    return genericfilesystem::delete_file_or_folder(t, false);
                                }},
                      DotTarget{"DeleteDot", "/.",
                                [](const std::string& t, const std::string&) {
                                    return genericfilesystem::delete_file_or_folder(t, false);
                                }},
                      DotTarget{"EraseContentDotDot", "/../",
                                [](const std::string& t, const std::string&) {
                                    return genericfilesystem::erase_folder_content(t, false);
                                }},
                      DotTarget{"MoveDotDot", "/..",
                                [](const std::string& t, const std::string& other) {
                                    GenericFSError error = 0;
                                    // Nothing stands at the destination and its folder exists, so
                                    // the refusal has to come from the dotted source.
                                    return genericfilesystem::move(t, other + "-moved", error);
                                }},
                      DotTarget{"CopyOntoDot", "/.",
                                [](const std::string& t, const std::string& source) {
                                    // Here the dotted path is the destination; the source is an
                                    // ordinary file that could be copied.
                                    return genericfilesystem::copy(source, t);
                                }}),
    [](const ::testing::TestParamInfo<DotTarget>& info) { return std::string(info.param.name); });

} // namespace RUVED_UNITY_ID
