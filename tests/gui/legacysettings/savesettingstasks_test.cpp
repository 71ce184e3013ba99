// The task check of a save against the fake platform: an added task is
// refused when it overlaps a configured one or when the platform cannot
// tell, and nothing of a refused save is registered.
#include "gui/legacysettings/savesettingsthread.h"
#include "storage/TaskManager.h"
#include "tests/gui/legacysettings/legacy_platform_fixture.h"

#include <QSignalSpy>
#include <filesystem>

namespace RUVED_UNITY_ID {

namespace {

using namespace legacytest;
using ruvedtest::FaultStep;

// Sets up one configured task and three remote folders around it, then saves a further task
// through SaveSettingsThread and looks at what was left behind. Inside lies below the configured
// folder and Elsewhere beside it, so each test can pick an overlapping or a free remote folder by
// id.
class TaskCheck : public LegacyPlatformTest
{
protected:
    TaskCheck()
    {
        configured = static_cast<long long>(add("Configured", root));
        inside = static_cast<long long>(add("Inside", static_cast<std::uint64_t>(configured)));
        elsewhere = static_cast<long long>(add("Elsewhere", root));
        add_task(home.home() + "/Configured", configured);
    }

    // Saves one added task; true when the run validated it.
    bool save_added(const std::string& local, long long remote)
    {
        // Taken afresh for each save, so the thread works with the tasks stored at that moment.
        // The other settings come from the same copy or from defaults, which leaves the added task
        // as the only intended change.
        const userconfig config = configurationmanager::get_instance()->get_config();
        foldersettings folders;
        taskguiinfos task;
        task.localPath = local;
        task.remoteId = remote;
        task.remoteName = "/chosen";
        folders.newTasks.push_back(task);
        SaveSettingsThread thread(config, bandwidthsettings(), folders, generalsettings(config), config.proxy,
                                  config.lan);
        // The spy must be connected before apply runs, and it is read as soon as apply returns, so
        // the signal has to come within that call.
        QSignalSpy validated(&thread, &SaveSettingsThread::validateSettings);
        thread.apply();
        return validated.count() == 1;
    }

    std::string last_warning() const
    {
        const auto all = messages->all();
        return all.empty() ? std::string() : all.back().toStdString();
    }

    static bool registered(const std::string& local)
    {
        for (const SyncTask& task : TaskManager::getInstance()->getTaskList())
            if (task.localPath == local)
                return true;
        return false;
    }

public:
    // Public because the case table forms pointers such as &TaskCheck::elsewhere inside a test
    // class derived from this one, which C++ forbids for protected members named through the base.
    long long configured = 0;
    long long inside = 0;
    long long elsewhere = 0;
};

TEST_F(TaskCheck, OverlapsAndUnclearAnswersRefuseTheTask)
{
    struct Case
    {
        const char* name;
        std::string local;
        // Names the fixture field that holds the folder id; the loop reads it from the running
        // test with this->*c.remote.
        long long TaskCheck::*remote;
        int objectpath_status; // 0: the platform answers itself
        const char* key;
    };
    const std::string base = home.home();
    const Case cases[] = {
        {"local folder inside a task's", base + "/Configured/Sub", &TaskCheck::elsewhere, 0,
         "TV_GUI_LOCAL_TASK_IS_SUBFOLDER"},
        {"remote folder inside a task's", base + "/Other", &TaskCheck::inside, 0,
         "TV_GUI_REMOTE_TASK_IS_SUBFOLDER"},
        {"same remote folder", base + "/Other", &TaskCheck::configured, 0,
         "TV_GUI_REMOTEFOLDER_ALREADY_EXISTS"},
        {"invalid token", base + "/Other", &TaskCheck::elsewhere, 401, "TV_GUI_SAVE_TASK_ERROR"},
        {"no answer", base + "/Other", &TaskCheck::elsewhere, 500, "TV_GUI_SAVE_TASK_ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last two cases use free folders both locally and remotely, so only the failing path
        // request can be the reason for the refusal.
        if (c.objectpath_status != 0)
            platform.script_always("GET", "/api/objectpath", FaultStep::answer(c.objectpath_status));
        EXPECT_FALSE(save_added(c.local, this->*c.remote));
        // The scripted answer holds for every such request, so it must be removed before the next
        // case.
        platform.clear_faults();
        const QString expected = tr(c.key);
        // The message has its placeholder filled in while the expected text still contains it, so
        // only the part before the first percent sign is compared. A text without one is compared
        // whole, since left(-1) returns the full string.
        EXPECT_EQ(QString::fromStdString(last_warning()).left(expected.indexOf(QLatin1Char('%'))),
                  expected.left(expected.indexOf(QLatin1Char('%'))));
        EXPECT_TRUE(control->started.empty());
        // Makes the next get_instance load the stored configuration again, so the count of 1, the
        // fixture's own task, describes what was saved.
        configurationmanager::dispose();
        EXPECT_EQ(configurationmanager::get_instance()->get_config().tasks.size(), 1u);
        EXPECT_FALSE(registered(c.local));
    }
}

TEST_F(TaskCheck, AFolderBesideTheTasksIsAddedWithA64BitId)
{
    ASSERT_TRUE(save_added(home.home() + "/Other", elsewhere)) << last_warning();
    ASSERT_EQ(control->started.size(), 1u);
    // The id is given out during the save, so the recorded start is where the test learns it.
    const int id = control->started[0].id;
    EXPECT_EQ(databasesynchronisation::get_instance()->getSyncFolders(id), QList<long long>{elsewhere});
    ASSERT_TRUE(TaskManager::getInstance()->getTask(id).has_value());
    EXPECT_EQ(TaskManager::getInstance()->getTask(id)->remoteFolderId, elsewhere);
}

// The start is attempted and refused, so the task already has an id when it has to be taken back.
// The checks go through each place that could still know it: configuration, registry, status and
// sync folders.
TEST_F(TaskCheck, ATaskThatDoesNotStartLeavesNoRegistryEntryStatusRowOrConfiguration)
{
    control->start_answer = false;
    save_added(home.home() + "/Other", elsewhere);
    configurationmanager::dispose();
    EXPECT_EQ(configurationmanager::get_instance()->get_config().tasks.size(), 1u);
    EXPECT_FALSE(registered(home.home() + "/Other"));
    ASSERT_EQ(control->started.size(), 1u);
    const int id = control->started[0].id;
    std::string direction;
    bool synced = false;
    EXPECT_NE(databasesynchronisation::get_instance()->getTaskStatus(id, direction, synced), 1);
    EXPECT_TRUE(databasesynchronisation::get_instance()->getSyncFolders(id).isEmpty());
    // Compares the full text here, with the task's local path filled in.
    EXPECT_EQ(last_warning(),
              legacytext::format("TV_GUI_SAVE_TASK_ERROR", {QString::fromStdString(home.home() + "/Other")})
                  .toStdString());
}

} // namespace

} // namespace RUVED_UNITY_ID
