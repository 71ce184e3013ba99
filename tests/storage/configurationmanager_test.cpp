/*
 * Exercises the configuration manager against a real database in a temporary home, with recording
 * doubles in place of the overlay helper, the task services and the platform services. Most cases
 * first store a record through the database facade and then create the manager, which loads it.
 * They change tasks or settings, and look at the in-memory record, the doubles' call lists, or a
 * second manager created after dispose(). That last step is what tells stored values from values
 * merely held in memory. A final case checks where the restart script is looked for.
 */
#include "platform/recording_services.h"
#include "platform/services.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "storage/dblog.h"
#include "storage/overlayservice.h"
#include "storage/taskfolderservices.h"
#include "tests/support/temp_env.h"

#include "model/FolderInfoCustom.h"
#include "tests/support/folder_tree_builders.h"
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using ruvedtest::root_with_child;

namespace {

// Records the folders the configuration manager asks the overlay helper to forget.
class RecordingOverlay : public overlayservice
{
public:
    void remove_folder(std::string const& folder) override
    {
        // The same mutex guards received(), so a removal may arrive from another thread while a
        // test reads the list.
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back("remove_" + folder);
    }
    std::vector<std::string> received()
    {
        // Returns a copy, so the caller can compare it after the lock is released.
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> received_;
};

// Keeps the calls in arrival order as short texts such as "clean:/path", "load" and "unload", so
// one vector comparison checks both what was called and in which order.
class RecordingTaskServices : public taskfolderservices
{
public:
    void clean_folders_rights(std::string const& folder) override
    {
        // Recorded before the throw, so a refused clean-up still shows up in the list.
        calls.push_back("clean:" + folder);
        if (throw_on_clean)
            throw rights_change_exception("refused");
    }
    bool load_helper() override
    {
        calls.push_back("load");
        return true;
    }
    bool unload_helper() override
    {
        calls.push_back("unload");
        return true;
    }
    bool throw_on_clean = false;
    std::vector<std::string> calls;
};

class ConfigurationManagerTest : public ::testing::Test
{
protected:
    // The doubles have to be in place before a case first asks for the manager. The fixture keeps
    // its own shared pointers, which lets a case change or inspect a double after it was
    // installed.
    void SetUp() override
    {
        icons = std::make_shared<platform::recording_folder_icon>();
        sidebar = std::make_shared<platform::memory_sidebar>();
        sysinfo = std::make_shared<platform::fixed_system_info>();
        // A recent system by default, on which task removals reach the overlay; one case lowers it
        // to 10.9.5 to see them withheld.
        sysinfo->os = {14, 2, 0};
        platform::services().set_folder_icon(icons);
        platform::services().set_sidebar(sidebar);
        platform::services().set_system_info(sysinfo);
        services = std::make_shared<RecordingTaskServices>();
        taskfolderservices_slot().install(services);
        overlay = std::make_shared<RecordingOverlay>();
        overlayservice_slot().install(overlay);
    }
    void TearDown() override
    {
        // The singletons go first, while the doubles are still installed. The slots and platform
        // services are process-wide, so they are emptied afterwards to keep these doubles out of
        // the next case.
        configurationmanager::dispose();
        databasesynchronisation::dispose();
        taskfolderservices_slot().install(nullptr);
        overlayservice_slot().install(nullptr);
        platform::services().reset();
    }

    // A stored configuration with one task, as the setup flow leaves it.
    int seed_first_task()
    {
        // Writes through the facade and not through the manager, so it has to run before the
        // manager is first created for the record to be loaded at start.
        auto* facade = databasesynchronisation::get_instance();
        userconfig cfg;
        cfg.apiHost = "drive.example.test";
        cfg.username = "alice";
        cfg.accountid = "acc-1";
        EXPECT_TRUE(facade->set_config(&cfg));
        syncjob job;
        job.local_folder = home.home() + "/Sync";
        job.remote_folder_id = 100;
        const int id = facade->addTask(job);
        // A positive id is the sign that the task was stored.
        EXPECT_GT(id, 0);
        return id;
    }

    // Declared first and therefore destroyed last, after the doubles below it.
    ruvedtest::FakeHome home;
    std::shared_ptr<RecordingOverlay> overlay;
    std::shared_ptr<platform::recording_folder_icon> icons;
    std::shared_ptr<platform::memory_sidebar> sidebar;
    std::shared_ptr<platform::fixed_system_info> sysinfo;
    std::shared_ptr<RecordingTaskServices> services;
};

// With an empty home there is no stored record, so the manager serves a default one: no host, no
// tasks and port 443.
TEST_F(ConfigurationManagerTest, StartsWithTheDefaultRecordWhenNothingIsStored)
{
    auto* cm = configurationmanager::get_instance();
    EXPECT_TRUE(cm->is_default_configuration());
    const userconfig c = cm->get_config();
    EXPECT_TRUE(c.apiHost.empty());
    EXPECT_TRUE(c.tasks.empty());
    EXPECT_EQ(c.port, 443u);
}

TEST_F(ConfigurationManagerTest, AddTaskStoresItAndDecoratesItsFolder)
{
    const int first = seed_first_task();
    auto* cm = configurationmanager::get_instance();
    ASSERT_FALSE(cm->is_default_configuration());
    ASSERT_EQ(cm->get_config().tasks.size(), 1u);

    const std::string folder = home.home() + "/Second";
    std::filesystem::create_directories(folder);
    // The returned id is compared with the seeded one, and the new task is expected second in the
    // list, after the seeded task.
    const int id = cm->add_task(folder, 200, syncmode::TwoWays, brinx::override_mode::NoOverride);
    EXPECT_GT(id, first);
    const userconfig c = cm->get_config();
    ASSERT_EQ(c.tasks.size(), 2u);
    EXPECT_EQ(c.tasks[1].local_folder, folder);
    EXPECT_EQ(c.tasks[1].id, id);

    // Stored: a fresh manager reads it back.
    configurationmanager::dispose();
    // The count of 2 comes from the database here, because the manager that held the list in
    // memory is gone.
    EXPECT_EQ(configurationmanager::get_instance()->get_config().tasks.size(), 2u);

    // The folder icon needs the program's resource folder, absent next to a
    // test program; the sidebar entry is made in any case.
    const auto entries = sidebar->entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), folder), entries.end());
}

// The seeded task already uses remote folder 100. Finding the new id by remote folder could return
// the older task, so this case pins the id to the row just added.
TEST_F(ConfigurationManagerTest, AddTaskWithSameRemoteFolderReturnsTheNewTasksId)
{
    const int first = seed_first_task();
    auto* cm = configurationmanager::get_instance();
    const std::string folder = home.home() + "/Other";
    const int id = cm->add_task(folder, 100, syncmode::TwoWays, brinx::override_mode::NoOverride);
    EXPECT_NE(id, first);
    const userconfig c = cm->get_config();
    // The local folder tells the two tasks apart, as their remote folder is the same.
    const auto added = std::find_if(c.tasks.begin(), c.tasks.end(),
                                    [&](const syncjob& task) { return task.local_folder == folder; });
    ASSERT_NE(added, c.tasks.end());
    EXPECT_EQ(added->id, id);
}

// Follows one removal through its effects: the overlay message, the rights clean-up, the folder
// cache, the stored configuration and the folder icon.
TEST_F(ConfigurationManagerTest, DeleteTaskTellsTheOverlayAndClearsItsCaches)
{
    const int id = seed_first_task();
    auto* facade = databasesynchronisation::get_instance();
    const std::string folder = home.home() + "/Sync";
    ASSERT_TRUE(facade->add_sync_dir(folder));
    // Caches folder 77 under the task, so that the lookup goes from the task's id before the
    // removal to 0 after it.
    auto cached = root_with_child(77, "x");
    ASSERT_TRUE(facade->add_folder(cached.get(), id, true, true, false));
    ASSERT_EQ(facade->getTaskIdFromFolderId(77), id);

    auto* cm = configurationmanager::get_instance();
    services->throw_on_clean = true; // a failed rights clean-up does not stop the removal
    EXPECT_TRUE(cm->delete_task(id));

    EXPECT_EQ(overlay->received(), std::vector<std::string>{"remove_" + folder});
    EXPECT_EQ(services->calls, std::vector<std::string>{"clean:" + folder});
    // 0 is the answer for a folder that belongs to no task.
    EXPECT_EQ(facade->getTaskIdFromFolderId(77), 0);
    // The last task is gone: the stored configuration no longer loads.
    EXPECT_TRUE(cm->is_default_configuration());
    EXPECT_TRUE(cm->get_config().tasks.empty());
    bool iconCleared = false;
    // An empty icon recorded for the folder counts as clearing it. The whole call list is scanned,
    // so other icon calls before or after do not matter.
    for (const auto& call : icons->calls())
        iconCleared = iconCleared || (call.folder == folder && call.icon.empty());
    EXPECT_TRUE(iconCleared);
}

TEST_F(ConfigurationManagerTest, DeleteUnknownTaskIsFalseAndOldSystemsSendNothing)
{
    seed_first_task();
    // Changes the installed double itself, since the fixture shares it with the platform services,
    // and does so before the manager is created.
    sysinfo->os = {10, 9, 5};
    auto* cm = configurationmanager::get_instance();
    // An unknown id leaves the list alone: the seeded task is still there for the removal that
    // follows.
    EXPECT_FALSE(cm->delete_task(999));
    EXPECT_EQ(cm->get_config().tasks.size(), 1u);
    EXPECT_TRUE(cm->delete_task(cm->get_config().tasks[0].id));
    // The second removal succeeded, so the empty list is due to the old system and not to a failed
    // delete.
    EXPECT_TRUE(overlay->received().empty());
}

TEST_F(ConfigurationManagerTest, ResetEndsWithTheDefaultRecord)
{
    seed_first_task();
    auto* cm = configurationmanager::get_instance();
    cm->add_task(home.home() + "/Second", 200, syncmode::TwoWays, brinx::override_mode::NoOverride);
    ASSERT_EQ(cm->get_config().tasks.size(), 2u);
    cm->reset_config();
    const userconfig c = cm->get_config();
    // A freshly built record gives the expected defaults, so this case need not repeat their
    // values.
    const userconfig d;
    EXPECT_TRUE(cm->is_default_configuration());
    EXPECT_TRUE(c.tasks.empty());
    EXPECT_EQ(c.apiHost, d.apiHost);
    EXPECT_EQ(c.username, d.username);
    // One removal message for each of the two tasks that existed before the reset.
    EXPECT_EQ(overlay->received().size(), 2u);
}

// Sets values through the setters, saves once, then reloads with a new manager. A field that the
// save or the load left out would come back with a different value, provided the value set here
// differs from the default.
TEST_F(ConfigurationManagerTest, SettersThenSaveWriteAndReadBackTheWholeRecord)
{
    seed_first_task();
    auto* cm = configurationmanager::get_instance();
    userconfig::ProxyConfig proxy;
    proxy.useproxy = true;
    proxy.proxyhost = "proxy.local";
    proxy.proxyport = 3128;
    proxy.proxyuser = "bob";
    proxy.proxypass = "s3cret";
    cm->set_main_settings("other.example.test", 8443, true, "acc-2", "bob", "tokA", "tokR", false,
                          "/tmp/l.txt", "unused", proxy, true, false);
    cm->change_speed_limits(true, 12.5, true, 40);
    cm->set_launch_at_startup(false);
    cm->set_transfers_notifications(false);
    cm->set_locks_notifications(false);
    cm->set_accept_reports(false);
    cm->set_bc_trash(false);
    cm->set_os_trash(true);
    cm->set_auto_lock(false);
    userconfig::LanConfig lan;
    lan.lansyncport = 31000;
    lan.usemulticast = false;
    cm->set_lan_sync(lan);
    cm->set_helper(false, false);
    EXPECT_TRUE(services->calls.empty()); // no apply: the helper is left alone
    ASSERT_TRUE(cm->save_config_file());

    // Without this the checks below would read the record still in memory and pass even if nothing
    // had been written.
    configurationmanager::dispose();
    const userconfig c = configurationmanager::get_instance()->get_config();
    EXPECT_EQ(c.apiHost, "other.example.test");
    EXPECT_EQ(c.port, 8443u);
    EXPECT_EQ(c.accountid, "acc-2");
    EXPECT_EQ(c.username, "bob");
    EXPECT_EQ(c.access_token, "tokA");
    EXPECT_EQ(c.refresh_token, "tokR");
    EXPECT_FALSE(c.logToConsole);
    EXPECT_TRUE(c.isConfigLocked);
    EXPECT_FALSE(c.rightsenabled);
    EXPECT_TRUE(c.proxy.useproxy);
    EXPECT_EQ(c.proxy.proxyhost, "proxy.local");
    EXPECT_EQ(c.proxy.proxyport, 3128u);
    EXPECT_EQ(c.proxy.proxypass, "s3cret");
    EXPECT_TRUE(c.limitUpload);
    EXPECT_DOUBLE_EQ(c.maxUpload, 12.5);
    // The limits are compared as doubles; 12.5 also shows that the fraction survives storage.
    EXPECT_DOUBLE_EQ(c.maxDownload, 40);
    EXPECT_FALSE(c.startupLaunch);
    EXPECT_FALSE(c.transfersNotifications);
    EXPECT_FALSE(c.locksNotifications);
    EXPECT_FALSE(c.acceptReports);
    EXPECT_FALSE(c.bcTrash);
    EXPECT_TRUE(c.osTrash);
    EXPECT_FALSE(c.autoLock);
    EXPECT_EQ(c.lan.lansyncport, 31000u);
    EXPECT_FALSE(c.lan.usemulticast);
    EXPECT_FALSE(c.helper);
    // Saving the settings must not lose or duplicate the seeded task.
    EXPECT_EQ(c.tasks.size(), 1u);
}

// The second argument asks for the change to be applied. Starting from on, the calls on, off, on
// give nothing, "unload", "load": a value equal to the current one causes no helper call.
TEST_F(ConfigurationManagerTest, HelperSwitchLoadsOnlyOnAppliedChange)
{
    seed_first_task();
    auto* cm = configurationmanager::get_instance();
    cm->set_helper(true, true); // already on: nothing
    cm->set_helper(false, true);
    cm->set_helper(true, true);
    EXPECT_EQ(services->calls, (std::vector<std::string>{"unload", "load"}));
}

TEST_F(ConfigurationManagerTest, LoadDiscardsUnsavedSettings)
{
    seed_first_task();
    auto* cm = configurationmanager::get_instance();
    // Changes the record in memory only; with no save in between, loading again brings back the
    // stored "alice".
    cm->setUsername("changed");
    cm->load_config_file();
    EXPECT_EQ(cm->get_config().username, "alice");
}

// Event 7 is the first unhandled one, so the resume point is 6, the last handled event before it.
// The list returned beside it holds what comes after, 7 and 8 with their status. Row 5 lies below
// the resume point and is removed, which leaves 6, 7 and 8, hence the size of 3.
TEST_F(ConfigurationManagerTest, ResumePointTrimsHandledRowsBelowIt)
{
    auto* facade = databasesynchronisation::get_instance();
    const std::pair<long long, bool> rows[] = {{5, true}, {6, true}, {7, false}, {8, true}};
    for (const auto& row : rows) {
        RemoteEventEntity e(RemoteEventEntity::Platform);
        e.setEventId(row.first);
        e.setTaskId(4);
        e.setStatus(row.second);
        ASSERT_TRUE(facade->addEvent(e, true));
    }
    auto* cm = configurationmanager::get_instance();
    const auto resume = cm->get_last_events_numbers(4);
    ASSERT_TRUE(resume);
    EXPECT_EQ(resume->first, 6u);
    EXPECT_EQ(resume->second, (eventnumberlist{{7, false}, {8, true}}));
    EXPECT_EQ(cm->getLastEventsNumbers(4).size(), 3);
    EXPECT_TRUE(cm->delete_events_numbers(4));
    EXPECT_TRUE(cm->getLastEventsNumbers(4).isEmpty());
}

TEST(RestartScript, IsFoundNextToTheRunningProgram)
{
    char buf[4096];
    // readlink does not end the text with a zero, so one byte of the buffer is kept back and the
    // terminator is written at the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    ASSERT_GT(n, 0);
    buf[n] = 0;
    std::string exe(buf);
    // Cuts at the last slash: a program at /a/b/test gives /a/b/reboot.sh.
    EXPECT_EQ(userconfigmaintenance::restart_script_path(), exe.substr(0, exe.rfind('/')) + "/reboot.sh");
}

} // namespace

} // namespace RUVED_UNITY_ID
