// The files of one folder each ask for the folder's local mirror: asked
// again with no folder changed in the trees, only the disk is looked at.
#include "tests/storage/cache_scenario_fixture.h"
#include "tests/storage/folders_manager_access.h"

#include <filesystem>

namespace RUVED_UNITY_ID {

namespace {

using namespace cachetest;

class MirrorAgain : public CacheScenario
{
protected:
    // Docs (200) in both trees and on the disk, mirrored once.
    void mirror_docs()
    {
        folder(200, "Docs", remote_.get());
        folder(200, "Docs", local_.get());
        make_dir("Docs");
        start_task();
        ASSERT_EQ(0, caches()->add_folder_to_local_list(task, 200, true).code);
    }
    // A remote node changed behind every operation of the registry.
    static void rename_behind_the_registry(long long id, const std::string& name)
    {
        folders_manager_access::record(task)->find_folder(id, false)->name = name;
    }
};

// Asked again, the mirror is not walked: a name changed behind the
// registry's back (which no operation does) goes unseen.
TEST_F(MirrorAgain, SecondAskOfTheSameFolderIsNotWalkedAgain)
{
    mirror_docs();
    rename_behind_the_registry(200, "Other");

    EXPECT_EQ(0, caches()->add_folder_to_local_list(task, 200, true).code);

    EXPECT_FALSE(on_disk("Other"));
    EXPECT_EQ((std::vector<std::string>{"100|Ruved|<NULL>", "200|Docs|100"}), rows("LocalFolders"));
}

// Each operation that changes a folder makes the next ask walk again.
TEST_F(MirrorAgain, RenameByTheRegistryIsSeenByTheNextAsk)
{
    mirror_docs();
    ASSERT_TRUE(caches()->renameFolderToRemoteList(task, 200, "Renamed"));

    EXPECT_EQ(0, caches()->add_folder_to_local_list(task, 200, true).code);

    EXPECT_TRUE(on_disk("Renamed"));
    EXPECT_EQ(200, caches()->get_path_id(task, at("Renamed"), false, true, false));
}

TEST_F(MirrorAgain, RemovedLocalFolderIsMirroredAgain)
{
    mirror_docs();
    ASSERT_EQ(0, caches()->remove_folder_from_local_list(task, 200, delete_option::keep_on_disk).code);

    EXPECT_EQ(0, caches()->add_folder_to_local_list(task, 200, true).code);

    EXPECT_TRUE(caches()->folder_exists(task, 200, true));
    EXPECT_EQ((std::vector<std::string>{"100|Ruved|<NULL>", "200|Docs|100"}), rows("LocalFolders"));
}

// A file recorded after its download changes no folder: the files of a
// folder keep the shortcut while their neighbours arrive.
TEST_F(MirrorAgain, RecordedFilesLeaveTheFoldersUncounted)
{
    mirror_docs();
    const std::uint64_t counted = folders_manager_access::folder_changes();
    auto record = std::make_unique<FileInfoCustom>();
    record->id = 700;
    record->name = "f.txt";
    record->hash = "5d41402abc4b2a76b9719d911017c592";
    make_file("Docs/f.txt", "hello");

    caches()->add_remote_file_to_lists(task, at("Docs/f.txt"), std::move(record), platform_);

    EXPECT_EQ(700, caches()->get_path_id(task, at("Docs/f.txt"), true, false, false));
    EXPECT_EQ(counted, folders_manager_access::folder_changes());
}

// Each download looks for its name in another composition before it goes
// to the disk: a lookup, which leaves the next file of the folder the shortcut.
TEST_F(MirrorAgain, LookingForANameInAnotherFormLeavesTheFoldersUncounted)
{
    mirror_docs();
    const std::uint64_t counted = folders_manager_access::folder_changes();

    EXPECT_EQ("", caches()->correct_file_name_normalization(task, 200, "f.txt"));
    EXPECT_FALSE(caches()->check_normalization_duplicate(task, at("Docs/f.txt")));

    EXPECT_EQ(counted, folders_manager_access::folder_changes());
    // Still answered from the last mirroring: a change behind the registry goes unseen.
    rename_behind_the_registry(200, "Other");
    EXPECT_EQ(0, caches()->add_folder_to_local_list(task, 200, true).code);
    EXPECT_FALSE(on_disk("Other"));
}

// The disk is looked at on every ask, as before.
TEST_F(MirrorAgain, FolderGoneFromTheDiskIsMadeAgain)
{
    mirror_docs();
    std::filesystem::remove(at("Docs"));

    EXPECT_EQ(0, caches()->add_folder_to_local_list(task, 200, true).code);

    EXPECT_TRUE(on_disk("Docs"));
    EXPECT_EQ(std::vector<std::string>{"counter+:" + at("Docs")}, engine_->calls_starting("counter"));
}

// A folder above the asked one swapped for a link out of the task: the path
// no longer lies inside it, and the ask fails as it did before.
TEST_F(MirrorAgain, ParentSwappedForALinkOutOfTheTaskIsRefused)
{
    FolderInfoCustom* remote_a = folder(300, "A", remote_.get());
    folder(301, "B", remote_a);
    folder(301, "B", folder(300, "A", local_.get()));
    make_dir("A/B");
    start_task();
    ASSERT_EQ(0, caches()->add_folder_to_local_list(task, 301, true).code);
    const std::string outside = home_.root() + "/Outside";
    std::filesystem::create_directories(outside + "/B");
    std::filesystem::remove_all(at("A"));
    std::filesystem::create_directory_symlink(outside, at("A"));

    EXPECT_EQ(3, caches()->add_folder_to_local_list(task, 301, true).code);

    EXPECT_TRUE(std::filesystem::is_symlink(at("A")));
    EXPECT_TRUE(std::filesystem::is_empty(outside + "/B"));
}

// A link to a folder of the task was followed before and still is.
TEST_F(MirrorAgain, FolderSwappedForALinkInsideTheTaskIsFollowedAsBefore)
{
    mirror_docs();
    make_dir("Elsewhere");
    std::filesystem::remove(at("Docs"));
    std::filesystem::create_directory_symlink(at("Elsewhere"), at("Docs"));

    EXPECT_EQ(0, caches()->add_folder_to_local_list(task, 200, true).code);
    EXPECT_EQ(0, caches()->add_folder_to_local_list(task, 200, true).code);

    EXPECT_TRUE(std::filesystem::is_symlink(at("Docs")));
    EXPECT_TRUE(engine_->calls_starting("counter").empty());
}

} // namespace

} // namespace RUVED_UNITY_ID
