// The start of one task against the fake platform: cache check, resume from
// the stored event numbers, the deletion guard, and the task stop.
#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/containerkeys.h"
#include "MiscClasses/genericcontainer.h"
#include "MiscClasses/msgdispatch.h"
#include "app/startup/startupseams.h"
#include "app/startup/taskflags.h"
#include "app/startup/taskregistration.h"
#include "engine/command_seams.h"
#include "ipc/localhelpers.h"
#include "lifecycle/applicationinitialisation.h"
#include "model/FolderInfoCustom.h"
#include "model/folders_manager.h"
#include "model/safe_folder_protector.h"
#include "platform/recording_services.h"
#include "platform/services.h"
#include "presync/pollermanager.h"
#include "storage/TaskManager.h"
#include "tests/app/startup_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/folder_tree_builders.h"
#include "tests/support/loopback_listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>

namespace RUVED_UNITY_ID {

using namespace startuptest;

namespace {

class TaskStartTest : public StartupTest
{
protected:
    // The services a task start uses, without the initialisation itself.
    void prepare()
    {
        applicationinitialisation::getInstance()->init_singletons();
        install_startup_seams();
    }

    syncjob stored_task(syncmode::syncmode mode = syncmode::TwoWays)
    {
        for (const syncjob& task : configurationmanager::get_instance()->get_config().tasks)
            if (task.id == task_id) {
                syncjob copy = task;
                copy.sync_mode = mode;
                return copy;
            }
        ADD_FAILURE() << "task not configured";
        return syncjob();
    }

    void store_cache(bool local)
    {
        FolderInfoCustom tree;
        tree.id = -1; // a task's root
        ASSERT_TRUE(databasesynchronisation::get_instance()->add_folder(&tree, task_id, local, true, false));
    }

    void store_row(long long event_id, bool handled)
    {
        RemoteEventEntity row(RemoteEventEntity::Generated);
        row.setEventId(event_id);
        row.setTaskId(task_id);
        row.setStatus(handled);
        ASSERT_TRUE(databasesynchronisation::get_instance()->addEvent(row, true));
    }

    // Event id -> handled, as stored for the task.
    std::map<long long, bool> rows()
    {
        std::map<long long, bool> out;
        for (const RemoteEventEntity& row : databasesynchronisation::get_instance()->getEventsInTask(task_id))
            out[row.getEventId()] = row.getStatus();
        return out;
    }

    bool synchronised_row(std::string* priority = nullptr)
    {
        std::string text;
        bool synced = false;
        EXPECT_EQ(databasesynchronisation::get_instance()->getTaskStatus(task_id, text, synced), 1);
        if (priority != nullptr)
            *priority = text;
        return synced;
    }

    bool cache_stored(bool local)
    {
        std::unique_ptr<FolderInfoCustom> tree(
            databasesynchronisation::get_instance()->get_folder(-1, task_id, local));
        return tree != nullptr;
    }
};

// ---- The cache check ----

struct CacheCase
{
    std::string name;
    syncmode::syncmode mode;
    bool local_tree;
    bool remote_tree;
    bool handled_event;
    bool comparable;   // the check's answer
    bool stays_synced; // the tasksync row after the check
    bool caches_kept;  // both cache trees still stored
    bool event_kept;   // the handled row still stored
};

class TaskCacheCheckTest : public TaskStartTest, public ::testing::WithParamInterface<CacheCase>
{
};

// The automatic reports the check asks for.
class AutomaticReports : public command_seams::support_report
{
public:
    bool send_bug_report(bool, const std::string&, const std::string&) override { return false; }
    void notify_automatic_report_sent(bool) override {}
    void automatic_report(const std::string& reason, const std::string& details) override
    {
        reasons.push_back(reason);
        texts.push_back(details);
    }
    std::vector<std::string> reasons;
    std::vector<std::string> texts;
};

TEST_P(TaskCacheCheckTest, CachesAndEventNumbersDecideWhetherTheTaskResumes)
{
    const CacheCase& c = GetParam();
    prepare();
    auto* db = databasesynchronisation::get_instance();
    ASSERT_TRUE(db->addTaskStatus(task_id, "remote", true));
    if (c.local_tree)
        store_cache(true);
    if (c.remote_tree)
        store_cache(false);
    if (c.handled_event)
        store_row(7, true);

    applicationinitialisation* init = applicationinitialisation::getInstance();
    const syncjob task = stored_task(c.mode);
    applicationinitialisation::event_record record;
    ASSERT_TRUE(init->getEventId_old(task, record));
    FolderInfoCustom* local = db->get_folder(-1, task_id, true);
    FolderInfoCustom* remote = db->get_folder(-1, task_id, false);
    const auto reports = std::make_shared<AutomaticReports>();
    command_seams::support_report_slot().install(reports);
    EXPECT_EQ(init->initializeCache(task, record, local, remote), c.comparable);
    command_seams::support_report_slot().install(nullptr);
    // A corrupt cache asks for an automatic report with the logged text.
    static const std::set<std::string> corrupt{"OnlyLocalTree", "OnlyRemoteTree", "NoTreeButHandledEvent"};
    EXPECT_EQ(reports->reasons, corrupt.count(c.name) != 0
                                    ? std::vector<std::string>{"startup_corrupted_cache"}
                                    : std::vector<std::string>{});
    for (const std::string& text : reports->texts)
        EXPECT_NE(text.find(sync_folder), std::string::npos) << text;
    const bool pointers_kept = local != nullptr || remote != nullptr;
    delete local;
    delete remote;

    EXPECT_EQ(synchronised_row(), c.stays_synced);
    EXPECT_EQ(cache_stored(true) && cache_stored(false), c.caches_kept);
    EXPECT_EQ(pointers_kept, c.caches_kept);
    EXPECT_EQ(rows().count(7) == 1, c.event_kept);
    if (!c.event_kept) {
        EXPECT_EQ(record.first, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TaskCacheCheckTest,
    ::testing::Values(
        CacheCase{"BothTreesAndEvent", syncmode::TwoWays, true, true, true, true, true, true, true},
        CacheCase{"OnlyLocalTree", syncmode::TwoWays, true, false, true, false, false, false, false},
        CacheCase{"OnlyRemoteTree", syncmode::TwoWays, false, true, true, false, false, false, false},
        CacheCase{"NoTreeButHandledEvent", syncmode::TwoWays, false, false, true, true, false, false, false},
        CacheCase{"BothTreesNoEvent", syncmode::TwoWays, true, true, false, false, false, false, false},
        CacheCase{"NeitherTreeNorEvent", syncmode::TwoWays, false, false, false, true, true, false, false},
        CacheCase{"UploadOnlyLosesItsEventNumbers", syncmode::OneWayFromClient, true, true, true, false,
                  false, false, false},
        CacheCase{"DownloadOnlyIsResetAndMarked", syncmode::OneWayFromServer, true, true, true, false, false,
                  false, false}),
    ruvedtest::CaseName());

TEST_F(TaskStartTest, ADownloadOnlyTaskStartsTwiceInARow)
{
    prepare();
    applicationinitialisation* init = applicationinitialisation::getInstance();
    const syncjob task = stored_task(syncmode::OneWayFromServer);
    ASSERT_TRUE(init->start_task(task, *api, account.id, false));
    // The engine marks the task synchronised once its first events are done.
    ASSERT_TRUE(databasesynchronisation::get_instance()->updateTaskStatus(task_id, true));
    init->stop_task_synchronization(task_id, sync_folder, false);
    EXPECT_TRUE(init->start_task(task, *api, account.id, false)) << log.text();
    // Started again through a first synchronisation, from a recorded event.
    EXPECT_FALSE(rows().empty());
}

// Platform folder ids are 64-bit: one past 2^32 must not name another folder.
TEST_F(TaskStartTest, TheRegistryKeepsTheWholeRemoteFolderId)
{
    ASSERT_TRUE(databasesynchronisation::get_instance()->addTaskStatus(task_id, "none", false));
    syncjob task = stored_task();
    task.remote_folder_id = (1LL << 32) + 7;
    ASSERT_TRUE(register_task(task, 0));
    const std::optional<SyncTask> registered = TaskManager::getInstance()->getTask(task_id);
    ASSERT_TRUE(registered.has_value());
    EXPECT_EQ(registered->remoteFolderId, (1LL << 32) + 7);
}

TEST_F(TaskStartTest, ANewTaskGetsItsFirstSynchronisationFromThePlatformsCurrentEvent)
{
    prepare();
    const long long current =
        static_cast<long long>(platform.events().append("create", "folder", root, root, account.id));
    EventManager::getInstance()->canStartNewSyncTask(true);
    ASSERT_TRUE(applicationinitialisation::getInstance()->start_task(stored_task(), *api, account.id, false));
    // The engine no longer lets another new task start meanwhile.
    EXPECT_FALSE(EventManager::getInstance()->getCanStartNewSyncTask());
    // A new tasksync row, named after the task's direction.
    std::string priority;
    synchronised_row(&priority);
    EXPECT_EQ(priority, "none");
    EXPECT_TRUE(cache_stored(true));
    EXPECT_TRUE(cache_stored(false));
    const RemoteEventEntity start =
        databasesynchronisation::get_instance()->getEventFromIdAndTask(current, task_id);
    EXPECT_TRUE(start.getStatus());
    EXPECT_EQ(start.getEventType(), RemoteEventEntity::None);
    EXPECT_NE(
        stopped_log().find("[APP] Demarrage de la premiere synchronisation taid=" + std::to_string(task_id)),
        std::string::npos);
}

TEST_F(TaskStartTest, AFolderReplacedByALinkIsNotStarted)
{
    prepare();
    const std::string elsewhere = home.root() + "/Elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::remove_all(sync_folder);
    std::filesystem::create_directory_symlink(elsewhere, sync_folder);
    EXPECT_FALSE(
        applicationinitialisation::getInstance()->start_task(stored_task(), *api, account.id, false));
    EXPECT_EQ(LocalEventListener::getInstance()->watcher(task_id), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    EXPECT_NE(stopped_log().find("tache non demarree taid=" + std::to_string(task_id)), std::string::npos);
}

// ---- The resume on the platform's event stream ----

struct ResumeCase
{
    std::string name;
    // Rows stored before the start: (event id, handled); ids above 1000 are
    // offsets past the platform's newest event.
    std::vector<std::pair<long long, bool>> stored;
    long long start;                 // the starting id logged
    std::map<long long, bool> after; // rows after the start
    bool repaired = false;           // an incoherent row was written back
};

class TaskResumeTest : public TaskStartTest, public ::testing::WithParamInterface<ResumeCase>
{
};

TEST_P(TaskResumeTest, StoredEventRowsAreRepairedAndTheFetchStartsWhereTheyLeftOff)
{
    const ResumeCase& c = GetParam();
    // Events 1 (the fixture's) to 4 on the platform.
    for (int i = 0; i < 3; ++i)
        platform.events().append("create", "folder", root, root, account.id);
    prepare();
    for (const auto& [id, handled] : c.stored)
        store_row(id, handled);
    applicationinitialisation* init = applicationinitialisation::getInstance();
    const syncjob task = stored_task();
    ASSERT_TRUE(
        init->startSync(task_id, *api, nullptr, task, nullptr, nullptr, nullptr, false, account.id, false));
    EXPECT_EQ(rows(), c.after);
    for (const RemoteEventEntity& row : databasesynchronisation::get_instance()->getEventsInTask(task_id))
        EXPECT_TRUE(row.getStatus() == c.after.at(row.getEventId())) << row.getEventId();
    EXPECT_EQ(stopped_log().find("[DBG] Event incoherent trouve evid=") != std::string::npos, c.repaired);
    EXPECT_NE(stopped_log().find("[NEvt] Generation des evenements depuis evid=" + std::to_string(c.start) +
                                 " taid=" + std::to_string(task_id)),
              std::string::npos);
    EXPECT_EQ(EventManager::getInstance()->getEventManagerStatus(), EventManager::Presync);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TaskResumeTest,
    ::testing::Values(
        // All handled: from the highest; the newest id was fetched, no row.
        ResumeCase{"AllHandledStartsAtTheHighest", {{1, true}, {2, true}}, 2, {{1, true}, {2, true}}},
        // A pending row beside a handled one of the same event is repaired
        // before the start is chosen.
        ResumeCase{
            "IncoherentRowIsRepaired", {{1, true}, {3, true}, {3, false}}, 3, {{1, true}, {3, true}}, true},
        // The first pending row in table order is the start.
        ResumeCase{"FirstPendingRowIsTheStart", {{1, true}, {3, false}}, 3, {{1, true}, {3, false}}},
        // A pending row the platform no longer returns is marked handled.
        ResumeCase{"VanishedPendingRowIsMarkedHandled",
                   {{1, true}, {90, false}},
                   90,
                   {{1, true}, {90, true}, {4, true}}},
        // The newest id is the start itself: no extra row.
        ResumeCase{"NewestIdAsStartAddsNoRow", {{4, true}}, 4, {{4, true}}}),
    ruvedtest::CaseName());

// The database check a resume queues is for the task that resumed, not the first one.
TEST_F(TaskStartTest, TheDatabaseCheckOfAResumeIsForTheResumedTask)
{
    const std::string other = home.root() + "/Other";
    std::filesystem::create_directories(other);
    syncjob second;
    second.local_folder = other;
    second.remote_folder_id = root;
    task_id = databasesynchronisation::get_instance()->addTask(second);
    ASSERT_GT(task_id, 1);
    configurationmanager::dispose();
    prepare();
    store_row(1, true);
    ASSERT_TRUE(applicationinitialisation::getInstance()->startSync(
        task_id, *api, nullptr, stored_task(), nullptr, nullptr, nullptr, false, account.id, false));
    std::vector<int> checked;
    for (const auto& event : EventManager::getInstance()->remoteEvents())
        if (event->getEventType() == RemoteEventEntity::DatabaseCheck)
            checked.push_back(event->getTaskId());
    EXPECT_EQ(checked, std::vector<int>{task_id});
}

TEST_F(TaskStartTest, NoStoredRowFailsTheResume)
{
    prepare();
    EXPECT_FALSE(applicationinitialisation::getInstance()->startSync(
        task_id, *api, nullptr, stored_task(), nullptr, nullptr, nullptr, false, account.id, false));
}

// ---- The deletion guard ----

struct GuardCase
{
    std::string name;
    int deleted_files;
    bool trips;
};

class TaskGuardTest : public TaskStartTest, public ::testing::WithParamInterface<GuardCase>
{
};

TEST_P(TaskGuardTest, TooManyLocalDeletionsReinitialiseTheTaskInsteadOfDeleting)
{
    const GuardCase& c = GetParam();
    prepare();
    auto launcher = std::make_shared<platform::recording_launcher>();
    platform::services().set_launcher(launcher);
    auto* db = databasesynchronisation::get_instance();
    ASSERT_TRUE(db->addTaskStatus(task_id, "remote", true));
    store_row(1, true);
    ASSERT_TRUE(register_task(stored_task(), 0));
    taskflags::set_full_sync(true, task_id);
    ASSERT_TRUE(taskflags::synced_once(task_id));

    // The cache knows files that are gone from the disk.
    FolderInfoCustom cached;
    cached.id = -1;
    for (int i = 0; i < c.deleted_files; ++i)
        ruvedtest::add_file(&cached, "f" + std::to_string(i) + ".txt", 100000 + i, "h", 1);
    FolderInfoCustom disk;
    disk.id = -1;
    const std::size_t before = EventManager::getInstance()->localEvents().size();

    const bool started = applicationinitialisation::getInstance()->startSync(
        task_id, *api, &disk, stored_task(), &cached, &cached, nullptr, false, account.id, true);

    const std::size_t handed = EventManager::getInstance()->localEvents().size() - before;
    std::string priority;
    if (c.trips) {
        EXPECT_FALSE(started);
        EXPECT_EQ(handed, 0u);
        EXPECT_FALSE(synchronised_row(&priority));
        EXPECT_EQ(priority, "none");
        // The task goes on as a first synchronisation in this process.
        EXPECT_TRUE(launcher->calls().empty());
        EXPECT_TRUE(taskflags::take_reinitialisation(task_id));
    } else {
        EXPECT_TRUE(started);
        EXPECT_EQ(handed, static_cast<std::size_t>(c.deleted_files));
        EXPECT_TRUE(synchronised_row());
        EXPECT_TRUE(launcher->calls().empty());
        EXPECT_FALSE(taskflags::take_reinitialisation(task_id));
    }
    platform::services().set_launcher(std::make_shared<platform::qprocess_launcher>());
}

// The whole task start: more than a thousand files gone from the disk while
// the program was stopped take the task through a first synchronisation in
// this process, without a restart and without deleting anything.
TEST_F(TaskStartTest, ManyFilesGoneWhileStoppedReinitialiseTheTaskInThisProcess)
{
    prepare();
    auto launcher = std::make_shared<platform::recording_launcher>();
    platform::services().set_launcher(launcher);
    auto* db = databasesynchronisation::get_instance();
    ASSERT_TRUE(db->addTaskStatus(task_id, "remote", true));
    FolderInfoCustom cached;
    cached.id = -1;
    for (int i = 0; i < 1001; ++i)
        ruvedtest::add_file(&cached, "f" + std::to_string(i) + ".txt", 100000 + i, "h", 1);
    ASSERT_TRUE(db->add_folder(&cached, task_id, true, true, false));
    ASSERT_TRUE(db->add_folder(&cached, task_id, false, true, false));
    store_row(1, true);
    ASSERT_TRUE(register_task(stored_task(), 0));
    taskflags::set_full_sync(true, task_id);

    EXPECT_TRUE(applicationinitialisation::getInstance()->start_task(stored_task(), *api, account.id, false))
        << log.text();
    EXPECT_TRUE(launcher->calls().empty()) << "no restart";
    EXPECT_NE(LocalEventListener::getInstance()->watcher(task_id), nullptr);
    const std::string text = stopped_log();
    const std::string id = std::to_string(task_id);
    EXPECT_NE(text.find("[CCL] Reinitialisation automatique"), std::string::npos) << text;
    EXPECT_NE(text.find("[CCL] Reprise de la tache par une premiere synchronisation taid=" + id),
              std::string::npos);
    EXPECT_NE(text.find("[APP] Demarrage de la premiere synchronisation taid=" + id), std::string::npos);
    platform::services().set_launcher(std::make_shared<platform::qprocess_launcher>());
}

INSTANTIATE_TEST_SUITE_P(Table, TaskGuardTest,
                         ::testing::Values(GuardCase{"ThousandDeletionsAreHandedOver", 1000, false},
                                           GuardCase{"ThousandAndOneTripTheGuard", 1001, true}),
                         ruvedtest::CaseName());

// ---- The task stop ----

TEST_F(TaskStartTest, StopLeavesNothingOfTheTaskAndTellsTheGuiAndTheFinderOnce)
{
    localhelpers::set_enabled(true);
    ruvedtest::LoopbackListener refresher;
    ruvedtest::write_file(filesystem::get_refresher_info_location(), std::to_string(refresher.port()));
    bool show_error = true;
    ASSERT_TRUE(start(show_error)) << log.text();
    ASSERT_NE(LocalEventListener::getInstance()->watcher(task_id), nullptr);
    msgdispatch::get_instance()->get_group(containerkeys::TASK_OP_GROUP, true);
    ASSERT_TRUE(folders_manager::get_instance()->folder_exists(task_id, -1, false));

    applicationinitialisation::getInstance()->stop_task_synchronization(task_id, sync_folder, false);

    EXPECT_EQ(LocalEventListener::getInstance()->watcher(task_id), nullptr);
    EXPECT_FALSE(folders_manager::get_instance()->folder_exists(task_id, -1, false));
    const std::vector<std::string> protected_folders = safe_folder_protector::get_instance().registered();
    EXPECT_EQ(std::count(protected_folders.begin(), protected_folders.end(), sync_folder), 0);
    EXPECT_EQ(state_manager::get_instance()->get_task_directory(task_id), "");
    auto records = msgdispatch::get_instance()->get_group(containerkeys::TASK_OP_GROUP, true);
    ASSERT_EQ(records.size(), 1u);
    auto* record = records.front();
    EXPECT_EQ(record->get<int>(containerkeys::TASK_OP_TASKID), task_id);
    EXPECT_FALSE(record->get<bool>(containerkeys::TASK_OP_ADDED));
    EXPECT_FALSE(record->get<bool>(containerkeys::TASK_OP_PERSIST));
    delete record;
    ASSERT_TRUE(refresher.wait_for(1, std::chrono::milliseconds(5000)));
    EXPECT_EQ(refresher.received(), std::vector<std::string>{"r|*\n"});
    // Kept in the configuration without the delete flag.
    EXPECT_EQ(stored_task().id, task_id);
    localhelpers::set_enabled(false);
}

// The first-generation poller is told to drop the task, and the stop waits
// while it is busy with the events it fetched.
TEST_F(TaskStartTest, StopTakesTheTaskFromThePollerAndWaitsWhileItWorks)
{
    bool show_error = true;
    ASSERT_TRUE(start(show_error)) << log.text();
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Let go on every way out, so that the platform's thread is never left held.
    std::once_flag let_go;
    const auto release_once = [&] { std::call_once(let_go, [&] { release.set_value(); }); };
    const std::unique_ptr<void, std::function<void(void*)>> guard(&let_go, [&](void*) { release_once(); });
    // The catch-up fetch for a task added to the poller: the poller is busy
    // with what it fetched until the answer comes.
    platform.script("GET", "/api/sync/event/{id}/non-blocking",
                    {ruvedtest::FaultStep::held([&entered, released] {
                        entered.set_value();
                        released.wait();
                    })});
    std::vector<syncjob> tasks{stored_task()};
    std::uint64_t last_event = 0;
    pollermanager* poller = pollermanager::get_instance();
    ASSERT_TRUE(poller->start_poller(apimanager::get_instance()->get_api(), last_event, tasks));
    syncjob other = stored_task();
    other.id = task_id + 1;
    poller->add_new_task(other, 0);
    ASSERT_EQ(std::future_status::ready, entered.get_future().wait_for(std::chrono::seconds(30)));
    ASSERT_EQ(pollerstatus::processing, poller->get_poller_status());

    auto stopped = std::async(std::launch::async, [this] {
        applicationinitialisation::getInstance()->stop_task_synchronization(task_id, sync_folder, false);
    });
    // Two rounds of the stop's wait while the poller stays busy.
    EXPECT_EQ(std::future_status::timeout, stopped.wait_for(std::chrono::milliseconds(2500)))
        << "the stop went on while the poller was busy";
    release_once();
    // A stopped poller counts as idle.
    poller->stop_poller();
    EXPECT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::seconds(30)));
    pollermanager::dispose();
    EXPECT_NE(log.text().find("[Evt] Supression de la tache : " + sync_folder), std::string::npos);
}

} // namespace

} // namespace RUVED_UNITY_ID
