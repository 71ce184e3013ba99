// The first synchronisation of a task whose folder already holds folders:
// the folders found on both sides are known to the task's registry by their
// platform ids as soon as the task has started.
#include "MiscClasses/internationalizationmanager.h"
#include "app/startup/startupseams.h"
#include "engine/EventManager.h"
#include "lifecycle/applicationinitialisation.h"
#include "model/folders_manager.h"
#include "tests/app/startup_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace RUVED_UNITY_ID {

using namespace startuptest;

namespace {

class FirstSyncRegistryTest : public StartupTest
{
protected:
    syncjob stored_task()
    {
        for (const syncjob& task : configurationmanager::get_instance()->get_config().tasks)
            if (task.id == task_id)
                return task;
        ADD_FAILURE() << "task not configured";
        return syncjob();
    }

    // The account's root folder inside the task's folder, below the space
    // the client names in its own language.
    std::string root_on_disk()
    {
        internationalizationmanager* words = internationalizationmanager::get_instance();
        return sync_folder + "/" +
               words->get_translation_for_language("TV_GUI_CORPORATE_SPACE", words->get_language()) + "/" +
               platform.tree().node(static_cast<std::uint64_t>(root))->name;
    }
};

TEST_F(FirstSyncRegistryTest, FoldersAlreadyOnDiskAreFoundByTheirPlatformIds)
{
    applicationinitialisation* init = applicationinitialisation::getInstance();
    init->init_singletons();
    install_startup_seams();
    const std::uint64_t shared =
        platform.tree().add_folder(static_cast<std::uint64_t>(root), "Shared", "2002");
    const std::uint64_t deep = platform.tree().add_folder(shared, "Deep", "2002");
    platform.tree().add_file(deep, "a.txt", "from the platform", "2002");
    // The folder chosen for synchronisation when the task was made.
    ASSERT_TRUE(
        databasesynchronisation::get_instance()->addSyncFolders(task_id, {static_cast<long long>(shared)}));
    const std::string on_disk = root_on_disk();
    std::filesystem::create_directories(on_disk + "/Shared/Deep");
    std::filesystem::create_directories(on_disk + "/Mine");

    ASSERT_TRUE(init->start_task(stored_task(), *api, account.id, false)) << log.text();

    folders_manager* const registry = folders_manager::get_instance();
    EXPECT_EQ(registry->get_folder_absolute_path(task_id, root), on_disk);
    EXPECT_EQ(registry->get_folder_absolute_path(task_id, static_cast<long long>(shared)),
              on_disk + "/Shared");
    EXPECT_EQ(registry->get_folder_absolute_path(task_id, static_cast<long long>(deep)),
              on_disk + "/Shared/Deep");
}

// The file downloads a task start queued, by platform id.
std::set<long long> queued_downloads()
{
    std::set<long long> ids;
    for (const remote_ptr& event : EventManager::getInstance()->newSyncRemoteEvents())
        if (event->getEventType() == RemoteEventEntity::AddFile)
            ids.insert(event->getTargetId());
    return ids;
}

// A first synchronisation cut short by the end of the process (a kill): at
// the next start the files already downloaded are known by their platform
// ids where they lie, and only the missing ones are downloaded.
TEST_F(FirstSyncRegistryTest, AFirstSynchronisationCutShortGoesOnWithTheFilesStillMissing)
{
    applicationinitialisation* init = applicationinitialisation::getInstance();
    init->init_singletons();
    install_startup_seams();
    const std::uint64_t docs = platform.tree().add_folder(static_cast<std::uint64_t>(root), "Docs", "2002");
    const std::uint64_t first = platform.tree().add_file(docs, "a.txt", "first file", "2002");
    const std::uint64_t second = platform.tree().add_file(docs, "b.txt", "second file", "2002");
    const std::uint64_t missing = platform.tree().add_file(docs, "c.txt", "never downloaded", "2002");
    auto* db = databasesynchronisation::get_instance();
    ASSERT_TRUE(db->addSyncFolders(task_id, {static_cast<long long>(docs)}));

    // What the killed run left: the task not synchronised yet, the event it
    // started from, its caches, and two of the three files downloaded.
    ASSERT_TRUE(db->addTaskStatus(task_id, "none", false));
    mark_synchronised(task_id);
    const std::string folder = root_on_disk() + "/Docs";
    std::filesystem::create_directories(folder);
    ruvedtest::write_file(folder + "/a.txt", "first file");
    ruvedtest::write_file(folder + "/b.txt", "second file");

    ASSERT_TRUE(init->start_task(stored_task(), *api, account.id, false)) << log.text();

    folders_manager* const registry = folders_manager::get_instance();
    EXPECT_EQ(registry->get_folder_absolute_path(task_id, static_cast<long long>(docs)), folder);
    EXPECT_EQ(registry->get_file_absolute_path(task_id, static_cast<long long>(first), true),
              folder + "/a.txt");
    EXPECT_EQ(registry->get_file_absolute_path(task_id, static_cast<long long>(second), true),
              folder + "/b.txt");
    EXPECT_EQ(queued_downloads(), std::set<long long>{static_cast<long long>(missing)});
}

} // namespace

} // namespace RUVED_UNITY_ID
