/*
 * Lists real directories through local_listing and checks the tree that comes back: which entries
 * become nodes, how names and paths are spelled, and what is logged or reported. Each test builds
 * its folders in a temporary directory, and some place links or undecodable names there. Filtering
 * goes through a shared slot, so a test installs its filter before listing and clears the slot
 * right afterwards. The returned trees are owned by the caller and go straight into a unique_ptr.
 */
#include "model/local_listing.h"

#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"

#include "tests/MiscClasses/gfs_test_support.h"
#include "tests/support/temp_env.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <memory>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using ruvedtest::TempDir;
using ruvedtest::write_file;
namespace fs = boost::filesystem;

namespace {

// Ignores folders whose last component is exactly "ignored" and files ending in .tmp, and keeps
// the names the listing refuses. The length test has to come first: on a shorter path size() - 8
// would wrap round to a huge position and compare would throw.
class IgnoreNamed : public listing_filter
{
public:
    bool is_ignored_folder_for_upload(const std::string& path) override
    {
        return path.size() >= 8 && path.compare(path.size() - 8, 8, "/ignored") == 0;
    }
    bool is_ignored_file_for_upload(const std::string& path, bool) override
    {
        return path.size() >= 4 && path.compare(path.size() - 4, 4, ".tmp") == 0;
    }
    void refused_name(const std::string& path) override { refused.push_back(path); }
    std::vector<std::string> refused;
};

// Looks at the direct children only and compares bytes, so the caller must give the name in the
// form the tree holds. Null means there is no such file.
const FileInfoCustom* file_named(const FolderInfoCustom* folder, const std::string& name)
{
    for (const auto* file : folder->files)
        if (file->name == name)
            return file;
    return nullptr;
}

const FolderInfoCustom* folder_named(const FolderInfoCustom* folder, const std::string& name)
{
    for (const auto* child : folder->folders)
        if (child->name == name)
            return child;
    return nullptr;
}

// a/x.txt (5 bytes), a/skip.tmp and a/b/y, and a folder named "ignored".
void write_sample_tree(const std::string& root)
{
    fs::create_directories(root + "/a/b");
    fs::create_directories(root + "/ignored");
    write_file(root + "/a/x.txt", "12345");
    write_file(root + "/a/skip.tmp", "t");
    write_file(root + "/a/b/y", "y");
}

} // namespace

TEST(LocalListing, BuildsTreeSkippingIgnoredAndDirectoryLinks)
{
    TempDir outside;
    write_file(outside.child("secret"), "s");
    TempDir dir;
    const std::string root = dir.child("sync");
    write_sample_tree(root);
    // Points back to the root from two levels below it. A listing that followed directory links
    // would go round without end.
    ASSERT_EQ(0, symlink(root.c_str(), (root + "/a/b/loop").c_str()));
    ASSERT_EQ(0, symlink(outside.path().c_str(), (root + "/out").c_str()));
    // A relative target is resolved from the folder that holds the link, here the root, so this
    // leads to a/x.txt. The next link leads nowhere.
    ASSERT_EQ(0, symlink("a/x.txt", (root + "/flink").c_str()));
    ASSERT_EQ(0, symlink("nowhere", (root + "/dangling").c_str()));
    listing_filter_slot().install(std::make_shared<IgnoreNamed>());
    gfstest::LogCapture log;

    std::unique_ptr<FolderInfoCustom> tree(local_listing::get_folder_infos(root));
    // Cleared before the first assertion, because a failed ASSERT leaves the test at once and the
    // filter would stay in place for the tests that follow.
    listing_filter_slot().install(nullptr);
    ASSERT_NE(nullptr, tree);
    EXPECT_EQ("sync", tree->name);
    EXPECT_EQ(QString::fromStdString(root), tree->path);
    // Of the three candidates only "a" remains: "ignored" is dropped by the filter and "out" is a
    // link to a directory.
    ASSERT_EQ(1u, tree->folders.size());
    const FolderInfoCustom* a = folder_named(tree.get(), "a");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(tree.get(), a->parent);
    const FileInfoCustom* x = file_named(a, "x.txt");
    ASSERT_NE(nullptr, x);
    EXPECT_EQ(5u, x->size);
    EXPECT_EQ(nullptr, file_named(a, "skip.tmp"));
    const FolderInfoCustom* b = folder_named(a, "b");
    ASSERT_NE(nullptr, b);
    // b contains the link "loop", which becomes neither a folder here nor a reason to go deeper.
    EXPECT_TRUE(b->folders.empty());
    EXPECT_NE(nullptr, file_named(b, "y"));
    // A link to a file is a file node with the target's size.
    const FileInfoCustom* flink = file_named(tree.get(), "flink");
    ASSERT_NE(nullptr, flink);
    EXPECT_EQ(5u, flink->size);
    // The one file is flink. The dangling link and the link to a directory leave no file node
    // either.
    EXPECT_EQ(1u, tree->files.size());

    const std::string text = log.text();
    EXPECT_NE(std::string::npos,
              text.find("/dangling\" Erreur lors de l'acc\xC3\xA8s au path (Impossible de rcuperer"))
        << text;
    EXPECT_NE(std::string::npos, text.find("[API] fona=" + root + "/ignored Folder is ignored for upload"));
}

// A name that is not UTF-8 would be spelled anew in the tree: it is left
// out and handed to the filter, a folder with all it holds.
TEST(LocalListing, NamesThatAreNotUtf8AreLeftOutAndReported)
{
    TempDir dir;
    const std::string root = dir.child("sync");
    // The byte E9 opens a three-byte sequence in UTF-8, but here the name ends after it, and in
    // the next file name a plain j follows. Neither name is valid UTF-8.
    fs::create_directories(root + "/caf\xe9");
    write_file(root + "/plain.txt", "p");
    write_file(root + "/d\xe9j\xe0.txt", "l");
    write_file(root + "/caf\xe9/inner.txt", "i");
    // The test keeps its own reference, because it reads the refused names after the slot has been
    // cleared.
    const auto filter = std::make_shared<IgnoreNamed>();
    listing_filter_slot().install(filter);
    std::unique_ptr<FolderInfoCustom> tree(local_listing::get_folder_infos(root));
    listing_filter_slot().install(nullptr);
    ASSERT_NE(nullptr, tree);
    ASSERT_EQ(1u, tree->files.size());
    EXPECT_EQ("plain.txt", tree->files.front()->name);
    EXPECT_TRUE(tree->folders.empty());
    // Directory entries come in no fixed order, so the list is sorted before it is compared.
    std::sort(filter->refused.begin(), filter->refused.end());
    // Two entries, not three: inner.txt isn't reported separately, since its folder was refused as
    // a whole. The paths keep their original bytes.
    EXPECT_EQ(filter->refused, (std::vector<std::string>{root + "/caf\xe9", root + "/d\xe9j\xe0.txt"}));
}

TEST(LocalListing, MissingOrFileGiveNull)
{
    TempDir dir;
    write_file(dir.child("f"), "x");
    gfstest::LogCapture log;
    EXPECT_EQ(nullptr, local_listing::get_folder_infos(dir.child("missing")));
    EXPECT_EQ(nullptr, local_listing::get_folder_infos(dir.child("f")));
    // An existing folder with nothing readable as a problem gives a tree, so null stands apart as
    // the answer for a missing path or a plain file.
    std::unique_ptr<FolderInfoCustom> empty(local_listing::get_folder_infos(dir.path()));
    ASSERT_NE(nullptr, empty);
    const std::string text = log.text();
    // The literal is split after \xA9 because a hex escape takes in every hex digit that follows,
    // and the c of "cifi" is one.
    EXPECT_NE(std::string::npos, text.find("/missing\" Le dossier sp\xC3\xA9"
                                           "cifi\xC3\xA9 n'existe pas."));
    EXPECT_NE(std::string::npos, text.find("/f\" Le dossier n'est pas un r\xC3\xA9pertoire valide."));
}

TEST(LocalListing, NamesComposedPathsAsOnDiskAndEmptyFolders)
{
    TempDir dir;
    // Mixes both forms in one name: the first accent is decomposed and the second composed. The
    // tree's name has both composed, while its path keeps the bytes found on disk, so that the
    // file can still be opened by it.
    const std::string decomposed = "e\xCC\x81t\xC3\xA9";
    fs::create_directories(dir.child("root/empty"));
    write_file(dir.child("root/" + decomposed), "x");
    std::unique_ptr<FolderInfoCustom> tree(local_listing::get_folder_infos(dir.child("root")));
    ASSERT_NE(nullptr, tree);
    ASSERT_EQ(1u, tree->files.size());
    EXPECT_EQ("\xC3\xA9t\xC3\xA9", tree->files[0]->name);
    EXPECT_EQ(QString::fromStdString(dir.child("root/" + decomposed)), tree->files[0]->path);
    const FolderInfoCustom* empty = folder_named(tree.get(), "empty");
    ASSERT_NE(nullptr, empty);
    EXPECT_TRUE(empty->files.empty());
    EXPECT_TRUE(empty->folders.empty());
}

// The start-up's listing leaves every node's path out and keeps the rest:
// the same names, the same filter, sizes and dates.
TEST(LocalListing, NamesOnlyListingMatchesTheFullOneWithoutPaths)
{
    TempDir dir;
    const std::string root = dir.child("sync");
    write_sample_tree(root);
    // Both listings run under the same filter. Otherwise skip.tmp and the folder "ignored" would
    // make the trees differ.
    listing_filter_slot().install(std::make_shared<IgnoreNamed>());
    std::unique_ptr<FolderInfoCustom> full(local_listing::get_folder_infos(root));
    std::unique_ptr<FolderInfoCustom> names(local_listing::get_folder_names(root));
    listing_filter_slot().install(nullptr);
    ASSERT_NE(nullptr, full);
    ASSERT_NE(nullptr, names);
    // A comparison in one direction accepts extra entries on the other side, so equal sets of
    // names need both. The missing paths of the short listing don't count as a difference.
    EXPECT_TRUE(local_listing::compare_listings(full.get(), names.get()));
    EXPECT_TRUE(local_listing::compare_listings(names.get(), full.get()));
    EXPECT_EQ("sync", names->name);
    EXPECT_TRUE(names->path.isEmpty());
    const FolderInfoCustom* a = folder_named(names.get(), "a");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(names.get(), a->parent);
    EXPECT_TRUE(a->path.isEmpty());
    EXPECT_EQ(nullptr, file_named(a, "skip.tmp"));
    const FileInfoCustom* x = file_named(a, "x.txt");
    ASSERT_NE(nullptr, x);
    EXPECT_TRUE(x->path.isEmpty());
    EXPECT_EQ(5u, x->size);
    // The helpers return const pointers, and the casts take that const off again to call
    // get_ptime. The nodes themselves belong to non-const trees, so this is well defined.
    FileInfoCustom* listed_x =
        const_cast<FileInfoCustom*>(file_named(folder_named(full.get(), "a"), "x.txt"));
    ASSERT_NE(nullptr, listed_x);
    EXPECT_EQ(listed_x->modification.get_ptime(), const_cast<FileInfoCustom*>(x)->modification.get_ptime());
    EXPECT_EQ(nullptr, local_listing::get_folder_names(dir.child("missing")));
}

TEST(LocalListing, CompareListingsByNames)
{
    TempDir dir;
    fs::create_directories(dir.child("one/s"));
    write_file(dir.child("one/s/f"), "x");
    fs::create_directories(dir.child("two/s"));
    write_file(dir.child("two/s/f"), "other content");
    write_file(dir.child("two/extra"), "e");
    std::unique_ptr<FolderInfoCustom> one(local_listing::get_folder_infos(dir.child("one")));
    std::unique_ptr<FolderInfoCustom> two(local_listing::get_folder_infos(dir.child("two")));
    // Asks whether everything in the first tree is also in the second, by name. s/f counts as
    // equal although it has 1 byte in one and 13 in the other. The file "extra" matters only when
    // "two" comes first.
    EXPECT_TRUE(local_listing::compare_listings(one.get(), two.get()));
    EXPECT_FALSE(local_listing::compare_listings(two.get(), one.get()));
}

} // namespace RUVED_UNITY_ID
