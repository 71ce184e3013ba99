#include "MiscClasses/genericfilesystem.h"

#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

namespace {

const std::string e_nfd = "e\xCC\x81"; // e + combining acute
const std::string e_nfc = "\xC3\xA9";

struct TextCase
{
    std::string input;
    std::string expected;
};

class NormalizedPath : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(NormalizedPath, CollapsesSeparatorsAndComposes)
{
    EXPECT_EQ(GetParam().expected, genericfilesystem::make_normalized_path(GetParam().input));
}

INSTANTIATE_TEST_SUITE_P(Table, NormalizedPath,
                         ::testing::Values(TextCase{"/a//b/", "/a/b/"},
                                           TextCase{"/Users//ann/./Docs/", "/Users/ann/./Docs/"},
                                           TextCase{"/a///b////c", "/a/b/c"},
                                           TextCase{"//server/x//y", "//server/x/y"}, TextCase{"///a", "/a"},
                                           TextCase{"/a/../b", "/a/../b"},
                                           TextCase{"/Caf" + e_nfd + "//x", "/Caf" + e_nfc + "/x"},
                                           TextCase{"/MiXed/CASE", "/MiXed/CASE"}, TextCase{"", ""}));

TEST(PreferredPath, OnlyComposes)
{
    EXPECT_EQ("/a//b/", genericfilesystem::make_preferred_path("/a//b/"));
    EXPECT_EQ("/" + e_nfd, genericfilesystem::make_preferred_path("/" + e_nfd))
        << "disk calls take the bytes";
}

struct SubPathCase
{
    std::string base;
    std::string path;
    bool include_equal;
    bool expected;
};

class SubPath : public ::testing::TestWithParam<SubPathCase>
{
};

TEST_P(SubPath, ComparesResolvedElements)
{
    const SubPathCase& c = GetParam();
    EXPECT_EQ(c.expected, genericfilesystem::is_sub_path(c.base, c.path, c.include_equal))
        << c.base << " / " << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SubPath,
    ::testing::Values(
        SubPathCase{"/a/b", "/a/b/", false, false}, SubPathCase{"/a/b", "/a/b/", true, true},
        SubPathCase{"/a/b", "/a/bc", false, false}, SubPathCase{"/a/b", "/a/bc", true, false},
        SubPathCase{"/a/b", "/a/b/c", false, true}, SubPathCase{"/a/b/", "/a//b//c", false, true},
        SubPathCase{"/sync", "/sync/a/../../etc", false, false},
        SubPathCase{"/sync", "/sync/a/../../etc", true, false},
        SubPathCase{"/sync", "/sync/a/../b", false, true}, SubPathCase{"/sync", "/sync/a/..", false, false},
        SubPathCase{"/sync", "/sync/a/..", true, true}, SubPathCase{"/sync/./x", "/sync/x/y", false, true},
        SubPathCase{"/sync", "/other/../sync/z", false, true},
        SubPathCase{"/sync", "/../sync/z", false, true}, SubPathCase{"/Sync", "/sync/z", false, false},
        // Bytes against bytes: the NFD twin of the base is another folder,
        // and invalid UTF-8 is not folded into U+FFFD.
        SubPathCase{"/Caf" + e_nfc, "/Caf" + e_nfd + "/x", false, false},
        SubPathCase{"/sync/\xd2", "/sync/\xdd/secret", false, false},
        SubPathCase{"/sync/\xd2", "/sync/\xd2/secret", false, true}, SubPathCase{"/a", "a/b", false, false},
        SubPathCase{"", "/a", true, false}, SubPathCase{"..", "../..", false, false},
        SubPathCase{"..", "../x", false, true}, SubPathCase{".", "../x", true, false},
        SubPathCase{"a", "a/../../b", false, false}));

struct RelativeCase
{
    std::string base;
    std::string path;
    std::string expected;
};

class RelativePath : public ::testing::TestWithParam<RelativeCase>
{
};

TEST_P(RelativePath, DropsTheBase)
{
    const RelativeCase& c = GetParam();
    EXPECT_EQ(c.expected, genericfilesystem::remove_base_from_absolute_path(c.base, c.path));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RelativePath,
    ::testing::Values(RelativeCase{"/a/b", "/a/b/c/d.txt", "c/d.txt"},
                      RelativeCase{"/a/b/", "/a/b/c/d.txt", "c/d.txt"}, RelativeCase{"/a/b", "/a/b", ""},
                      RelativeCase{"/a/b", "/a/b/./c/", "c"}, RelativeCase{"/a/b", "/a/b/c/../d", "d"},
                      RelativeCase{"/sync", "/sync/a/../../etc/passwd", ""},
                      RelativeCase{"/sync", "/elsewhere/x", ""}, RelativeCase{"/s", "/s/" + e_nfd, e_nfd},
                      RelativeCase{"/s", "/s/\xd2/x", "\xd2/x"}, RelativeCase{"..", "../../etc", ""},
                      RelativeCase{"a", "a/b/../c", "c"}));

TEST(SafeName, RejectsTraversalAndSeparators)
{
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", "/", "a/b", "/etc", std::string("a\0b", 3)})
        EXPECT_FALSE(genericfilesystem::is_safe_name(bad)) << bad;
    for (const std::string& good : std::vector<std::string>{"a", "...", ".hidden", "a b", "..x", e_nfd})
        EXPECT_TRUE(genericfilesystem::is_safe_name(good)) << good;
}

TEST(ResolveDots, ResolvesLexically)
{
    EXPECT_EQ("/etc", genericfilesystem::resolve_dots("/sync/a/../../etc"));
    EXPECT_EQ("/", genericfilesystem::resolve_dots("/.."));
    EXPECT_EQ("../x", genericfilesystem::resolve_dots("a/../../x"));
    EXPECT_EQ("/a/b", genericfilesystem::resolve_dots("/a//./b/"));
}

TEST(PathParts, FollowVersionThreeRules)
{
    EXPECT_EQ("", genericfilesystem::get_parent(std::string("/")));
    EXPECT_EQ("/", genericfilesystem::get_parent(std::string("/a")));
    EXPECT_EQ("", genericfilesystem::get_parent(std::string("name")));
    EXPECT_EQ("/a", genericfilesystem::get_parent(std::string("/a/b")));
    EXPECT_EQ("b", genericfilesystem::get_file_name(std::string("/a/b")));
    EXPECT_EQ(".", genericfilesystem::get_file_name(std::string("/a/b/")));
    EXPECT_EQ("/", genericfilesystem::get_file_name(std::string("/")));
    EXPECT_EQ(".profile", genericfilesystem::get_file_extension(std::string("/h/.profile")));
    EXPECT_EQ("", genericfilesystem::get_file_stem(std::string("/h/.profile")));
    EXPECT_EQ(".gz", genericfilesystem::get_file_extension(std::string("a.tar.gz")));
    EXPECT_EQ("a.tar", genericfilesystem::get_file_stem(std::string("a.tar.gz")));
    EXPECT_EQ("", genericfilesystem::get_file_extension(std::string("/x/README")));
    EXPECT_EQ("", genericfilesystem::get_file_extension(std::string("/x/..")));
    EXPECT_EQ(e_nfc, genericfilesystem::get_file_name("/x/" + e_nfd));
    EXPECT_EQ((std::vector<std::string>{"/", "a", "b", "."}),
              genericfilesystem::decompose_path(std::string("/a/b/")));
    EXPECT_TRUE(genericfilesystem::is_root_directory("/"));
    EXPECT_TRUE(genericfilesystem::is_root_directory("\\"));
    EXPECT_FALSE(genericfilesystem::is_root_directory("/a"));
}

TEST(TempFolder, IsTheCacheHomeWithSlash)
{
    ruvedtest::FakeHome home;
    EXPECT_EQ(home.cache() + "/", genericfilesystem::get_temp_folder());
    EXPECT_EQ(home.home(), genericfilesystem::get_user_directory());
}

} // namespace
