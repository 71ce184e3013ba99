// The look at the disk taken for a transferred file before the trees' lock:
// whatever it spares, it tells what the full check of every folder tells.
#include "MiscClasses/case_sensitive_folders.h"
#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "model/folders_manager.h"
#include "model/placed_file.h"
#include "model/tree_paths.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_env.h"

#include <boost/filesystem.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

// Each call asks get_instance() again instead of keeping a pointer: the fixture disposes of the
// manager between tests, so a kept one would point at a registry that is gone.
struct folders_manager_access
{
    // With placed left null the glance has nothing but the disk to go by; the placement tests
    // below compare such an answer with one given a placement.
    static folders_manager::disk_glance glance_at(int task, const std::string& path,
                                                  const placed_file* placed = nullptr)
    {
        return folders_manager::get_instance()->glance_at(task, path, placed);
    }
    // As the remote events' thread takes it before making a file's folder.
    static folders_manager::disk_glance glance_at_folder(int task, const std::string& folder)
    {
        return folders_manager::get_instance()->glance_at_folder(task, folder);
    }
};

namespace RUVED_UNITY_ID {

namespace {

namespace fs = boost::filesystem;
using ruvedtest::TempDir;
using ruvedtest::write_file;

// Three bytes on the disk, yet its NFC form is the one ASCII letter K. A shortcut for ASCII names
// that judged the normalized text would take such a folder for a plain "Kelvin", a name the disk
// does not hold.
const std::string kelvin = "\xe2\x84\xaa"; // U+212A, NFC "K"

// What the glance reports, as the full check finds it: each folder of the
// path looked at with its case until one is missing, then the file.
struct disk_look
{
    // Whole paths, outermost first, the base itself not among them.
    std::vector<std::string> folders_present;
    bool file_present = false;
};

// Walks down from the base one component at a time. With /b/Docs on the disk and
// /b/Docs/Nowhere/Deep asked, it gives just /b/Docs: the walk ends at Nowhere, and Deep is not
// looked at.
std::vector<std::string> folders_found(const std::string& base, const std::string& folder)
{
    std::vector<std::string> found;
    // The strings are compared byte for byte with the glance's, so the base is brought to the
    // preferred spelling before components are hung on it.
    std::string current = conversions::preferred_path_to_utf8(conversions::utf8_to_path(base));
    const auto components = tree_paths::components_below(base, folder);
    // A folder that does not lie in the base has no components; the empty list then stands in for
    // them and nothing is reported found.
    for (const std::string& component : components.value_or(std::vector<std::string>())) {
        current += "/" + component;
        // Besides answering, this leaves its mark in case_sensitive_folders, as the
        // PresentCaseKnown test shows. A full check run before a glance would therefore change
        // what that glance starts from.
        if (!genericfilesystem::exists_with_case(current))
            break;
        found.push_back(current);
    }
    return found;
}

// The yardstick of the glance tests. Folders and file are looked at independently: the folders
// along the components tree_paths gives, the file along the path just as spelled, so one can be
// found without the other.
disk_look full_check(const std::string& base, const std::string& path)
{
    disk_look look;
    look.folders_present = folders_found(base, genericfilesystem::get_parent(path));
    struct stat info
    {
    };
    // stat follows links, so a file reached through a link out of the base still counts as
    // present. A plain file in a folder's place makes it fail, which reads as absent.
    look.file_present = ::stat(path.c_str(), &info) == 0;
    return look;
}

// One layout on the disk and one path to look at in it. The layout runs after SetUp, so base and
// outside are already there, and both are empty.
struct GlanceCase
{
    const char* name;
    // outside: a folder beside the base, outside it.
    std::function<void(const std::string& base, const std::string& outside)> layout;
    // Joined to the base as text, not cleaned up first, so that a ".." in it reaches the glance as
    // it would from a caller.
    std::string relative; // of the file below the base, as handed over
};

// googletest finds this through the namespace of GlanceCase; without it a failure would print the
// struct as raw bytes.
void PrintTo(const GlanceCase& c, std::ostream* os)
{
    *os << c.name;
}

// Folders that are already there are no error, so one layout may call this several times on the
// same base.
void folders_with_file(const std::string& base, const std::string& relative)
{
    fs::create_directories(fs::path(base + "/" + relative).parent_path());
    write_file(base + "/" + relative, "x");
}

// The expected answer is not written in the table: it is worked out by the full check on the same
// disk, so a new case needs only its layout and path.
const GlanceCase glance_cases[] = {
    {"AsciiFoldersFilePresent",
     [](const std::string& base, const std::string&) { folders_with_file(base, "Docs/Reports/summary.txt"); },
     "Docs/Reports/summary.txt"},
    {"FileAbsent",
     [](const std::string& base, const std::string&) { fs::create_directories(base + "/Docs/Reports"); },
     "Docs/Reports/missing.txt"},
    {"FolderAbsent",
     [](const std::string& base, const std::string&) { fs::create_directories(base + "/Docs"); },
     "Docs/Nowhere/a.txt"},
    {"FolderInOtherCase",
     [](const std::string& base, const std::string&) { folders_with_file(base, "Docs/a.txt"); },
     "docs/a.txt"},
    {"NonAsciiFolder",
     [](const std::string& base, const std::string&) { folders_with_file(base, "Caf\xc3\xa9/menu.txt"); },
     "Caf\xc3\xa9/menu.txt"},
    {"DecomposedFolderOnDisk",
     [](const std::string& base, const std::string&) { folders_with_file(base, "Cafe\xcc\x81/menu.txt"); },
     "Cafe\xcc\x81/menu.txt"},
    {"KelvinSignFolderReachedThroughItsName",
     [](const std::string& base, const std::string&) { folders_with_file(base, kelvin + "elvin/a.txt"); },
     kelvin + "elvin/a.txt"},
    {"PathThroughDotDot",
     [](const std::string& base, const std::string&) {
         // Docs has to exist: the system steps into it before it takes the "..", so without it
         // stat would fail although Other/a.txt is there.
         fs::create_directories(base + "/Docs");
         folders_with_file(base, "Other/a.txt");
     },
     "Docs/../Other/a.txt"},
    {"DotDotAfterALinkLeadsElsewhere",
     [](const std::string& base, const std::string&) {
         // Link/.. is Deep on the disk but the base in the path's spelling.
         folders_with_file(base, "Deep/Docs/a.txt");
         // The link's target needs a parent other than the base. stat then goes by Deep/Docs/a.txt
         // and finds the file, while the spelling names a Docs right below the base, which this
         // layout does not make.
         fs::create_directories(base + "/Deep/inner");
         fs::create_directory_symlink("Deep/inner", base + "/Link");
         // Asked for its side effect: the base is then remembered as telling case apart before the
         // first glance, so already round 0 runs with that knowledge.
         EXPECT_TRUE(genericfilesystem::exists_with_case(base + "/Deep"));
     },
     "Link/../Docs/a.txt"},
    {"FoldersWithoutLetters",
     [](const std::string& base, const std::string&) { folders_with_file(base, "2024/07/a.txt"); },
     "2024/07/a.txt"},
    {"CaseFoldingFolder",
     [](const std::string& base, const std::string&) {
         // Made as on a volume that ignores case: the other case names the
         // same entry.
         folders_with_file(base, "folding/Notes.md");
         fs::create_hard_link(base + "/folding/Notes.md", base + "/folding/nOTES.MD");
         folders_with_file(base, "folding/Docs/a.txt");
         // A folder cannot be given a second name by a hard link as the file above was, so a
         // relative link plays the other case of Docs.
         fs::create_directory_symlink("Docs", base + "/folding/dOCS");
     },
     "folding/dOCS/a.txt"},
    {"FoldedAfterBeingSeenTellingCaseApart",
     [](const std::string& base, const std::string&) {
         folders_with_file(base, "Docs/a.txt");
         // The order counts: at this moment dOCS does not exist and the base is seen telling case
         // apart. The link made next gives both spellings an entry, which contradicts what was
         // remembered.
         EXPECT_TRUE(genericfilesystem::exists_with_case(base + "/Docs"));
         fs::create_directory_symlink("Docs", base + "/dOCS");
     },
     "dOCS/a.txt"},
    {"FolderLinkOutOfTheBase",
     [](const std::string& base, const std::string& outside) {
         // The path's text lies below the base, but the folder it reaches does not. The file can
         // be found by stat all the same.
         folders_with_file(outside, "Docs/a.txt");
         fs::create_directory_symlink(outside, base + "/Out");
     },
     "Out/Docs/a.txt"},
    {"FolderItselfALinkOutOfTheBase",
     [](const std::string& base, const std::string& outside) {
         folders_with_file(outside, "a.txt");
         // Here the link is the last folder before the file; in the case above a real folder
         // follows it.
         fs::create_directory_symlink(outside, base + "/Out");
     },
     "Out/a.txt"},
    {"LinkToAFolderInside",
     [](const std::string& base, const std::string&) {
         folders_with_file(base, "Docs/Reports/a.txt");
         // The link stays within the base, so unlike the two cases above the path is still
         // confined to it.
         fs::create_directory_symlink("Docs", base + "/Alias");
     },
     "Alias/Reports/a.txt"},
    {"FileWhereAFolderIsExpected",
     [](const std::string& base, const std::string&) { write_file(base + "/Docs", "x"); }, "Docs/a.txt"},
    {"MissingFolderBesideOneSeenTellingCaseApart",
     [](const std::string& base, const std::string&) {
         folders_with_file(base, "Docs/Reports/a.txt");
         // Makes Docs a remembered folder. Knowing that it tells case apart says nothing of what
         // it holds: Other is missing, and the folders found must end at Docs.
         EXPECT_TRUE(genericfilesystem::exists_with_case(base + "/Docs/Reports"));
     },
     "Docs/Other/a.txt"},
    {"DotDotAfterALinkOutOfTheBase",
     [](const std::string& base, const std::string& outside) {
         folders_with_file(base, "Docs/a.txt");
         fs::create_directories(outside + "/inner");
         // On the disk Link/.. is the outside folder, where no Docs was made, so stat finds no
         // file even though Docs/a.txt exists below the base.
         fs::create_directory_symlink(outside + "/inner", base + "/Link");
     },
     "Link/../Docs/a.txt"},
};

// Shared by TEST_P and TEST_F tests. The latter run without a parameter and must not call
// GetParam().
class DiskGlance : public ::testing::TestWithParam<GlanceCase>
{
protected:
    void SetUp() override
    {
        // Something an earlier test left under task 1 would be found before the record added here,
        // since the earlier of two records answers.
        folders_manager::dispose();
        auto local = std::make_unique<FolderInfoCustom>();
        // Both trees are bare roots: what is compared here comes from the disk, not from the
        // trees.
        local->id = 1;
        auto remote = std::make_unique<FolderInfoCustom>();
        remote->id = 1;
        fs::create_directories(base());
        fs::create_directories(outside());
        folders_manager::get_instance()->add_manager(1, base(), std::move(local), std::move(remote));
    }
    // Runs before dir is destroyed, so the manager is gone by the time its base folder goes.
    void TearDown() override { folders_manager::dispose(); }

    std::string base() const { return dir.child("Ruved"); }
    std::string outside() const { return dir.child("elsewhere"); }

    TempDir dir;
};

TEST_P(DiskGlance, TellsWhatTheFullCheckTells)
{
    const GlanceCase& c = GetParam();
    c.layout(base(), outside());
    const std::string path = base() + "/" + c.relative;
    // The first glance finds the case memory without this folder; the second
    // finds it as the disk showed it.
    for (int round = 0; round < 2; ++round) {
        // The glance goes first in each round. The full check fills the case memory, and run
        // before it would leave round 0 with nothing unknown to meet.
        const auto glance = folders_manager_access::glance_at(1, path);
        const disk_look expected = full_check(base(), path);
        EXPECT_EQ(expected.folders_present, glance.folders_present) << "round " << round;
        EXPECT_EQ(expected.file_present, glance.file_present) << "round " << round;
    }
}

TEST_P(DiskGlance, AtAFolderTellsWhatTheFullCheckTells)
{
    const GlanceCase& c = GetParam();
    c.layout(base(), outside());
    const std::string folder = genericfilesystem::get_parent(base() + "/" + c.relative);
    for (int round = 0; round < 2; ++round) {
        const auto glance = folders_manager_access::glance_at_folder(1, folder);
        // Two empty optionals compare equal, so for a folder outside the base both sides have to
        // say that it has no components.
        EXPECT_EQ(tree_paths::components_below(base(), folder), glance.components) << "round " << round;
        EXPECT_EQ(folders_found(base(), folder), glance.folders_present) << "round " << round;
    }
}

// What a download's last step found while placing the file (its own
// confinement check of the folder, its look at the file) changes nothing of
// what the glance tells.
TEST_P(DiskGlance, FromADownloadsPlacementTellsWhatTheFullCheckTells)
{
    const GlanceCase& c = GetParam();
    c.layout(base(), outside());
    const std::string path = base() + "/" + c.relative;
    if (!genericfilesystem::is_sub_path(base(), path, false))
        return; // the download places nothing there
    // Built after the layout and before either glance, as the look at the file is part of what the
    // placement carries.
    const placed_file placed{base(), path, platform::path_look::at(path)};
    auto glance = folders_manager_access::glance_at(1, path, &placed);
    auto looked = folders_manager_access::glance_at(1, path);
    const disk_look expected = full_check(base(), path);
    EXPECT_EQ(expected.folders_present, glance.folders_present);
    EXPECT_EQ(expected.file_present, glance.file_present);
    EXPECT_EQ(looked.components, glance.components);
    // The date is compared as well, because it is one of the things a placement can supply in
    // place of a look at the file.
    EXPECT_EQ(looked.modification.get_ptime(), glance.modification.get_ptime());
}

TEST_F(DiskGlance, APlacementForAnotherBaseOrFileStandsForNothing)
{
    folders_with_file(outside(), "Docs/a.txt");
    fs::create_directory_symlink(outside(), base() + "/Out");
    const std::string path = base() + "/Out/Docs/a.txt";
    // The starting point: without a placement the link out of the base is noticed. If it were not,
    // the next expectation would prove nothing about the placement.
    ASSERT_FALSE(folders_manager_access::glance_at(1, path).components.has_value());
    // Found inside another base: the folder is checked against this one.
    const placed_file elsewhere{outside(), path, platform::path_look::at(path)};
    EXPECT_FALSE(folders_manager_access::glance_at(1, path, &elsewhere).components.has_value());
    // Taken for another file: this one is looked at.
    folders_with_file(base(), "Docs/b.txt");
    const std::string other = base() + "/Docs/b.txt";
    // The access time is left as it is and the modification time set to 1000 seconds after the
    // epoch, 00:16:40 on its first day, so that b.txt is far older than c.txt, written just now.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
    folders_with_file(base(), "Docs/c.txt");
    const std::string moved = base() + "/Docs/c.txt";
    // Same base, same folder, but the look belongs to c.txt. Were it used for b.txt, the glance
    // would report the date of c.txt.
    const placed_file beside{base(), moved, platform::path_look::at(moved)};
    EXPECT_EQ(folders_manager_access::glance_at(1, other, &beside).modification.get_ptime(),
              folders_manager_access::glance_at(1, other).modification.get_ptime());
    // Guards the comparison above: if both files had the same date, it would hold even with the
    // wrong placement used.
    EXPECT_NE(folders_manager_access::glance_at(1, other).modification.get_ptime(),
              folders_manager_access::glance_at(1, moved).modification.get_ptime());
}

// The date carried in nanoseconds gives the whole second the disk's own look gives.
TEST_F(DiskGlance, APlacementsDateIsTheSecondTheDiskTells)
{
    folders_with_file(base(), "Docs/a.txt");
    const std::string path = base() + "/Docs/a.txt";
    // Seconds and nanoseconds, picked where rounding goes astray. The first must not round up. The
    // second is -500000000 ns in all: plain division gives second 0, the right one is -1. The
    // third is a whole negative second, which must stay -2 and not slip to -3.
    const struct timespec dates[] = {{1700000000, 999999999}, {-1, 500000000}, {-2, 0}, {0, 1}};
    for (const struct timespec& date : dates) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, date};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        // Taken inside the loop, after the date is set; a look made earlier would carry the date
        // of the round before.
        const placed_file placed{base(), path, platform::path_look::at(path)};
        EXPECT_EQ(folders_manager_access::glance_at(1, path).modification.get_ptime(),
                  folders_manager_access::glance_at(1, path, &placed).modification.get_ptime())
            << date.tv_sec << "." << date.tv_nsec;
    }
}

TEST_F(DiskGlance, AtAFolderSwappedForALinkBetweenTwoLooks)
{
    folders_with_file(base(), "Docs/Reports/a.txt");
    const std::string folder = base() + "/Docs/Reports";
    const auto before = folders_manager_access::glance_at_folder(1, folder);
    ASSERT_TRUE(before.components.has_value());
    EXPECT_EQ((std::vector<std::string>{base() + "/Docs", folder}), before.folders_present);
    // The folder goes and a link to a copy outside the base takes its name.
    fs::rename(base() + "/Docs", outside() + "/Docs");
    // The copy outside holds the same Reports/a.txt, so each name on the path still exists. Only
    // where the link leads tells the two states apart.
    fs::create_directory_symlink(outside() + "/Docs", base() + "/Docs");
    const auto after = folders_manager_access::glance_at_folder(1, folder);
    EXPECT_FALSE(after.components.has_value());
    EXPECT_TRUE(after.folders_present.empty());
    // Gone altogether: the folders left are those found.
    fs::remove(base() + "/Docs");
    const auto gone = folders_manager_access::glance_at_folder(1, folder);
    // Components come from the path's text, so they are given even with nothing left on the disk.
    // A missing value would turn into an empty list here and fail the comparison.
    EXPECT_EQ((std::vector<std::string>{"Docs", "Reports"}),
              gone.components.value_or(std::vector<std::string>()));
    EXPECT_TRUE(gone.folders_present.empty());
}

// Each of the three TEST_P bodies runs once for each row of the table.
INSTANTIATE_TEST_SUITE_P(Table, DiskGlance, ::testing::ValuesIn(glance_cases), ruvedtest::CaseName());

TEST(PresentCaseKnown, OnlyAsciiNamesWithLettersInAFolderSeenTellingCaseApart)
{
    TempDir dir;
    folders_with_file(dir.path(), "Docs/a.txt");
    // Looking at Docs teaches something about the folder that holds it, not about Docs itself; the
    // last expectation below rests on this.
    ASSERT_TRUE(genericfilesystem::exists_with_case(dir.child("Docs")));
    ASSERT_TRUE(case_sensitive_folders::get_instance().known(dir.path()));
    EXPECT_TRUE(genericfilesystem::present_case_known(dir.path(), "Docs"));
    EXPECT_FALSE(genericfilesystem::present_case_known(dir.path(), "2024")) << "no letters";
    EXPECT_FALSE(genericfilesystem::present_case_known(dir.path(), "Caf\xc3\xa9")) << "not ASCII";
    // The name a.txt would qualify, being ASCII with letters, so the refusal comes from the folder
    // alone.
    EXPECT_FALSE(genericfilesystem::present_case_known(dir.child("Docs"), "a.txt")) << "folder not seen";
}

} // namespace

} // namespace RUVED_UNITY_ID
