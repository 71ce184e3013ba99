/*
 * Pins down how genericfilesystem treats paths as text: normalising, containment, relative paths,
 * name checks, resolving dots and splitting into parts. Three tables of rows drive parameterised
 * tests, and the remaining tests list their inputs directly. The containment and relative-path
 * rows also go through path_shortcuts, so the two implementations have to agree on them. The last
 * test differs in that it needs a fake home, because its answers come from the user's environment.
 */
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/path_shortcuts.h"

#include "tests/support/case_name.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

const std::string e_nfd = "e\xCC\x81"; // e + combining acute
// The same visible letter as a single code point: two bytes here against three above. A result
// therefore shows whether a function composes names or keeps their bytes.
const std::string e_nfc = "\xC3\xA9";

struct TextCase
{
    const char* name;
    std::string input;
    std::string expected;
};

// Failure lines show the inputs rather than a byte dump of the row.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << '"' << c.input << '"';
}

class NormalizedPath : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(NormalizedPath, CollapsesSeparatorsAndComposes)
{
    EXPECT_EQ(GetParam().expected, genericfilesystem::make_normalized_path(GetParam().input));
}

// Exactly two leading slashes survive, as in //server/x, because POSIX lets them have a meaning of
// their own; three or more shrink to one. Dots stay as written: if a is a link, /a/../b need not
// be /b, and this step must not change which file is meant. A trailing slash is kept, so /a//b/
// becomes /a/b/.
INSTANTIATE_TEST_SUITE_P(
    Table, NormalizedPath,
    ::testing::Values(TextCase{"DoubleSlash", "/a//b/", "/a/b/"},
                      TextCase{"DoubleSlashKeepsDot", "/Users//ann/./Docs/", "/Users/ann/./Docs/"},
                      TextCase{"LongSlashRuns", "/a///b////c", "/a/b/c"},
                      TextCase{"LeadingDoubleSlashKept", "//server/x//y", "//server/x/y"},
                      TextCase{"LeadingTripleSlash", "///a", "/a"},
                      TextCase{"DotDotKept", "/a/../b", "/a/../b"},
                      TextCase{"NfdNameComposed", "/Caf" + e_nfd + "//x", "/Caf" + e_nfc + "/x"},
                      TextCase{"CaseKept", "/MiXed/CASE", "/MiXed/CASE"}, TextCase{"Empty", "", ""}),
    ruvedtest::CaseName());

TEST(PreferredPath, OnlyComposes)
{
    // Unlike make_normalized_path, which would give /a/b/ here, this call leaves the doubled slash
    // alone, and the decomposed letter below as well.
    EXPECT_EQ("/a//b/", genericfilesystem::make_preferred_path("/a//b/"));
    EXPECT_EQ("/" + e_nfd, genericfilesystem::make_preferred_path("/" + e_nfd))
        << "disk calls take the bytes";
}

struct SubPathCase
{
    const char* name;
    std::string base;
    std::string path;
    // Matters when both paths resolve to the same folder: /a/b against /a/b/ is false without it
    // and true with it.
    bool include_equal;
    bool expected;
};

void PrintTo(const SubPathCase& c, std::ostream* os)
{
    *os << '"' << c.base << "\" / \"" << c.path << '"' << (c.include_equal ? ", equal included" : "");
}

class SubPath : public ::testing::TestWithParam<SubPathCase>
{
};

TEST_P(SubPath, ComparesResolvedElements)
{
    const SubPathCase& c = GetParam();
    EXPECT_EQ(c.expected, genericfilesystem::is_sub_path(c.base, c.path, c.include_equal))
        << c.base << " / " << c.path;
    // None of these paths is on the disk: the texts alone give the answer.
    EXPECT_EQ(c.expected, path_shortcuts::lies_within(c.base, c.path, c.include_equal))
        << c.base << " / " << c.path;
    // names_within has no such flag and counts the base itself as inside, so its answer can be
    // compared just for the rows that include equality.
    if (c.include_equal) {
        std::vector<std::string> below;
        EXPECT_EQ(c.expected, path_shortcuts::names_within(c.base, c.path, below))
            << c.base << " / " << c.path;
    }
}

// Whole elements are compared, not text prefixes: /a/bc begins with /a/b but is a sibling. Dots
// are resolved first, so /sync/a/../../etc becomes /etc and lies outside, while /sync/a/../b
// becomes /sync/b and lies inside. At the root \"..\" has no effect. In a relative path it stays
// when nothing is left to cancel, so \"../..\" is above \"..\" even though it begins with the same
// element.
INSTANTIATE_TEST_SUITE_P(
    Table, SubPath,
    ::testing::Values(
        SubPathCase{"SameFolderExcluded", "/a/b", "/a/b/", false, false},
        SubPathCase{"SameFolderIncluded", "/a/b", "/a/b/", true, true},
        SubPathCase{"SiblingWithSamePrefix", "/a/b", "/a/bc", false, false},
        SubPathCase{"SiblingWithSamePrefixIncludingEqual", "/a/b", "/a/bc", true, false},
        SubPathCase{"DirectChild", "/a/b", "/a/b/c", false, true},
        SubPathCase{"ChildWithDoubledSlashes", "/a/b/", "/a//b//c", false, true},
        SubPathCase{"DotDotEscapes", "/sync", "/sync/a/../../etc", false, false},
        SubPathCase{"DotDotEscapesIncludingEqual", "/sync", "/sync/a/../../etc", true, false},
        SubPathCase{"DotDotStaysInside", "/sync", "/sync/a/../b", false, true},
        SubPathCase{"DotDotBackToBase", "/sync", "/sync/a/..", false, false},
        SubPathCase{"DotDotBackToBaseIncludingEqual", "/sync", "/sync/a/..", true, true},
        SubPathCase{"DotInBase", "/sync/./x", "/sync/x/y", false, true},
        SubPathCase{"DotDotIntoBase", "/sync", "/other/../sync/z", false, true},
        SubPathCase{"DotDotAboveRoot", "/sync", "/../sync/z", false, true},
        SubPathCase{"CaseDiffers", "/Sync", "/sync/z", false, false},
        // Bytes against bytes: the NFD twin of the base is another folder,
        // and invalid UTF-8 is not folded into U+FFFD.
        SubPathCase{"NfdTwinOfNfcBaseIsAnotherFolder", "/Caf" + e_nfc, "/Caf" + e_nfd + "/x", false, false},
        SubPathCase{"InvalidUtf8SiblingIsOutside", "/sync/\xd2", "/sync/\xdd/secret", false, false},
        SubPathCase{"InvalidUtf8ChildIsInside", "/sync/\xd2", "/sync/\xd2/secret", false, true},
        SubPathCase{"RelativePathUnderAbsoluteBase", "/a", "a/b", false, false},
        SubPathCase{"EmptyBase", "", "/a", true, false},
        SubPathCase{"DotDotPastRelativeBase", "..", "../..", false, false},
        SubPathCase{"ChildOfDotDotBase", "..", "../x", false, true},
        SubPathCase{"DotDotOutOfDotBase", ".", "../x", true, false},
        SubPathCase{"RelativeDotDotEscapes", "a", "a/../../b", false, false}),
    ruvedtest::CaseName());

struct RelativeCase
{
    const char* name;
    std::string base;
    std::string path;
    // Empty both for the base itself and for a path outside it, so callers who must tell the two
    // apart need a containment test as well.
    std::string expected;
};

void PrintTo(const RelativeCase& c, std::ostream* os)
{
    *os << '"' << c.base << "\" / \"" << c.path << '"';
}

class RelativePath : public ::testing::TestWithParam<RelativeCase>
{
};

TEST_P(RelativePath, DropsTheBase)
{
    const RelativeCase& c = GetParam();
    EXPECT_EQ(c.expected, genericfilesystem::remove_base_from_absolute_path(c.base, c.path));
    // The same names from the lexical reading alone.
    std::vector<std::string> below;
    // The list may be empty in either case, so the returned value is what tells the base itself
    // from a path outside. It has to match lies_within with equality included.
    EXPECT_EQ(path_shortcuts::lies_within(c.base, c.path, true),
              path_shortcuts::names_within(c.base, c.path, below));
    std::string joined;
    // Joins the names with single slashes and no leading one, the form of the expected text. For a
    // path outside, the list must come back empty and not partly filled.
    for (const std::string& name : below)
        joined += (joined.empty() ? "" : "/") + name;
    EXPECT_EQ(c.expected, joined);
}

// Dots are resolved before the base is dropped: /a/b/c/../d becomes /a/b/d, which leaves d. Names
// keep their bytes, decomposed or invalid as UTF-8, so the result still matches the entry on disk.
INSTANTIATE_TEST_SUITE_P(
    Table, RelativePath,
    ::testing::Values(RelativeCase{"FileTwoLevelsDown", "/a/b", "/a/b/c/d.txt", "c/d.txt"},
                      RelativeCase{"BaseWithTrailingSlash", "/a/b/", "/a/b/c/d.txt", "c/d.txt"},
                      RelativeCase{"PathIsTheBase", "/a/b", "/a/b", ""},
                      RelativeCase{"DotAndTrailingSlash", "/a/b", "/a/b/./c/", "c"},
                      RelativeCase{"DotDotInside", "/a/b", "/a/b/c/../d", "d"},
                      RelativeCase{"DotDotEscapes", "/sync", "/sync/a/../../etc/passwd", ""},
                      RelativeCase{"OutsideTheBase", "/sync", "/elsewhere/x", ""},
                      RelativeCase{"NfdNameKeepsItsBytes", "/s", "/s/" + e_nfd, e_nfd},
                      RelativeCase{"InvalidUtf8NameKeepsItsBytes", "/s", "/s/\xd2/x", "\xd2/x"},
                      RelativeCase{"DotDotPastRelativeBase", "..", "../../etc", ""},
                      RelativeCase{"RelativeBase", "a", "a/b/../c", "c"}),
    ruvedtest::CaseName());

TEST(SafeName, RejectsTraversalAndSeparators)
{
    // The length 3 is passed because a plain literal would end at the NUL, leaving the harmless
    // name a. System calls stop at a NUL too, so such a name would reach the disk cut short.
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "/", "a/b", "/etc",
                                                           std::string("a\0b", 3), std::string(256, 'x')})
        EXPECT_FALSE(genericfilesystem::is_safe_name(bad)) << bad;
    // Just the exact names \".\" and \"..\" are special, so \"...\" and \"..x\" pass. Lengths 255
    // and 256 mark the two sides of the limit.
    for (const std::string& good :
         std::vector<std::string>{"a", "...", ".hidden", "a b", "..x", e_nfd, std::string(255, 'x')})
        EXPECT_TRUE(genericfilesystem::is_safe_name(good)) << good;
}

TEST(ResolveDots, ResolvesLexically)
{
    EXPECT_EQ("/etc", genericfilesystem::resolve_dots("/sync/a/../../etc"));
    EXPECT_EQ("/", genericfilesystem::resolve_dots("/.."));
    // The first \"..\" cancels a, and the second has nothing left to cancel and stays. In an
    // absolute path, as in the line above, it is dropped at the root instead.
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
    // A trailing slash counts as one more, empty element, which is reported as \".\";
    // decompose_path below ends in the same element.
    EXPECT_EQ(".", genericfilesystem::get_file_name(std::string("/a/b/")));
    EXPECT_EQ("/", genericfilesystem::get_file_name(std::string("/")));
    // The name is split at its last dot even when that dot comes first, so .profile is all
    // extension with an empty stem. The name \"..\" is an exception and has no extension.
    EXPECT_EQ(".profile", genericfilesystem::get_file_extension(std::string("/h/.profile")));
    EXPECT_EQ("", genericfilesystem::get_file_stem(std::string("/h/.profile")));
    EXPECT_EQ(".gz", genericfilesystem::get_file_extension(std::string("a.tar.gz")));
    EXPECT_EQ("a.tar", genericfilesystem::get_file_stem(std::string("a.tar.gz")));
    EXPECT_EQ("", genericfilesystem::get_file_extension(std::string("/x/README")));
    EXPECT_EQ("", genericfilesystem::get_file_extension(std::string("/x/..")));
    // The name comes back composed, so its bytes can differ from those on disk, unlike the result
    // of remove_base_from_absolute_path.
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
    // The temporary folder ends in a slash, so a name can be appended directly; the user directory
    // does not.
    EXPECT_EQ(home.cache() + "/", genericfilesystem::get_temp_folder());
    EXPECT_EQ(home.home(), genericfilesystem::get_user_directory());
}

} // namespace

} // namespace RUVED_UNITY_ID
