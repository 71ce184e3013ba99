// Tasks added and removed in the settings window of the first generation,
// through the whole client: the saving thread stops the removed task and
// starts the added one in the running client.
#include "MiscClasses/internationalizationmanager.h"
#include "app/startup/taskregistration.h"
#include "gui/legacysettings/savesettingsthread.h"
#include "gui/settings/settingservices.h"
#include "storage/TaskManager.h"
#include "storage/configurationmanager.h"
#include "tests/scenarios/scenario_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace RUVED_UNITY_ID {

using namespace scenariotest;

namespace {

// Agrees to each confirmation and keeps the warnings in the order they came, so that a save runs
// to its end without a window and the test can read afterwards what the user would have been told.
// The mutex lets warnings arrive on one thread while the test reads them on another.
class QuietMessages : public settingservices::message_presenter
{
public:
    bool confirm(const QString&) override { return true; }
    void warn(const QString& text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        warnings.push_back(text.toStdString());
    }
    void notify(const QString&, const QString&) override {}
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return warnings;
    }

private:
    std::mutex mutex;
    std::vector<std::string> warnings;
};

class LegacyTasksScenario : public ScenarioTest
{
protected:
    // The default initialiser of messages runs before this body, so the slot gets a live
    // presenter. It is reached through a free function, not through the fixture, hence the reset
    // in the destructor.
    LegacyTasksScenario() { settingservices::message_presenter_slot().install(messages); }
    ~LegacyTasksScenario() override { settingservices::reset(); }

    // Hands the stored configuration back unchanged except for the folders, so that any effect
    // comes from the added or removed tasks. apply() is called directly instead of starting the
    // thread, so its result is known on return.
    bool save(const foldersettings& folders)
    {
        const userconfig config = configurationmanager::get_instance()->get_config();
        bandwidthsettings limits;
        limits.limitUpload = config.limitUpload;
        limits.limitDownload = config.limitDownload;
        SaveSettingsThread thread(config, limits, folders, generalsettings(config), config.proxy, config.lan);
        return thread.apply();
    }

    // Reads the configuration afresh on each call and compares the paths as plain text; 0 stands
    // for no task on that folder.
    int task_of(const std::string& folder)
    {
        for (const syncjob& job : configurationmanager::get_instance()->get_config().tasks)
            if (job.local_folder == folder)
                return job.id;
        return 0;
    }

    std::shared_ptr<QuietMessages> messages = std::make_shared<QuietMessages>();
};

TEST_F(LegacyTasksScenario, AnAddedTaskSyncsItsFolderWhileTheOtherTaskRunsOn)
{
    // A second root of the account, for the new task.
    const std::uint64_t second = platform.tree().add_root(account.id, "Second");
    platform.tree().set_flags(second, 2);
    // Works on a copy: the fixture's own account keeps its list of roots, and the platform knows
    // both roots before the client starts.
    ruvedtest::FakeAccount updated = account;
    updated.roots.push_back(second);
    ASSERT_TRUE(platform.accounts().update(updated));
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    const std::string new_folder = home.root() + "/SecondTask";
    std::filesystem::create_directories(new_folder);
    foldersettings folders;
    taskguiinfos added;
    added.localPath = new_folder;
    added.remoteId = id(second);
    added.remoteName = "/Second";
    added.direction = SyncDirectionLocal;
    folders.newTasks.push_back(added);
    ASSERT_TRUE(save(folders)) << log_tail();
    // The message after << is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(messages->all().empty()) << messages->all().front();

    const int added_id = task_of(new_folder);
    ASSERT_GT(added_id, 0);
    EXPECT_TRUE(task_registered(added_id));
    EXPECT_TRUE(task_registered(task_id));
    const std::string on_disk = new_folder + "/Espace entreprise/Second";
    // The test made only new_folder; the two levels below it must come from the client, which
    // shows that the added task has started before the file is written.
    ASSERT_TRUE(within(
        std::chrono::seconds(60), [&] { return std::filesystem::is_directory(on_disk); },
        "the added task's folder on disk"));
    ruvedtest::write_file(on_disk + "/from-new-task.txt", "uploaded by the added task");
    // Looks under the second root's id, so a file sent to the first task's root would not pass.
    EXPECT_TRUE(within(
        std::chrono::seconds(60),
        [&] { return platform.tree().child_named(second, "from-new-task.txt").has_value(); },
        "the added task's upload"));
    // The task that was there goes on.
    local_file("still-synced.txt", "first task");
    EXPECT_TRUE(within(
        std::chrono::seconds(60), [&] { return on_platform("still-synced.txt", "first task"); },
        "the first task's upload"));
}

TEST_F(LegacyTasksScenario, ARemovedTaskStopsAndLeavesItsFolderAsItWas)
{
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    local_file("kept.txt", "stays on disk");
    // Shows that the task was uploading before its removal; otherwise the missing upload further
    // down would prove nothing.
    ASSERT_TRUE(within(
        std::chrono::seconds(60), [&] { return on_platform("kept.txt", "stays on disk"); },
        "the upload before the removal"));
    ASSERT_TRUE(wait_idle());

    foldersettings folders;
    taskguiinfos removed;
    removed.localPath = task_folder;
    removed.taskId = task_id;
    removed.remoteId = id(account.roots.front());
    folders.deletedTasks.push_back(removed);
    ASSERT_TRUE(save(folders)) << log_tail();

    EXPECT_FALSE(task_registered(task_id));
    EXPECT_EQ(task_of(task_folder), 0);
    EXPECT_EQ(ruvedtest::read_file(local("kept.txt")), "stays on disk");
    // Stopped: a new local file is not sent any more, the platform keeps its copy.
    local_file("after-removal.txt", "local only");
    // An upload that must not happen gives nothing to wait for, so a task still running gets a
    // fixed time to send the file.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_FALSE(
        platform.tree().child_named(static_cast<std::uint64_t>(work), "after-removal.txt").has_value());
    EXPECT_TRUE(on_platform("kept.txt", "stays on disk"));
}

TEST_F(LegacyTasksScenario, AnAddedTaskThatDoesNotStartLeavesNoTrace)
{
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    const std::string new_folder = home.root() + "/Elsewhere";
    std::filesystem::create_directories(new_folder);
    // A platform folder id that does not exist: the start cannot load its tree.
    foldersettings folders;
    taskguiinfos added;
    added.localPath = new_folder;
    added.remoteId = 987654321012LL;
    added.remoteName = "/ghost";
    folders.newTasks.push_back(added);
    // The result is left aside: the test judges the save by the configuration, the running tasks
    // and the last warning.
    save(folders);

    EXPECT_EQ(task_of(new_folder), 0);
    EXPECT_TRUE(task_registered(task_id)) << "the task that was there runs on";
    // The failed task has no id the test could know, so it is searched for by its folder.
    for (const SyncTask& task : TaskManager::getInstance()->getTaskList())
        EXPECT_NE(task.localPath, new_folder);
    const auto warnings = messages->all();
    // Stops the test here on an empty list, as back() below needs at least one warning.
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back(), internationalizationmanager::get_instance()->get_translation_for(
                                   "TV_GUI_SAVE_TASK_ERROR", new_folder));
}

} // namespace

} // namespace RUVED_UNITY_ID
