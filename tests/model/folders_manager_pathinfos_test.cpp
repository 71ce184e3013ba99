// The cached hash of a path: the trees are walked along its text, and only a
// hit is checked on the disk; it answers what the check of every path before
// the walk answers, on real folders with links.
#include "MiscClasses/genericfilesystem.h"
#include "model/folders_manager.h"
#include "model/tree_paths.h"
#include "tests/support/case_name.h"
#include "tests/support/folder_tree_builders.h"
#include "tests/support/temp_env.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace RUVED_UNITY_ID {

namespace {

namespace fs = boost::filesystem;
using ruvedtest::add_file;
using ruvedtest::add_folder;
using ruvedtest::TempDir;
using ruvedtest::write_file;

// root 1
//   Docs 2: a.txt 20 (ha), Reports 3: r.txt 30 (hr)
//   Out 4: c.txt 40 (hc)
//   Alias 5: a.txt 50 (hb)
//   Gone 6: x.txt 60 (hx)
std::unique_ptr<FolderInfoCustom> cached_tree()
{
    // A new tree on each call: the manager takes ownership of the two it is given, and full_answer
    // walks one of its own.
    auto root = std::make_unique<FolderInfoCustom>();
    root->id = 1;
    FolderInfoCustom* docs = add_folder(root.get(), "Docs", 2);
    add_file(docs, "a.txt", 20, "ha");
    add_file(add_folder(docs, "Reports", 3), "r.txt", 30, "hr");
    add_file(add_folder(root.get(), "Out", 4), "c.txt", 40, "hc");
    add_file(add_folder(root.get(), "Alias", 5), "a.txt", 50, "hb");
    add_file(add_folder(root.get(), "Gone", 6), "x.txt", 60, "hx");
    return root;
}

// The answer with the whole path checked on the disk before the walk.
filepathinfosreturnvalue full_answer(const std::string& base, const std::string& path)
{
    // Starts out as a miss, status 1 with no hash, so each early return below answers "not found".
    filepathinfosreturnvalue result;
    const auto components = tree_paths::components_below(base, path);
    // No components means a path outside the base, an empty list the base itself; both are misses.
    if (!components || components->empty())
        return result;
    // Has to live to the end of the function, since parent and file point into it.
    const std::unique_ptr<FolderInfoCustom> root = cached_tree();
    const FolderInfoCustom* parent = tree_paths::parent_of_last(root.get(), *components);
    if (parent == nullptr)
        return result;
    // A file is looked for before a folder of the same name. The hash is copied into the result,
    // which outlives the tree.
    if (const FileInfoCustom* file = tree_paths::file(parent, components->back())) {
        result.status = 0;
        result.hash = file->hash.str();
    } else if (tree_paths::sub_folder(parent, components->back()) != nullptr) {
        result.status = 2;
    }
    return result;
}

struct PathCase
{
    const char* name;
    std::function<void(const std::string& base, const std::string& outside)> layout;
    // Empty stands for the base itself, handed over without a trailing slash.
    std::string relative; // below the base, as handed over
    // 0 for a file, 1 for a miss, 2 for a folder. The test asserts it against full_answer, so a
    // wrong number here fails rather than misleads.
    int status;           // what the full answer gives, for the reader
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.name;
}

void file_at(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    write_file(path, "x");
}

// Makes on the disk only the Docs part of the cached tree. Out, Alias and Gone stay without
// folders, which leaves those names free for links; the unused second parameter lets it serve as a
// layout.
void plain_layout(const std::string& base, const std::string&)
{
    file_at(base + "/Docs/a.txt");
    file_at(base + "/Docs/Reports/r.txt");
}

// A hit needs no file on the disk: Gone/x.txt answers 0 though nothing was made there. What turns
// a hit into a miss is a folder link leading out of the base.
const PathCase path_cases[] = {
    {"FileInTheTree", plain_layout, "Docs/a.txt", 0},
    {"FileDeeperInTheTree", plain_layout, "Docs/Reports/r.txt", 0},
    {"FileNotInTheTree", plain_layout, "Docs/new.txt", 1},
    {"FolderInTheTree", plain_layout, "Docs/Reports", 2},
    {"BaseItself", plain_layout, "", 1},
    {"OutsideTheBase", plain_layout, "../Docs/a.txt", 1},
    {"FolderInOtherCase", plain_layout, "docs/a.txt", 1},
    {"TreeFileMissingOnTheDisk", plain_layout, "Gone/x.txt", 0},
    {"TreeFileThroughAFolderLinkOutOfTheBase",
     [](const std::string& base, const std::string& outside) {
         file_at(outside + "/c.txt");
         // The tree knows Out/c.txt, so the walk alone would answer with hc; the disk has to
         // overrule it.
         fs::create_directory_symlink(outside, base + "/Out");
     },
     "Out/c.txt", 1},
    {"TreeFileBelowALinkLeadingOutOfTheBaseHigherUp",
     [](const std::string& base, const std::string& outside) {
         file_at(outside + "/Reports/r.txt");
         // No plain_layout here, as the link needs the name Docs for itself. The link sits above
         // Reports, so checking just the file's own folder for being a link would miss it.
         fs::create_directory_symlink(outside, base + "/Docs");
     },
     "Docs/Reports/r.txt", 1},
    {"UnknownFileThroughAFolderLinkOutOfTheBase",
     [](const std::string& base, const std::string& outside) {
         file_at(outside + "/new.txt");
         // The same link as for Out/c.txt, but new.txt is not in the tree: a miss whether or not
         // the disk is asked.
         fs::create_directory_symlink(outside, base + "/Out");
     },
     "Out/new.txt", 1},
    {"TreeFileThroughALinkToAFolderInside",
     [](const std::string& base, const std::string&) {
         plain_layout(base, "");
         // In the tree Alias is a folder of its own whose a.txt has hash hb, against ha in Docs.
         // The hash compared thus shows whether the path's text or the link's target was walked.
         fs::create_directory_symlink("Docs", base + "/Alias");
     },
     "Alias/a.txt", 0},
    {"DotDotAfterALinkInsideTheBase",
     [](const std::string& base, const std::string&) {
         plain_layout(base, "");
         fs::create_directories(base + "/Deep/inner");
         // On the disk Link/.. is Deep, which holds no Docs; by the text it is the base, and
         // Docs/a.txt is found.
         fs::create_directory_symlink("Deep/inner", base + "/Link");
     },
     "Link/../Docs/a.txt", 0},
    {"DotDotAfterALinkOutOfTheBase",
     [](const std::string& base, const std::string& outside) {
         plain_layout(base, "");
         fs::create_directories(outside + "/inner");
         // The ".." cancels Link in the text, so it does not matter that the link leads out of the
         // base.
         fs::create_directory_symlink(outside + "/inner", base + "/Link");
     },
     "Link/../Docs/a.txt", 0},
    {"CaseFoldingFolder",
     [](const std::string& base, const std::string&) {
         plain_layout(base, "");
         // The disk accepts dOCS, but the tree holds the name as Docs and compares letter case, so
         // the answer stays a miss.
         fs::create_directory_symlink("Docs", base + "/dOCS");
     },
     "dOCS/a.txt", 1},
};

class CachedPathInfos : public ::testing::TestWithParam<PathCase>
{
protected:
    void SetUp() override
    {
        fs::create_directories(base());
        fs::create_directories(outside());
        folders_manager::dispose();
        // Local and remote hold equal trees, so one expected answer serves for both values of the
        // remote flag.
        folders_manager::get_instance()->add_manager(1, base(), cached_tree(), cached_tree());
    }
    void TearDown() override { folders_manager::dispose(); }

    std::string base() const { return dir.child("Ruved"); }
    std::string outside() const { return dir.child("elsewhere"); }

    TempDir dir;
};

TEST_P(CachedPathInfos, AnswerAsTheCheckOfTheWholePath)
{
    const PathCase& c = GetParam();
    c.layout(base(), outside());
    const std::string path = c.relative.empty() ? base() : base() + "/" + c.relative;
    const filepathinfosreturnvalue expected = full_answer(base(), path);
    // Stops the test when the table and the full answer disagree; comparing the manager with a
    // wrong expectation would tell nothing.
    ASSERT_EQ(c.status, expected.status);
    for (const bool remote : {false, true}) {
        const filepathinfosreturnvalue infos =
            folders_manager::get_instance()->get_file_path_infos(1, path, remote);
        EXPECT_EQ(expected.status, infos.status) << "remote " << remote;
        EXPECT_EQ(expected.hash, infos.hash) << "remote " << remote;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CachedPathInfos, ::testing::ValuesIn(path_cases), ruvedtest::CaseName());

TEST_F(CachedPathInfos, FolderSwappedForALinkBetweenTwoLooksIsCaughtAtTheSecond)
{
    plain_layout(base(), outside());
    const std::string path = base() + "/Docs/Reports/r.txt";
    // The first look finds the file. An answer remembered from it would go wrong after the swap
    // below, so the disk has to be checked on each call.
    EXPECT_EQ(0, folders_manager::get_instance()->get_file_path_infos(1, path, false).status);
    // The folder goes and a link to a copy outside the base takes its name.
    fs::rename(base() + "/Docs", outside() + "/Docs");
    fs::create_directory_symlink(outside() + "/Docs", base() + "/Docs");
    const filepathinfosreturnvalue infos =
        folders_manager::get_instance()->get_file_path_infos(1, path, false);
    EXPECT_EQ(1, infos.status);
    EXPECT_EQ("", infos.hash);
    // Back to a folder: found again.
    fs::remove(base() + "/Docs");
    fs::rename(outside() + "/Docs", base() + "/Docs");
    // The miss in between must not have marked or dropped the tree's node: the same record answers
    // again.
    EXPECT_EQ("hr", folders_manager::get_instance()->get_file_path_infos(1, path, false).hash);
}

TEST_F(CachedPathInfos, UnknownTaskIsAMiss)
{
    // The file is on the disk and in the trees of task 1, so the miss below can come only from the
    // task number.
    plain_layout(base(), outside());
    EXPECT_EQ(1,
              folders_manager::get_instance()->get_file_path_infos(2, base() + "/Docs/a.txt", false).status);
}

} // namespace

} // namespace RUVED_UNITY_ID
