// The folder opened without links on its way: whenever it says yes, the full
// confinement check says yes for the folder and its entries.
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/path_shortcuts.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_env.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace RUVED_UNITY_ID {

namespace {

namespace fs = boost::filesystem;

// One disk layout and the answer expected for one folder in it.
struct OpenCase
{
    const char* name;
    // Lays out the disk under base (outside lies beside it).
    std::function<void(const std::string& base, const std::string& outside)> layout;
    // Empty stands for the base itself.
    std::string folder; // below base
    bool opens;
};

// gtest finds this by its name and uses it to show the parameter when a test fails; a
// std::function has no readable form of its own.
void PrintTo(const OpenCase& c, std::ostream* os)
{
    *os << c.name;
}

void make(const std::string& folder)
{
    fs::create_directories(folder);
}

const OpenCase open_cases[] = {
    {"PlainFolder", [](const std::string& base, const std::string&) { make(base + "/Docs/Reports"); },
     "Docs/Reports", true},
    {"TheBaseItself", [](const std::string& base, const std::string&) { make(base); }, "", true},
    {"MissingFolder", [](const std::string& base, const std::string&) { make(base + "/Docs"); },
     "Docs/Reports", false},
    {"AFile",
     [](const std::string& base, const std::string&) {
         // The path exists but is a file, so being there is not enough for a yes.
         make(base);
         ruvedtest::write_file(base + "/Docs", "x");
     },
     "Docs", false},
    {"FolderItselfALinkOutOfTheBase",
     [](const std::string& base, const std::string& outside) {
         make(base);
         make(outside + "/Docs");
         // The link's target exists and is a folder, so only the link itself can be the cause of
         // the refusal.
         fs::create_directory_symlink(outside + "/Docs", base + "/Docs");
     },
     "Docs", false},
    {"FolderBelowALinkOutOfTheBase",
     [](const std::string& base, const std::string& outside) {
         make(base);
         make(outside + "/Docs/Reports");
         fs::create_directory_symlink(outside + "/Docs", base + "/Docs");
     },
     "Docs/Reports", false},
    {"FolderBelowALinkInsideTheBase",
     [](const std::string& base, const std::string&) {
         make(base + "/Docs/Reports");
         // The relative target is resolved from the link's own folder, so Alias leads to Docs and
         // never leaves the base. The answer is still no: a link on the way is enough, wherever it
         // points.
         fs::create_directory_symlink("Docs", base + "/Alias");
     },
     "Alias/Reports", false},
    {"DotDotInsideTheBase", [](const std::string& base, const std::string&) { make(base + "/Docs/Reports"); },
     "Docs/../Docs/Reports", true},
    {"DotDotAfterALink",
     [](const std::string& base, const std::string& outside) {
         make(base + "/Docs");
         make(outside + "/inner");
         // As text, Link/../Docs shortens to Docs, which exists in the base. The system follows
         // the link first, so ".." leads to outside and the path means outside/Docs. Shortening
         // the text before looking at the disk would give a wrong yes.
         fs::create_directory_symlink(outside + "/inner", base + "/Link");
     },
     "Link/../Docs", false},
};

// gtest builds a new fixture for each row, so every layout starts in its own temporary folder. The
// base and outside are siblings there, which makes a link to outside really leave the base.
class FolderOpensWithoutLinks : public ::testing::TestWithParam<OpenCase>
{
protected:
    std::string base() const { return dir.child("Ruved"); }
    std::string outside() const { return dir.child("elsewhere"); }

    ruvedtest::TempDir dir;
};

TEST_P(FolderOpensWithoutLinks, OnlyWhereTheFullCheckHoldsBelowIt)
{
    const OpenCase& c = GetParam();
    c.layout(base(), outside());
    // The empty case is kept apart so that the base is passed without a slash at its end.
    const std::string folder = c.folder.empty() ? base() : base() + "/" + c.folder;
    EXPECT_EQ(c.opens, path_shortcuts::folder_opens_without_links(folder));
    // Only a yes makes a promise. After a no the full check may still agree, so nothing is asked
    // of it. The file new.txt is in none of the layouts: the promise covers entries still to be
    // made.
    if (c.opens) {
        EXPECT_TRUE(genericfilesystem::is_sub_path(base(), folder, true));
        EXPECT_TRUE(genericfilesystem::is_sub_path(base(), folder + "/new.txt", false));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FolderOpensWithoutLinks, ::testing::ValuesIn(open_cases),
                         ruvedtest::CaseName());

TEST(FolderOpensWithoutLinksText, RelativeOrEmptyPathsAreNotAnswered)
{
    ruvedtest::TempDir dir;
    EXPECT_FALSE(path_shortcuts::folder_opens_without_links(""));
    // The current folder exists, so the refusal comes from the path being relative.
    EXPECT_FALSE(path_shortcuts::folder_opens_without_links("."));
    // The function is given no base, so it judges the whole path, and the temporary folder must
    // itself be reached without links.
    EXPECT_TRUE(path_shortcuts::folder_opens_without_links(dir.path()));
}

TEST(LiesWithin, SeesNoLinkWhereTheFullCheckDoes)
{
    ruvedtest::TempDir dir;
    const std::string base = dir.child("Ruved");
    fs::create_directories(base);
    fs::create_directories(dir.child("elsewhere/Docs"));
    fs::create_directory_symlink(dir.child("elsewhere"), base + "/Out");
    const std::string through = base + "/Out/Docs/a.txt";
    // Only the text of the paths is compared here, and by text the file lies below the base. The
    // full check follows Out to the folder beside the base and says no, so a yes from lies_within
    // does not rule out links.
    EXPECT_TRUE(path_shortcuts::lies_within(base, through, false));
    EXPECT_FALSE(genericfilesystem::is_sub_path(base, through, false));
}

} // namespace

} // namespace RUVED_UNITY_ID
