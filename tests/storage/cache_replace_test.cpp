// Replacing a branch of the folder caches (or the whole caches of a task) by
// fresh listings, on a real task folder and a real folderscache.db.

#include "model/state_manager.h"
#include "tests/storage/cache_scenario_fixture.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using cachetest::file;
using cachetest::folder;

namespace {

// The composed name is five bytes long and the decomposed one six, so the two trees hold names
// that a byte comparison would treat as different.
const std::string nfc_cafe = "caf\xc3\xa9";  // café, composed
const std::string nfd_cafe = "cafe\xcc\x81"; // café, decomposed

// Starts both caches with the same ids and one spelling difference, then hands fresh listings to
// replace_caches. The tests follow where the nodes go, which rows result, and that the disk isn't
// touched.
class ReplaceCaches : public cachetest::CacheScenario
{
protected:
    void SetUp() override
    {
        CacheScenario::SetUp();
        // Registered before the task starts, so that the replacement can record states that a test
        // then reads back with getState.
        state_manager::get_instance()->register_task(task, base_);
        // Both caches: café/docs/old.txt; the local tree stores café
        // decomposed, as the disk gave it.
        make_file("caf\xc3\xa9/docs/old.txt", "old");
        FolderInfoCustom* remote_cafe = folder(30, nfc_cafe, remote_.get());
        file(11, "old.txt", folder(10, "docs", remote_cafe));
        FolderInfoCustom* local_cafe = folder(30, nfd_cafe, local_.get());
        file(11, "old.txt", folder(10, "docs", local_cafe));
        start_task();
    }
    void TearDown() override
    {
        // Disposes of the shared instance, so the states of one test can't be seen by the next.
        state_manager::dispose();
        CacheScenario::TearDown();
    }

    // The caller owns the root, and it carries the cached root's id and name. Nodes hung below it
    // stay with the listing until a replacement takes them.
    std::unique_ptr<FolderInfoCustom> listing_root() const
    {
        return std::unique_ptr<FolderInfoCustom>(folder(root_id, "Ruved", nullptr));
    }
};

TEST_F(ReplaceCaches, ABranchIsReplacedInBothCachesUnderItsNormalisedAncestor)
{
    // Fresh listings: Ruved/café/docs holds new.txt and sub.
    std::unique_ptr<FolderInfoCustom> remote = listing_root();
    FolderInfoCustom* remote_docs = folder(10, "docs", folder(30, nfc_cafe, remote.get()));
    file(12, "new.txt", remote_docs);
    folder(13, "sub", remote_docs);
    std::unique_ptr<FolderInfoCustom> local = listing_root();
    // The local listing hangs the folder directly under its root, without the ancestor in between.
    // The right place has to be worked out from the remote listing's chain of parents.
    FolderInfoCustom* local_docs = folder(10, "docs", local.get());
    file(12, "new.txt", local_docs);

    caches()->replace_caches(task, 10, local_docs, remote_docs);

    // Both subtrees left their listings.
    EXPECT_TRUE(remote->folders.front()->folders.empty());
    EXPECT_TRUE(local->folders.empty());
    EXPECT_TRUE(caches()->file_exists(task, 12, true));
    EXPECT_TRUE(caches()->file_exists(task, 12, false));
    EXPECT_FALSE(caches()->file_exists(task, 11, true));
    EXPECT_FALSE(caches()->file_exists(task, 11, false));
    EXPECT_EQ(30, caches()->get_folder_parent_folder(task, 10, true));
    // café was found in the local tree despite its decomposed spelling.
    const std::unique_ptr<FolderInfoCustom> local_tree = caches()->get_folder_info(task, base_, false);
    ASSERT_NE(nullptr, local_tree);
    ASSERT_EQ(1u, local_tree->folders.size());
    // The existing ancestor is reused with its own spelling. A byte comparison would have missed
    // it and created a second folder beside it.
    EXPECT_EQ(nfd_cafe, local_tree->folders.front()->name);
    EXPECT_EQ(30, caches()->get_folder_parent_folder(task, 10, false));
    EXPECT_EQ(12, caches()->get_path_id(task, at("caf\xc3\xa9/docs/new.txt"), true, false, true));
    // Folder 13 was only in the remote listing, and nothing copies it across to the local tree.
    EXPECT_TRUE(caches()->folder_exists(task, 13, false));
    EXPECT_FALSE(caches()->folder_exists(task, 13, true));
    // The expected rows are in rising id, so the root, 100, comes last. The ancestor keeps the
    // composed name here and the decomposed one in the local table.
    EXPECT_EQ(
        (std::vector<std::string>{"10|docs|30", "13|sub|10", "30|" + nfc_cafe + "|100", "100|Ruved|<NULL>"}),
        rows("RemoteFolders"));
    EXPECT_EQ((std::vector<std::string>{"10|docs|30", "30|" + nfd_cafe + "|100", "100|Ruved|<NULL>"}),
              rows("LocalFolders"));
    EXPECT_EQ(std::vector<std::string>{"12|new.txt|10"}, rows("LocalFiles"));
    EXPECT_EQ(std::vector<std::string>{"12|new.txt|10"}, rows("RemoteFiles"));
    // The old branch is dropped from the caches only.
    EXPECT_TRUE(on_disk("caf\xc3\xa9/docs/old.txt"));
}

TEST_F(ReplaceCaches, MissingAncestorsAreCreatedWithTheirRows)
{
    std::unique_ptr<FolderInfoCustom> remote = listing_root();
    // Folder 40 is in neither cache and only in this listing, so it is the sole source for the
    // missing ancestor.
    FolderInfoCustom* remote_leaf = folder(41, "leaf", folder(40, "fresh", remote.get()));
    file(42, "a.txt", remote_leaf);
    std::unique_ptr<FolderInfoCustom> local = listing_root();
    FolderInfoCustom* local_leaf = folder(41, "leaf", local.get());

    caches()->replace_caches(task, 41, local_leaf, remote_leaf);

    EXPECT_EQ(40, caches()->get_folder_parent_folder(task, 41, true));
    EXPECT_EQ(40, caches()->get_folder_parent_folder(task, 41, false));
    EXPECT_EQ(root_id, caches()->get_folder_parent_folder(task, 40, true));
    EXPECT_EQ(42, caches()->get_path_id(task, at("fresh/leaf/a.txt"), true, false, true));
    EXPECT_EQ((std::vector<std::string>{"10|docs|30", "30|" + nfc_cafe + "|100", "40|fresh|100", "41|leaf|40",
                                        "100|Ruved|<NULL>"}),
              rows("RemoteFolders"));
    // The local table gains folder 40 although the local listing never had it: the ancestor comes
    // from the remote chain. The older branch stays, since only folder 41 is being replaced.
    EXPECT_EQ((std::vector<std::string>{"10|docs|30", "30|" + nfd_cafe + "|100", "40|fresh|100", "41|leaf|40",
                                        "100|Ruved|<NULL>"}),
              rows("LocalFolders"));
}

TEST_F(ReplaceCaches, WithoutARemoteSubtreeTheBranchIsOnlyDropped)
{
    std::unique_ptr<FolderInfoCustom> local = listing_root();
    FolderInfoCustom* local_docs = folder(10, "docs", local.get());
    file(12, "new.txt", local_docs);

    // Without the remote subtree there is no chain of parents to say where the branch belongs. The
    // old branch is dropped from both caches and the new local one isn't inserted, though it still
    // leaves its listing.
    caches()->replace_caches(task, 10, local_docs, nullptr);

    EXPECT_TRUE(local->folders.empty());
    EXPECT_FALSE(caches()->folder_exists(task, 10, true));
    EXPECT_FALSE(caches()->folder_exists(task, 10, false));
    EXPECT_EQ((std::vector<std::string>{"30|" + nfc_cafe + "|100", "100|Ruved|<NULL>"}),
              rows("RemoteFolders"));
    EXPECT_TRUE(rows("LocalFiles").empty());
    EXPECT_TRUE(on_disk("caf\xc3\xa9/docs/old.txt"));
}

TEST_F(ReplaceCaches, TheRootIdReplacesTheWholeCachesAndMarksTheLocalTreeSynchronised)
{
    make_file("top/t.txt", "t");
    std::unique_ptr<FolderInfoCustom> remote = listing_root();
    file(51, "t.txt", folder(50, "top", remote.get()));
    std::unique_ptr<FolderInfoCustom> local = listing_root();
    file(51, "t.txt", folder(50, "top", local.get()));

    // For the root id the whole listings are handed over, so both pointers are released; keeping
    // them would free the trees twice.
    caches()->replace_caches(task, root_id, local.release(), remote.release());

    EXPECT_FALSE(caches()->folder_exists(task, 30, true));
    EXPECT_FALSE(caches()->folder_exists(task, 30, false));
    EXPECT_EQ(51, caches()->get_path_id(task, at("top/t.txt"), true, false, false));
    EXPECT_EQ(51, caches()->get_path_id(task, at("top/t.txt"), true, false, true));
    EXPECT_EQ((std::vector<std::string>{"50|top|100", "100|Ruved|<NULL>"}), rows("LocalFolders"));
    EXPECT_EQ((std::vector<std::string>{"50|top|100", "100|Ruved|<NULL>"}), rows("RemoteFolders"));
    EXPECT_EQ(std::vector<std::string>{"51|t.txt|50"}, rows("LocalFiles"));
    // Starts from a value other than the expected one, so Ok can only have come from getState.
    FileStatus::FileStatus state = FileStatus::None;
    LockType::LockType lock = LockType::NoLock;
    ASSERT_TRUE(state_manager::get_instance()->getState(task, at("top/t.txt"), state, lock));
    EXPECT_EQ(FileStatus::Ok, state);
}

TEST_F(ReplaceCaches, TheRootIdWithoutListingsLeavesEmptyRoots)
{
    // Even without listings the roots are made again with their id and name, so the task still has
    // a base folder to answer for.
    caches()->replace_caches(task, root_id, nullptr, nullptr);

    EXPECT_EQ(root_id, caches()->get_base_directory_id(task, false));
    EXPECT_EQ(root_id, caches()->get_base_directory_id(task, true));
    EXPECT_FALSE(caches()->folder_exists(task, 10, true));
    EXPECT_EQ(std::vector<std::string>{"100|Ruved|<NULL>"}, rows("LocalFolders"));
    EXPECT_EQ(std::vector<std::string>{"100|Ruved|<NULL>"}, rows("RemoteFolders"));
    EXPECT_TRUE(rows("RemoteFiles").empty());
}

TEST_F(ReplaceCaches, NothingChangesForAnUnknownTaskOrFolderZero)
{
    std::unique_ptr<FolderInfoCustom> remote = listing_root();
    FolderInfoCustom* remote_docs = folder(10, "docs", remote.get());
    caches()->replace_caches(task + 1, 10, nullptr, remote_docs);
    // The subtree is taken out of its listing even when the task is unknown, so after the call the
    // caller must not count on still finding it there.
    EXPECT_TRUE(remote->folders.empty());
    // Folder 0 isn't treated as the root: the caches stay as they were instead of being emptied.
    caches()->replace_caches(task, 0, nullptr, nullptr);

    EXPECT_TRUE(caches()->file_exists(task, 11, true));
    EXPECT_TRUE(caches()->file_exists(task, 11, false));
    EXPECT_EQ(std::vector<std::string>{"11|old.txt|10"}, rows("RemoteFiles"));
}

} // namespace

} // namespace RUVED_UNITY_ID
