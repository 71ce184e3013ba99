/*
 * Checks the registry that turns paths into ids, ids into paths and hashes into files for each
 * task, on trees built in memory below a base folder that no test creates. The fixture clears the
 * singleton, registers the sample tree as local and as remote tree of task 1, and disposes of it
 * all afterwards; tests that need more tasks add their own. The TreeIndex tests go one level down
 * and hold the index against foldersmanip's linear search, above all where several nodes share an
 * id or a hash. An index has to be told of nodes added, removed or renumbered in its tree, or be
 * built anew.
 */
#include "model/folders_manager.h"
#include "model/foldersmanip.h"
#include "tests/support/folder_tree_builders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

const std::string base = "/home/u/Ruved";
// The same visible name in two spellings: one code point for the accented letter here, a plain e
// followed by a combining accent below. Their bytes differ, so a lookup that compared bytes would
// miss.
const std::string cafe_nfc = "Caf\xc3\xa9";
const std::string cafe_nfd = "Cafe\xcc\x81";

using ruvedtest::add_file;
using ruvedtest::add_folder;

// root 100
//   top.txt 14 (h1)
//   docs 1: a.txt 11 (h1), same 2 (folder), same 12 (file)
//   Café 3 (stored decomposed): menu.txt 13
std::unique_ptr<FolderInfoCustom> sample_tree(long long root_id = 100)
{
    auto root = std::make_unique<FolderInfoCustom>();
    // A root id of its own lets a test tell which of several sample trees answered.
    root->id = root_id;
    root->name = "Ruved";
    // The last argument is the size, which the LAN sync test reads back as 7. The hash h1 is
    // shared with docs/a.txt for the search by hash.
    add_file(root.get(), "top.txt", 14, "h1", 7);
    FolderInfoCustom* docs = add_folder(root.get(), "docs", 1);
    add_file(docs, "a.txt", 11, "h1", 3);
    // A folder and a file of one name in one folder: which of them a lookup returns depends on
    // what it asks for and on its order of preference.
    add_folder(docs, "same", 2);
    add_file(docs, "same", 12, "h2");
    FolderInfoCustom* cafe = add_folder(root.get(), cafe_nfd, 3);
    FileInfoCustom* menu = add_file(cafe, "menu.txt", 13, "h3");
    // The one file of the sample with a date; the others show what a lookup gives when there is
    // none.
    menu->modification = std::string("2024-03-05 14:07:09");
    return root;
}

class FoldersManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folders_manager::dispose();
        // Two separate trees, as the manager takes ownership of each.
        manager()->add_manager(1, base, sample_tree(), sample_tree());
    }
    void TearDown() override { folders_manager::dispose(); }
    // Fetched anew on each use, since dispose() makes an earlier pointer worthless.
    static folders_manager* manager() { return folders_manager::get_instance(); }
};

struct WalkCase
{
    const char* name;
    std::string path;
    // files and folders say which kinds of node may answer; with both set a folder is preferred.
    bool files;
    bool folders;
    // 0 when nothing is found.
    long long id;
};

void PrintTo(const WalkCase& c, std::ostream* os)
{
    *os << c.name;
}

// FoldersManager is a plain fixture without parameters; the interface adds them while its SetUp
// and TearDown still apply.
class PathWalks : public FoldersManager, public ::testing::WithParamInterface<WalkCase>
{
};

TEST_P(PathWalks, IdAtPath)
{
    const WalkCase& c = GetParam();
    // The local tree, the remote tree and the unsafe_ form have to agree, the two trees being
    // built alike.
    EXPECT_EQ(c.id, manager()->get_path_id(1, c.path, c.files, c.folders, false)) << c.path;
    EXPECT_EQ(c.id, manager()->get_path_id(1, c.path, c.files, c.folders, true)) << c.path;
    EXPECT_EQ(c.id, manager()->unsafe_get_path_id(1, c.path, c.files, c.folders, false)) << c.path;
}

// The base answers as soon as either flag is set, even files alone, and gives 0 with neither.
// /home/u/Other/docs/a.txt has as many components as the path of file 11, so a walk that merely
// skipped the base's depth would wrongly find it. /home/u/Ruved2 begins with the base's text, so
// comparing prefixes without minding the separator would be wrong too.
const WalkCase walk_cases[] = {
    {"BaseDirectory", base, true, false, 100},
    {"BaseDirectoryTrailingSlash", base + "/", false, true, 100},
    {"BaseDirectoryWithDot", base + "/.", true, true, 100},
    {"FolderWinsOverFile", base + "/docs/same", true, true, 2},
    {"FileWhenOnlyFilesAsked", base + "/docs/same", true, false, 12},
    {"FolderAskedOnAFile", base + "/docs/a.txt", false, true, 0},
    {"FileInFolder", base + "/docs/a.txt", true, false, 11},
    {"TrailingSlash", base + "/docs/", false, true, 1},
    {"DoubledSlash", base + "//docs//a.txt", true, true, 11},
    {"NfcSpellingOfNfdName", base + "/" + cafe_nfc + "/menu.txt", true, true, 13},
    {"NfdSpellingOfNfdName", base + "/" + cafe_nfd + "/menu.txt", true, true, 13},
    {"NfcFolderItself", base + "/" + cafe_nfc, false, true, 3},
    {"OtherLetterCaseOfFolder", base + "/DOCS/a.txt", true, true, 0},
    {"OtherLetterCaseOfFile", base + "/docs/A.txt", true, true, 0},
    {"OutsidePathOfSameDepth", "/home/u/Other/docs/a.txt", true, true, 0},
    {"OutsideBaseItselfSameDepth", "/home/u/Other", true, true, 0},
    {"BaseNamePrefixIsOutside", base + "2/docs", true, true, 0},
    {"DotDotStaysInside", base + "/docs/../top.txt", true, true, 14},
    {"DotDotLeavesTheBase", base + "/../Ruved2/docs", true, true, 0},
    {"MissingMiddleFolder", base + "/nope/a.txt", true, true, 0},
    {"NeitherFilesNorFolders", base + "/docs", false, false, 0},
    {"NeitherFlagOnBase", base, false, false, 0},
    {"RelativePath", "docs/a.txt", true, true, 0},
};

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Table, PathWalks, ::testing::ValuesIn(walk_cases),
                         [](const ::testing::TestParamInfo<WalkCase>& info) { return info.param.name; });

TEST_F(FoldersManager, DefaultsOfTheResultRecords)
{
    const list_manipulation_status status;
    EXPECT_EQ(17, status.code);
    EXPECT_EQ("", status.message);
    const remote_folder_addition_result added;
    EXPECT_EQ(0, added.folder_id);
    EXPECT_EQ(0, added.parent_id);
    EXPECT_EQ(11, added.status);
    const filepathinfosreturnvalue infos;
    // The same value a miss gives, so a record returned unfilled already says "not found".
    EXPECT_EQ(1, infos.status);
}

TEST_F(FoldersManager, UnknownTaskMisses)
{
    EXPECT_EQ("", manager()->get_folder_absolute_path(2, 1));
    EXPECT_EQ("", manager()->get_file_absolute_path(2, 11, true));
    EXPECT_FALSE(manager()->folder_exists(2, 1, true));
    EXPECT_FALSE(manager()->file_exists(2, 11, true));
    EXPECT_EQ(0, manager()->get_file_parent_folder(2, 11, true));
    EXPECT_EQ(0, manager()->get_folder_parent_folder(2, 1, true));
    EXPECT_EQ(0, manager()->get_path_id(2, base + "/docs", true, true, false));
    EXPECT_EQ(nullptr, manager()->get_file_info(2, base + "/top.txt", false));
    EXPECT_EQ(nullptr, manager()->get_folder_info(2, base, false));
    EXPECT_EQ(1, manager()->get_file_path_infos(2, base + "/top.txt", false).status);
    EXPECT_EQ("", manager()->get_base_directory(2));
    EXPECT_EQ("", manager()->unsafe_get_base_directory(2));
    EXPECT_EQ(0, manager()->get_base_directory_id(2, true));
    QDateTime date;
    EXPECT_FALSE(manager()->getRemoteFileLastEdit(2, base + "/" + cafe_nfc + "/menu.txt", date));
    EXPECT_TRUE(manager()->get_paths_by_hash(2, "h1").empty());
    manager()->remove_manager(2); // nothing to remove
    // Removing a task that is not there must not touch the one that is.
    EXPECT_EQ(base, manager()->get_base_directory(1));
}

TEST_F(FoldersManager, DuplicateTaskUsesTheEarlierRecordUntilItIsRemoved)
{
    // A second record under a task number already in use is accepted, but stays hidden behind the
    // first.
    manager()->add_manager(1, "/other", sample_tree(200), nullptr);
    EXPECT_EQ(base, manager()->get_base_directory(1));
    // Takes away just the earlier record, and the later one comes to light. It needs a second call
    // to empty the task.
    manager()->remove_manager(1);
    EXPECT_EQ("/other", manager()->get_base_directory(1));
    EXPECT_EQ(200, manager()->get_base_directory_id(1, true)); // no remote root: the local one
    manager()->remove_manager(1);
    EXPECT_EQ("", manager()->get_base_directory(1));
}

TEST_F(FoldersManager, DisposeGivesAFreshRegistry)
{
    folders_manager::dispose();
    // Has to be looked at before manager() is called again, because that call creates the next
    // instance.
    EXPECT_EQ(nullptr, folders_manager::me.load());
    EXPECT_EQ("", manager()->get_base_directory(1));
}

// Counts destructor runs, the only way to see from outside that a tree was freed.
int destroyed_files = 0;
// The tree deletes its files through pointers to the base class; the virtual destructor is what
// makes the count work.
class CountedFile : public FileInfoCustom
{
public:
    ~CountedFile() override { ++destroyed_files; }
};

TEST_F(FoldersManager, StoppedTaskFreesItsTreesButCopiesLive)
{
    auto local = sample_tree(300);
    // From the push_back on the tree owns this node and frees it, so the test must not delete it.
    auto* counted = new CountedFile();
    counted->name = "counted.bin";
    counted->id = 77;
    counted->size = 5;
    // Stays valid when local is moved into the manager: the unique_ptr changes hands, the root
    // keeps its address.
    counted->parent = local.get();
    local->files.push_back(counted);
    manager()->add_manager(3, "/t3", std::move(local), sample_tree(300));
    std::unique_ptr<FileInfoCustom> copy = manager()->get_file_info(3, "/t3/counted.bin", false);
    ASSERT_NE(nullptr, copy);
    // Set back just before the removal, so that destructions up to here do not count.
    destroyed_files = 0;
    manager()->remove_manager(3);
    // Exactly one: the node in the tree is gone while the copy is still held.
    EXPECT_EQ(1, destroyed_files);
    EXPECT_EQ("counted.bin", copy->name); // the copy is the caller's
    EXPECT_EQ(77, copy->id);
    // The copy stands alone, without a pointer into the freed tree.
    EXPECT_EQ(nullptr, copy->parent);
    // The test never set parent_id on the node, so the number was taken from the parent when the
    // copy was made.
    EXPECT_EQ(300, copy->parent_id);
}

TEST_F(FoldersManager, AbsolutePathsById)
{
    EXPECT_EQ(base, manager()->get_folder_absolute_path(1, 100));
    EXPECT_EQ(base + "/docs", manager()->get_folder_absolute_path(1, 1));
    EXPECT_EQ(base + "/" + cafe_nfc, manager()->get_folder_absolute_path(1, 3)); // NFC out
    EXPECT_EQ(base + "/docs/a.txt", manager()->get_file_absolute_path(1, 11, true));
    EXPECT_EQ(base + "/" + cafe_nfc + "/menu.txt", manager()->get_file_absolute_path(1, 13, false));
    EXPECT_EQ("", manager()->get_folder_absolute_path(1, 999));
    // The base is joined as it was handed over: "/t4/" plus "/" plus "docs" gives the doubled
    // slash, with no tidying in between.
    manager()->add_manager(4, "/t4/", sample_tree(), sample_tree());
    EXPECT_EQ("/t4//docs", manager()->get_folder_absolute_path(4, 1));
}

TEST_F(FoldersManager, ExistenceAndParents)
{
    EXPECT_TRUE(manager()->folder_exists(1, 100, true));
    EXPECT_TRUE(manager()->folder_exists(1, 2, false));
    // Ids of files and folders are looked up apart, so 11 is unknown as a folder and, below, 2 as
    // a file.
    EXPECT_FALSE(manager()->folder_exists(1, 11, true)); // a file id
    EXPECT_TRUE(manager()->file_exists(1, 12, true));
    EXPECT_FALSE(manager()->file_exists(1, 2, true));
    EXPECT_EQ(1, manager()->get_file_parent_folder(1, 11, true));
    EXPECT_EQ(100, manager()->get_file_parent_folder(1, 14, false));
    EXPECT_EQ(1, manager()->get_folder_parent_folder(1, 2, true));
    EXPECT_EQ(0, manager()->get_folder_parent_folder(1, 100, true)); // a root has none
    // 0 stands for a root's missing parent and for an unknown id alike; a caller who must tell
    // them apart asks folder_exists.
    EXPECT_EQ(0, manager()->get_folder_parent_folder(1, 999, true));
    EXPECT_EQ(1, manager()->unsafe_get_folder_parent_folder(1, 2, false));
}

TEST_F(FoldersManager, NodesAtPaths)
{
    // The base is a folder, so it has no file record.
    EXPECT_EQ(nullptr, manager()->get_file_info(1, base, false));
    std::unique_ptr<FileInfoCustom> file = manager()->get_file_info(1, base + "/docs/a.txt", true);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(11, file->id);
    EXPECT_EQ(nullptr, manager()->get_file_info(1, base + "/docs", true));

    std::unique_ptr<FolderInfoCustom> root = manager()->get_folder_info(1, base, false);
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(100, root->id);
    // Four files: top.txt, a.txt, same and menu.txt. The copy goes down the whole tree, not just
    // one level.
    EXPECT_EQ(4u, foldersmanip::totalElementInFolder(root.get())); // every file of the tree
    std::unique_ptr<FolderInfoCustom> docs = manager()->get_folder_info(1, base + "/docs", false);
    ASSERT_NE(nullptr, docs);
    ASSERT_EQ(1u, docs->folders.size());
    // Inside the copy the parent pointers lead to copied nodes, not back into the manager's tree,
    // while the top of the copy has no parent at all.
    EXPECT_EQ(docs.get(), docs->folders[0]->parent);
    EXPECT_EQ(nullptr, docs->parent);
    EXPECT_EQ(nullptr, manager()->get_folder_info(1, base + "/docs/a.txt", false));
    // Changing a copy leaves the tree alone.
    docs->folders[0]->name = "changed";
    // The tree still finds the folder under its old name.
    EXPECT_EQ(2, manager()->get_path_id(1, base + "/docs/same", false, true, false));
}

TEST_F(FoldersManager, FilePathInfos)
{
    filepathinfosreturnvalue infos = manager()->get_file_path_infos(1, base + "/docs/a.txt", false);
    EXPECT_EQ(0, infos.status);
    EXPECT_EQ("h1", infos.hash);
    // The opposite preference to get_path_id, which with both kinds asked gives the folder 2 for
    // this very path.
    infos = manager()->get_file_path_infos(1, base + "/docs/same", true);
    EXPECT_EQ(0, infos.status); // the file first here
    EXPECT_EQ("h2", infos.hash);
    // Looked up composed though stored decomposed. A folder answers with status 2 and leaves the
    // hash empty.
    infos = manager()->get_file_path_infos(1, base + "/" + cafe_nfc, false);
    EXPECT_EQ(2, infos.status);
    EXPECT_EQ("", infos.hash);
    // The base itself is a miss here, although get_path_id knows it as folder 100.
    EXPECT_EQ(1, manager()->get_file_path_infos(1, base, false).status);
    EXPECT_EQ(1, manager()->get_file_path_infos(1, base + "/missing", false).status);
}

TEST_F(FoldersManager, RemoteLastEdit)
{
    QDateTime date;
    ASSERT_TRUE(manager()->getRemoteFileLastEdit(1, base + "/" + cafe_nfc + "/menu.txt", date));
    // The stored text names no zone; it is read as UTC, so the time of day comes out unshifted.
    EXPECT_EQ(Qt::UTC, date.timeSpec());
    EXPECT_EQ(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC), date);
    // A file without a date: found, the date invalid.
    EXPECT_TRUE(manager()->getRemoteFileLastEdit(1, base + "/docs/a.txt", date));
    EXPECT_FALSE(date.isValid());
    // A known value put in beforehand, so the last line can show that a failed lookup leaves the
    // caller's date alone, whereas a file found without a date makes it invalid.
    date = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_FALSE(manager()->getRemoteFileLastEdit(1, base + "/nope/menu.txt", date));
    EXPECT_FALSE(manager()->getRemoteFileLastEdit(1, base, date));
    EXPECT_EQ(QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC), date);
}

TEST_F(FoldersManager, PathsByHashInVisitOrder)
{
    const std::list<std::string> paths = manager()->get_paths_by_hash(1, "h1");
    // A folder's own files come before those of its subfolders, so top.txt precedes docs/a.txt.
    EXPECT_EQ((std::list<std::string>{base + "/top.txt", base + "/docs/a.txt"}), paths);
    EXPECT_TRUE(manager()->get_paths_by_hash(1, "none").empty());
}

TEST_F(FoldersManager, LanSyncLooksAtTheFirstTaskHoldingTheFile)
{
    // Holds the same file ids as task 1, so that the order of the tasks decides which path is
    // given.
    manager()->add_manager(5, "/t5", sample_tree(), sample_tree());
    // Marker values: both failing calls below must leave the outputs as they were.
    std::string path = "untouched";
    unsigned long size = 99;
    // An id of 0 is refused, like one that no task holds.
    EXPECT_FALSE(manager()->get_file_infos_for_lan_sync(0, path, size));
    EXPECT_FALSE(manager()->get_file_infos_for_lan_sync(4242, path, size));
    EXPECT_EQ("untouched", path);
    ASSERT_TRUE(manager()->get_file_infos_for_lan_sync(14, path, size));
    EXPECT_EQ(base + "/top.txt", path);
    EXPECT_EQ(7u, size);
}

// The id maps answer what the linear search of foldersmanip answers, also
// for ids held twice (0 for nodes the platform does not know).
TEST_F(FoldersManager, IdMapsFollowTheSearchOrderAndTreeChanges)
{
    // Folder 7 is held by a/deep and by b, folder 0 by a, file 0 by x in a and y in b.
    auto tree = std::make_unique<FolderInfoCustom>();
    tree->id = 500;
    FolderInfoCustom* a = add_folder(tree.get(), "a", 0);
    add_folder(a, "deep", 7);
    FolderInfoCustom* b = add_folder(tree.get(), "b", 7);
    add_file(a, "x", 0);
    add_file(b, "y", 0);
    const FolderInfoCustom* expected_folder = foldersmanip::get_folder_by_id(tree.get(), 7, true);
    // The root's direct children are compared before the search goes into a, so b wins over
    // a/deep. Fixing this first shows that the search, not the order of insertion, sets the
    // expected path.
    ASSERT_EQ(b, expected_folder);
    // expected_folder stays valid for the comparison above only in the sense of its address; the
    // nodes now belong to the manager.
    manager()->add_manager(6, "/t6", std::move(tree), nullptr);
    EXPECT_EQ("/t6/b", manager()->get_folder_absolute_path(6, 7));
    EXPECT_EQ("/t6/a", manager()->get_folder_absolute_path(6, 0));
    EXPECT_EQ("/t6/a/x", manager()->get_file_absolute_path(6, 0, true));
    // Without a remote tree the lookup is a miss, not a fall back to the local one as for the base
    // directory's id.
    EXPECT_FALSE(manager()->file_exists(6, 0, false)); // no remote tree
    EXPECT_FALSE(manager()->folder_exists(6, 8, true));
}

} // namespace

namespace {

// A tree with ids held twice, so the answer depends on the search order.
std::unique_ptr<FolderInfoCustom> duplicate_ids_tree()
{
    // Folder 0 is a and a/deeper/deepest, folder 7 is a/deep and b, file 0 is y and x, file 8 is
    // top and top-too. The search should give a, b, x and top.
    auto tree = std::make_unique<FolderInfoCustom>();
    tree->id = 500;
    FolderInfoCustom* a = add_folder(tree.get(), "a", 0);
    add_folder(a, "deep", 7);
    add_folder(add_folder(a, "deeper", 9), "deepest", 0);
    FolderInfoCustom* b = add_folder(tree.get(), "b", 7);
    add_file(b, "y", 0);
    // Added after y although it comes first in the search, so an index that simply kept the first
    // node it was given would be found out only if it followed creation order.
    add_file(a, "x", 0);
    add_file(tree.get(), "top", 8);
    add_file(b, "top-too", 8);
    return tree;
}

void expect_search_answers(const tree_index& index, FolderInfoCustom* tree)
{
    // The root, the ids held twice, one held once, and 42, which no node has and both sides must
    // answer with null.
    for (const long long id : {500LL, 0LL, 7LL, 8LL, 9LL, 42LL}) {
        EXPECT_EQ(foldersmanip::get_folder_by_id(tree, id, true), index.folder(id)) << id;
        EXPECT_EQ(foldersmanip::get_file_by_id(tree, id, true), index.file(id)) << id;
    }
}

TEST(TreeIndex, AnswersWhatTheSearchAnswers)
{
    std::unique_ptr<FolderInfoCustom> tree = duplicate_ids_tree();
    tree_index index;
    index.reset(tree.get());
    expect_search_answers(index, tree.get());
    // A move changes the search's order, not the index.
    FolderInfoCustom* a = tree->folders.front();
    // The last argument is false and the folder lives on: it is linked in again right below.
    ASSERT_TRUE(foldersmanip::remove_folder_from_parent_folder(tree.get(), a, false));
    a->parent = tree.get();
    // Now behind b, so for file id 0 the search meets y before x. The index is not told, and so
    // must work out the order when asked rather than keep the one from reset().
    tree->folders.push_back(a);
    expect_search_answers(index, tree.get());
    EXPECT_EQ(nullptr, index.folder(42));
}

// With its hash map or without (the remote tree's index keeps none and
// walks), the holders of a hash are the same, in the search's order.
TEST(TreeIndex, HashHoldersComeInTheSearchOrder)
{
    for (const bool with_hashes : {true, false}) {
        SCOPED_TRACE(with_hashes ? "hash map" : "no hash map");
        std::unique_ptr<FolderInfoCustom> tree = duplicate_ids_tree();
        FolderInfoCustom* b = tree->folders.back();
        // Ends up in a/deeper, two folders down.
        FileInfoCustom* deep = add_file(tree->folders.front()->folders.back(), "deep", 70, "same");
        FileInfoCustom* in_b = add_file(b, "in-b", 71, "same");
        // Created last but lying in the root, so it has to come first in the answer.
        FileInfoCustom* top = add_file(tree.get(), "top-same", 72, "same");
        tree_index index(with_hashes);
        index.reset(tree.get());
        // The files come depth first: all of a's subtree, deep included, precedes the file in b
        // although that one lies nearer the root.
        EXPECT_EQ((std::vector<FileInfoCustom*>{top, deep, in_b}), index.files_with_hash("same"));
        // Changes the node and the index in one step. Writing to top->hash directly would leave a
        // hash map filing the node under its old hash.
        index.set_file_hash(top, "other");
        EXPECT_EQ("other", top->hash);
        EXPECT_EQ((std::vector<FileInfoCustom*>{deep, in_b}), index.files_with_hash("same"));
        EXPECT_EQ((std::vector<FileInfoCustom*>{top}), index.files_with_hash("other"));
        EXPECT_TRUE(index.files_with_hash("none").empty());
        // With the map there is one entry for each file indexed; without it none, and the equal
        // answers above came from walking the tree.
        EXPECT_EQ(with_hashes ? index.file_entries() : 0u, index.hash_entries());
        EXPECT_EQ(top, index.file(72));
    }
}

TEST(TreeIndex, ManyHoldersOfOneKeyAnswerAsTheSearch)
{
    // Past the number of holders the index orders itself, the tree is
    // searched: the answers stay the search's.
    std::unique_ptr<FolderInfoCustom> tree = duplicate_ids_tree();
    FolderInfoCustom* last = tree->folders.back();
    // The <= makes one holder more than most_ordered: a limit of 3 would give i from 0 to 3, four
    // files. Each folder goes inside the one before, so they form a chain below b.
    for (std::size_t i = 0; i <= tree_index::most_ordered; ++i) {
        last = add_folder(last, "f" + std::to_string(i), 0);
        add_file(last, "x", 0, "many");
    }
    tree_index index;
    index.reset(tree.get());
    expect_search_answers(index, tree.get());
    std::vector<FileInfoCustom*> expected;
    // Goes down the same chain to collect the files outermost first. It steps before it collects,
    // so b's own files, which have another hash, are left out.
    for (FolderInfoCustom* folder = tree->folders.back(); !folder->folders.empty();) {
        folder = folder->folders.back();
        expected.push_back(folder->files.front());
    }
    EXPECT_EQ(expected, index.files_with_hash("many"));
}

TEST(TreeIndex, RecordKeepsItsIndexCurrent)
{
    folders_manager::folder_data data(1, "/t", duplicate_ids_tree(), nullptr);
    FolderInfoCustom* root = data.local_root();
    // Two files have id 8; the one in the root is first in the search.
    FileInfoCustom* top = data.find_file(8, true);
    ASSERT_EQ(root, top->parent);
    // Told before the node leaves the tree, while the pointer is still good; top is not used again
    // after the next line.
    data.index(true).remove_file(top);
    ASSERT_TRUE(foldersmanip::remove_file_from_parent_folder(root, top, true));
    // The other way round for an addition: the node is linked into the tree first and then handed
    // to the index.
    data.index(true).add_file(add_file(root, "new", 31));
    const FileInfoCustom* found = data.find_file(8, true);
    ASSERT_NE(nullptr, found);
    // With the first holder of id 8 gone the second one answers, so removal drops one node and not
    // the whole id.
    EXPECT_EQ("top-too", found->name);
    ASSERT_NE(nullptr, data.find_file(31, true));
    // Renumbering goes through the index so that the old id stops answering and the new one
    // starts, as the next two lines check.
    data.index(true).set_folder_id(data.find_folder(9, true), 10);
    EXPECT_EQ(nullptr, data.find_folder(9, true));
    EXPECT_EQ("deeper", data.find_folder(10, true)->name);
    // A replaced tree is indexed afresh.
    data.replace_tree(true, sample_tree(900));
    EXPECT_EQ(nullptr, data.find_file(31, true));
    EXPECT_NE(nullptr, data.find_folder(900, true));
    EXPECT_EQ(nullptr, data.find_folder(1, false)); // no remote tree
}

} // namespace

} // namespace RUVED_UNITY_ID
