// The folder caches against the fake platform, through the real client.
#include "api/cache_platform_client.h"
#include "model/folders_manager.h"
#include "storage/databasesynchronisation.h"
#include "storage/folderscache_store_bridge.h"
#include "storage/foldertree_registry.h"
#include "tests/api/api_fixture.h"
#include "tests/storage/cache_scenario_fixture.h"
#include "tests/support/sqlite_helpers.h"

#include <filesystem>

namespace RUVED_UNITY_ID {

namespace {

constexpr int task = 6;

// Runs the folder manager with the real client and compares what it leaves in several places: the
// trees in memory, the rows in the cache database, the files on disk, the platform's own tree and
// the calls made to the engine.
class CachePlatformClient : public apitest::PlatformTest
{
protected:
    CachePlatformClient()
    {
        root = account.roots.front();
        base = home.root() + "/Ruved";
        std::filesystem::create_directories(base);
        // The facade on this home, not on an earlier case's.
        databasesynchronisation::dispose();
        // Called for its effect: the facade is created now, before the bridges are installed and
        // the tests use it.
        databasesynchronisation::get_instance();
        folderscache_store_bridge::install();
        foldertree_registry::install();
        engine = std::make_shared<cachetest::RecordingEngine>();
        cache_engine_service_slot().install(engine);
    }
    ~CachePlatformClient() override
    {
        // The manager goes first, while the slots it may use are still filled; the database facade
        // goes last.
        folders_manager::dispose();
        cache_engine_service_slot().install(nullptr);
        folders_cache_store_slot().install(nullptr);
        foldertreeservice_slot().install(nullptr);
        databasesynchronisation::dispose();
    }

    // Both trees hold the root only, saved and registered.
    void start_task()
    {
        std::unique_ptr<FolderInfoCustom> local(cachetest::folder(id(root), "Ruved", nullptr));
        std::unique_ptr<FolderInfoCustom> remote(cachetest::folder(id(root), "Ruved", nullptr));
        auto* facade = databasesynchronisation::get_instance();
        // The trees are saved before they are handed to the manager, since the move below empties
        // both pointers.
        ASSERT_TRUE(facade->add_folder(local.get(), task, true, true, false));
        ASSERT_TRUE(facade->add_folder(remote.get(), task, false, true, false));
        folders_manager::get_instance()->add_manager(task, base, std::move(local), std::move(remote));
    }

    std::vector<std::string> rows(const std::string& table) const
    {
        // Opens the database file on its own, so the tests see what was really written and not
        // what the facade holds in memory.
        ruvedtest::SqliteFile db(databasesynchronisation::get_instance()->folders_cache_path());
        return db.rows("SELECT id, name, parent_id FROM " + table +
                       " WHERE task_id = " + std::to_string(task) + " ORDER BY name");
    }

    static long long id(std::uint64_t value) { return static_cast<long long>(value); }
    std::string at(const std::string& relative) const { return base + "/" + relative; }

    std::uint64_t root = 0;
    std::string base;
    std::shared_ptr<cachetest::RecordingEngine> engine;
};

TEST_F(CachePlatformClient, FileInAFolderOnlyThePlatformHad)
{
    // The platform has A, but no B inside it, and f.txt lies directly in the root. On disk the
    // file is in A/B, while the trees know the root alone, so the call has to learn of A and
    // create B.
    const std::uint64_t a = platform.tree().add_folder(root, "A", account.id);
    const std::uint64_t f = platform.tree().add_file(root, "f.txt", "hello", account.id);
    std::filesystem::create_directories(at("A/B"));
    ruvedtest::write_file(at("A/B/f.txt"), "hello");
    start_task();
    auto record = std::make_unique<FileInfoCustom>();
    record->id = id(f);
    record->name = "f.txt";
    // The MD5 of "hello", the content that both the disk and the platform hold.
    record->hash = "5d41402abc4b2a76b9719d911017c592";

    folders_manager::get_instance()->add_remote_file_to_lists(task, at("A/B/f.txt"), std::move(record),
                                                              cache_platform_client(*api));

    // Nothing in this test adds B to the platform, so finding it under A shows that the call
    // created it there.
    const std::optional<std::uint64_t> b = platform.tree().child_named(a, "B");
    ASSERT_TRUE(b);
    // The engine hears once, about A, the folder that had been on the platform before; the newly
    // created B causes no call.
    EXPECT_EQ(std::vector<std::string>{"remote:27:6:" + std::to_string(a) + ":" + std::to_string(root) +
                                       ":nocheck"},
              engine->calls());
    for (bool remote : {false, true}) {
        EXPECT_EQ(id(a), folders_manager::get_instance()->get_path_id(task, at("A"), false, true, remote));
        EXPECT_EQ(id(*b), folders_manager::get_instance()->get_path_id(task, at("A/B"), false, true, remote));
        EXPECT_EQ(id(f),
                  folders_manager::get_instance()->get_path_id(task, at("A/B/f.txt"), true, false, remote));
    }
    // The rows come sorted by name, hence A, B, Ruved. The root has no parent, which reads as
    // <NULL>.
    const std::vector<std::string> folders{std::to_string(a) + "|A|" + std::to_string(root),
                                           std::to_string(*b) + "|B|" + std::to_string(a),
                                           std::to_string(root) + "|Ruved|<NULL>"};
    EXPECT_EQ(folders, rows("RemoteFolders"));
    EXPECT_EQ(folders, rows("LocalFolders"));
    // The file is filed under B, following its local path, although the platform had it in the
    // root.
    EXPECT_EQ(std::vector<std::string>{std::to_string(f) + "|f.txt|" + std::to_string(*b)},
              rows("LocalFiles"));
}

TEST_F(CachePlatformClient, PlatformFolderRenameMovesTheFolderOnDisk)
{
    const std::uint64_t a = platform.tree().add_folder(root, "A", account.id);
    std::filesystem::create_directories(at("A"));
    ruvedtest::write_file(at("A/x.txt"), "x");
    start_task();
    // Both lists take in A under its old name first. The rename comes after that, so they are out
    // of date when the move is processed.
    ASSERT_TRUE(folders_manager::get_instance()
                    ->add_folder_to_remote_list(task, id(a), id(root), cache_platform_client(*api))
                    .code == 0);
    ASSERT_TRUE(folders_manager::get_instance()->add_folder_to_local_list(task, id(a), false).code == 0);
    ASSERT_TRUE(platform.tree().rename(a, "Renamed", account.id));

    // Only ids are passed and the parent stays the same, so the new name has to come from the
    // platform through the client.
    EXPECT_EQ(0, folders_manager::get_instance()
                     ->move_remote_folder_in_lists(task, id(a), id(root), false, cache_platform_client(*api))
                     .code);

    EXPECT_EQ("x", ruvedtest::read_file(at("Renamed/x.txt")));
    EXPECT_FALSE(std::filesystem::exists(at("A")));
    EXPECT_EQ(id(a), folders_manager::get_instance()->get_path_id(task, at("Renamed"), false, true, false));
    EXPECT_EQ(id(a), folders_manager::get_instance()->get_path_id(task, at("Renamed"), false, true, true));
    const std::vector<std::string> calls = engine->calls();
    ASSERT_EQ(4u, calls.size());
    // The order counts: the old path first, then the new folder and the file inside it, and the
    // engine's remote call after all of these.
    EXPECT_EQ("counter-:" + at("A"), calls[0]);
    EXPECT_EQ("counter+:" + at("Renamed"), calls[1]);
    EXPECT_EQ("counter+:" + at("Renamed/x.txt"), calls[2]);
    EXPECT_EQ("remote:27:5:" + std::to_string(a) + ":" + std::to_string(root) + ":check", calls[3]);
    // Sorted by name, "Renamed" comes before "Ruved", so the first row is the folder and not the
    // root.
    EXPECT_EQ(std::to_string(a) + "|Renamed|" + std::to_string(root), rows("LocalFolders").front());
}

TEST_F(CachePlatformClient, RemoteFolderDeletedOnThePlatformAndForgotten)
{
    // A exists on the platform and in the remote list, but neither on disk nor in the local list.
    const std::uint64_t a = platform.tree().add_folder(root, "A", account.id);
    start_task();
    ASSERT_EQ(0, folders_manager::get_instance()
                     ->add_folder_to_remote_list(task, id(a), id(root), cache_platform_client(*api))
                     .code);

    EXPECT_EQ(0, folders_manager::get_instance()
                     ->remove_path_from_remote_list(task, at("A"), cache_platform_client(*api), true)
                     .code);

    EXPECT_FALSE(platform.tree().node(a));
    // An id of 0 means that the path is no longer known.
    EXPECT_EQ(0, folders_manager::get_instance()->get_path_id(task, at("A"), false, true, true));
    EXPECT_EQ(std::vector<std::string>{std::to_string(root) + "|Ruved|<NULL>"}, rows("RemoteFolders"));
}

} // namespace

} // namespace RUVED_UNITY_ID
