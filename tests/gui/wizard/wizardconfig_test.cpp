/*
 * Applies the wizard's chosen jobs and checks what is left behind in the configuration, the
 * database, the task manager, on disk and on the desktop. Each test hands jobs to a wizardconfig,
 * calls apply_config and reads the result back through a renewed configuration instance. Success
 * creates folders and tasks and removes the "disconnectmode" property; with no job, or with a
 * folder that cannot be made, no task is stored and the property stays.
 */
#include "gui/wizard/wizardconfig.h"
#include "storage/TaskManager.h"
#include "tests/gui/wizard/wizard_fixture.h"

#include <QUrl>
#include <filesystem>

namespace RUVED_UNITY_ID {

namespace {

class WizardConfig : public wizardtest::WizardFixture
{
protected:
    void SetUp() override
    {
        WizardFixture::SetUp();
        // Signed in, not saved yet: what the connection page leaves.
        configurationmanager::get_instance()->set_main_settings(
            "drive.example.test", 443, true, "42", "alice", "token-a", "refresh-a", false,
            filesystem::get_default_log_file_location(), "/api", userconfig::ProxyConfig(), false, true);
        auto* database = databasesynchronisation::get_instance();
        // The marker the tests look for afterwards: its absence shows that the setup was
        // completed.
        ASSERT_TRUE(database->set_property("disconnectmode", "true"));
    }

    // Builds a two-way task with automatic override; only path, remote id and first direction vary
    // between the tests.
    static wizardconfig::job job(const std::string& path, long long remote,
                                 SyncDirection direction = SyncDirectionNone)
    {
        wizardconfig::job j;
        j.task.local_folder = path;
        j.task.remote_folder_id = remote;
        j.task.override_mode = brinx::override_mode::OverrideAuto;
        j.task.sync_mode = syncmode::TwoWays;
        j.direction = direction;
        return j;
    }
    static std::vector<syncjob> stored_tasks()
    {
        // Without this the tasks could come from the instance that apply_config has just changed,
        // and a missing save would go unnoticed.
        configurationmanager::dispose();
        return configurationmanager::get_instance()->get_config().tasks;
    }
    static bool disconnect_mode_kept()
    {
        std::string value;
        bool found = false;
        databasesynchronisation::get_instance()->get_property("disconnectmode", value, found);
        // Only the presence of the property counts, not its value.
        return found;
    }
    std::string opened_path(std::size_t i) const
    {
        const auto urls = desktop->opened();
        return i < urls.size() ? QUrl(QString::fromStdString(urls[i])).toLocalFile().toStdString() : "<none>";
    }

    wizardconfig config;
};

TEST_F(WizardConfig, NoJobWritesNothingAndSucceeds)
{
    // Even with opening asked for, there is no folder to open when no job was given.
    config.set_open_folder(true);
    EXPECT_TRUE(config.apply_config().ok());
    EXPECT_TRUE(stored_tasks().empty());
    EXPECT_TRUE(disconnect_mode_kept());
    EXPECT_TRUE(desktop->opened().empty());
}

TEST_F(WizardConfig, MissingFolderIsCreatedAndTheTaskKeepsItsDirection)
{
    const std::string local = home.home() + "/Brindlecove/My files";
    // Above 32 bits: the id must come back whole.
    const long long remote = (7LL << 32) + 21;
    config.set_sync_jobs({job(local, remote, SyncDirectionLocal)});
    ASSERT_EQ(config.apply_config().error_key, "");
    EXPECT_TRUE(std::filesystem::is_directory(local));
    const std::vector<syncjob> tasks = stored_tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks.front().local_folder, local);
    // Cut to 32 bits, (7 << 32) + 21 would come back as 21.
    EXPECT_EQ(tasks.front().remote_folder_id, remote);
    EXPECT_EQ(tasks.front().sync_mode, syncmode::TwoWays);
    EXPECT_EQ(tasks.front().override_mode, brinx::override_mode::OverrideAuto);
    std::string direction;
    // Starts as true, so the false expected below must have been written by the call.
    bool synced = true;
    EXPECT_EQ(databasesynchronisation::get_instance()->getTaskStatus(tasks.front().id, direction, synced), 1);
    EXPECT_EQ(direction, "local");
    EXPECT_FALSE(synced);
    EXPECT_EQ(databasesynchronisation::get_instance()->getSyncFolders(tasks.front().id),
              QList<long long>{remote});
    const std::optional<SyncTask> record = TaskManager::getInstance()->getTask(tasks.front().id);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->remoteFolderId, remote);
    EXPECT_EQ(record->reinitDirection, SyncDirectionLocal);
    EXPECT_FALSE(disconnect_mode_kept()) << "the next start asks for no setup";
    EXPECT_TRUE(desktop->opened().empty()) << "the folder opens only when asked";
    // The task manager is a shared instance, so a task left in it could be met by a later test.
    TaskManager::getInstance()->deleteTask(tasks.front().id);
}

TEST_F(WizardConfig, FolderThatCannotBeMadeIsReportedAndNothingIsWritten)
{
    // A file stands where the folder's parent should be.
    ruvedtest::write_file(home.home() + "/blocker", "a file");
    const std::string impossible = home.home() + "/blocker/Sync";
    // The good job comes first on purpose: a failure in the second must still keep the first from
    // being stored.
    config.set_sync_jobs({job(home.home() + "/Fine", 11), job(impossible, 12)});
    config.set_open_folder(true);
    const wizardconfig::outcome result = config.apply_config();
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error_key, "WIZZARD_SAVE_FOLDER_ERROR");
    EXPECT_EQ(result.failed_path, impossible);
    EXPECT_TRUE(stored_tasks().empty());
    EXPECT_TRUE(disconnect_mode_kept());
    EXPECT_TRUE(desktop->opened().empty());
}

TEST_F(WizardConfig, EmptyPathIsSkippedAndOneJobOpensItsOwnFolder)
{
    const std::string local = home.home() + "/Sync";
    // The job without a path is passed over and is no error, so the result holds one task, that of
    // remote folder 31.
    config.set_sync_jobs({job("", 30), job(local, 31)});
    config.set_open_folder(true);
    ASSERT_EQ(config.apply_config().error_key, "");
    const std::vector<syncjob> tasks = stored_tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks.front().remote_folder_id, 31);
    // One task was added: its own folder opens, not the parent of "".
    EXPECT_EQ(opened_path(0), local);
    TaskManager::getInstance()->deleteTask(tasks.front().id);
}

TEST_F(WizardConfig, OpenFolderFollowsTheNumberOfJobs)
{
    const std::string only = home.home() + "/Only";
    config.set_sync_jobs({job(only, 40)});
    config.set_open_folder(true);
    ASSERT_EQ(config.apply_config().error_key, "");
    EXPECT_EQ(opened_path(0), only);

    // A second configuration on the same desktop: its opening is added to the recorded list, hence
    // index 1 below.
    wizardconfig several;
    several.set_sync_jobs({job(home.home() + "/Work/A", 41), job(home.home() + "/Other/B", 42)});
    several.set_open_folder(true);
    ASSERT_EQ(several.apply_config().error_key, "");
    // With several jobs the parent of the first one's folder opens: /Work/A gives /Work, and
    // /Other/B has no say.
    EXPECT_EQ(opened_path(1), home.home() + "/Work");
    // The loop runs over a copy of the list, so deleting tasks does not disturb it.
    for (const syncjob& task : stored_tasks())
        TaskManager::getInstance()->deleteTask(task.id);
}

} // namespace

} // namespace RUVED_UNITY_ID
