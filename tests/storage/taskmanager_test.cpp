/*
 * Exercises the task registry of TaskManager and its way of matching a remote event to a task. The
 * first tests work on the registry alone: adding, renaming, flagging and deleting tasks, also from
 * several threads. The lookup tests install a FakeApi in the platform slot, register tasks, and
 * then check which task id the event receives and how a refusal is reported. The registry is
 * reached through getInstance and is not emptied here, so the size checks count on a registry that
 * starts empty.
 */
#include "model/RemoteEventEntity.h"
#include "storage/TaskManager.h"
#include "storage/databasesynchronisation.h"
#include "storage/dblog.h"
#include "storage/remotefolderservice.h"
#include "tests/support/case_name.h"
#include "tests/support/recording_engine.h"
#include "tests/support/temp_env.h"

#include "model/FolderInfoCustom.h"
#include "tests/support/folder_tree_builders.h"

#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>

namespace RUVED_UNITY_ID {

using ruvedtest::root_with_child;

namespace {

// Sets both sync flags from one argument, so a task made with synced false counts as not
// initialised and one made with true can start at once. Tests that need the flags to differ change
// them later through the registry.
SyncTask make_task(int id, int remote, const std::string& path, bool synced = true)
{
    SyncTask t;
    t.taskId = id;
    t.remoteFolderId = remote;
    t.localPath = path;
    t.fullySyncOnce = synced;
    t.canStartFullSync = synced;
    return t;
}

// Stands in for the platform: it answers with values the test sets beforehand and records what it
// was asked. The overridden methods are const, so the two records have to be mutable.
class FakeApi : public remotefolderservice
{
public:
    std::string getFolderPath(long long folderId) const override
    {
        asked_paths.push_back(folderId);
        return path_answer;
    }
    std::string get_element_path(long long rootId, long long objectId, bool isFile,
                                 ApiResponse& response) const override
    {
        element_calls.push_back({rootId, objectId});
        // The lookup resolves the parent folder of an event, so a request for a file would mean
        // that the wrong element is being checked.
        EXPECT_FALSE(isFile);
        // The verdict travels through the response parameter alone; the returned path is the same
        // for a refusal, so a caller has to look at the code.
        response = element_code;
        return "/some/path";
    }
    std::string path_answer;
    ApiResponse element_code = Ok;
    mutable std::vector<long long> asked_paths;
    mutable std::vector<std::pair<long long, long long>> element_calls;
};

TEST(TaskManagerTest, RegistryRules)
{
    auto* tm = TaskManager::getInstance();
    tm->addTask(make_task(1, 100, "/home/u/A"));
    tm->addTask(make_task(2, 100, "/home/u/B")); // same remote folder: refused
    tm->addTask(make_task(3, 300, "/home/u/C", false));
    // Two tasks, not three: the second add is refused on its remote folder 100 even though its id
    // and local path are new.
    ASSERT_EQ(tm->getTaskList().size(), 2);
    EXPECT_EQ(tm->getTask(1)->localPath, "/home/u/A");
    EXPECT_FALSE(tm->getTask(2).has_value());
    EXPECT_TRUE(tm->isATask(3));
    EXPECT_TRUE(tm->hasNotInitTask());
    // Task 3 was added unsynced, so it is registered but not active: two tasks in the list, one
    // counted.
    EXPECT_EQ(tm->getActiveTaskNumber(), 1);

    tm->setFullSyncTask(true, 3);
    EXPECT_TRUE(tm->isFullySyncOnce(3));
    EXPECT_TRUE(tm->canStartFullSync(3));
    EXPECT_FALSE(tm->hasNotInitTask());
    // setFullSyncTask raised both flags, while this call lowers just one. A task that was synced
    // once can thus be held back without losing that fact.
    tm->setCanStartFullSync(3, false);
    EXPECT_FALSE(tm->canStartFullSync(3));
    EXPECT_TRUE(tm->isFullySyncOnce(3));

    // The local path is the key here and the id is what changes: the task on /home/u/C goes from 3
    // to 7, so the calls below must use 7.
    EXPECT_TRUE(tm->updateTaskId("/home/u/C", 7));
    EXPECT_FALSE(tm->updateTaskId("/home/u/none", 8));
    EXPECT_TRUE(tm->isATask(7));

    tm->setReinitDirection(SyncDirectionImport, 7);
    EXPECT_EQ(tm->getReinitDirection(7), SyncDirectionImport);
    EXPECT_EQ(tm->getReinitDirection(std::string("/home/u/C")), SyncDirectionImport);
    EXPECT_EQ(tm->getReinitDirectionStr(7), "import");
    // An unknown id is not an error: the getters fall back to a neutral answer, which callers
    // can't tell from a known task with no direction set.
    EXPECT_EQ(tm->getReinitDirection(99), SyncDirectionNone);
    EXPECT_EQ(tm->getReinitDirectionStr(99), "");
    EXPECT_FALSE(tm->isFullySyncOnce(99));
    EXPECT_FALSE(tm->canStartFullSync(99));
}

TEST(TaskManagerTest, CopiesAreIndependentOfTheRegistry)
{
    auto* tm = TaskManager::getInstance();
    tm->addTask(make_task(1, 100, "/home/u/A", false));
    auto copy = tm->getTask(1);
    ASSERT_TRUE(copy);
    // getTask hands out a copy, so changing it leaves the registry as it was. A lasting change has
    // to go through the setters.
    copy->fullySyncOnce = true;
    EXPECT_FALSE(tm->isFullySyncOnce(1));
}

TEST(TaskManagerTest, DeleteTaskAlwaysDropsQueuedEvents)
{
    ruvedtest::ScopedEngine<> engine;
    auto* tm = TaskManager::getInstance();
    tm->addTask(make_task(1, 100, "/home/u/A"));
    tm->deleteTask(1);
    // Task 42 was never added, yet both queues are still purged for it, remote before local.
    // Events can therefore be dropped for a task the registry no longer knows.
    tm->deleteTask(42);
    EXPECT_FALSE(tm->isATask(1));
    EXPECT_EQ(engine->calls(), (std::vector<std::string>{"remote:1", "local:1", "remote:42", "local:42"}));
}

TEST(TaskManagerTest, ConcurrentUseKeepsTheListConsistent)
{
    auto* tm = TaskManager::getInstance();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([tm, t] {
            for (int i = 0; i < 200; ++i) {
                // Ids can't collide between threads, since i stays below 200: thread 3 uses 3000
                // to 3199. The id also serves as remote folder, so no add is refused as a
                // duplicate and the final count is exact.
                const int id = t * 1000 + i;
                tm->addTask(make_task(id, id, "/p/" + std::to_string(id)));
                tm->setFullSyncTask(i % 2 == 0, id);
                // Walks the list while other threads add and delete. This holds only if
                // getTaskList returns a list that is independent of the live one.
                for (const auto& task : tm->getTaskList())
                    (void)task.localPath.size();
                if (i % 3 == 0)
                    tm->deleteTask(id);
            }
        });
    for (auto& th : threads)
        th.join();
    // 200 per thread, every third (0, 3, ... 198: 67 of them) deleted.
    EXPECT_EQ(tm->getTaskList().size(), 8 * (200 - 67));
}

// One row of the lookup table: what the platform answers, and the result, response code and task
// id that must follow. A task id of 0 means the event was left unassigned.
struct LookupCase
{
    const char* name;
    std::string path_answer;
    ApiResponse element_code;
    bool expected;
    ApiResponse expected_response;
    int expected_task;
};

// Readable failure lines: the platform's answer and element code.
void PrintTo(const LookupCase& c, std::ostream* os)
{
    *os << "path \"" << c.path_answer << "\" element " << c.element_code;
}

class FolderLookupTest : public ::testing::TestWithParam<LookupCase>
{
protected:
    ruvedtest::FakeHome home;
};

TEST_P(FolderLookupTest, FindsTheTaskThroughThePlatform)
{
    const LookupCase c = GetParam();
    // Brought up before the lookup, which consults the local store first; parent 777 is not stored
    // there, so the question goes on to the platform.
    databasesynchronisation::get_instance();
    auto api = std::make_shared<FakeApi>();
    api->path_answer = c.path_answer;
    api->element_code = c.element_code;
    remotefolderservice_slot().install(api);
    TaskManager::getInstance()->addTask(make_task(5, 500, "/home/u/T5"));
    TaskManager::getInstance()->addTask(make_task(6, 600, "/home/u/T6"));

    auto event = QSharedPointer<RemoteEventEntity>::create(RemoteEventEntity::Platform);
    event->setParentId(777);
    ApiResponse response = Ok;
    EXPECT_EQ(TaskManager::getInstance()->folderIsInTaskAndAccessible(event, response), c.expected);
    EXPECT_EQ(response, c.expected_response);
    EXPECT_EQ(event->getTaskId(), c.expected_task);
    EXPECT_EQ(api->asked_paths, std::vector<long long>{777});
    // The element is checked once a task matches the path. The refused row expects task 0 although
    // 600 matched, so its element code is what brings it under this check.
    if (c.expected_task || c.element_code) {
        ASSERT_EQ(api->element_calls.size(), 1u);
        EXPECT_EQ(api->element_calls[0].second, 777);
    }
    remotefolderservice_slot().install(nullptr);
    databasesynchronisation::dispose();
}

// The path answer is either an error word or a chain of folder ids. With "1/600/42/", 600 is the
// remote folder of task 6, so the event gets 6. In "1/500/600/" both tasks match and 5 wins, being
// first in the path and in the registry.
INSTANTIATE_TEST_SUITE_P(
    Answers, FolderLookupTest,
    ::testing::Values(LookupCase{"NoConnection", "no_connection", Ok, false, NoAnswer, 0},
                      LookupCase{"NotFound", "404", Ok, false, NotFound, 0},
                      LookupCase{"Forbidden", "403", Ok, false, Forbidden, 0},
                      LookupCase{"Unauthorized", "401", Ok, false, InvalidToken, 0},
                      LookupCase{"EmptyAnswer", "", Ok, false, Ok, 0},
                      LookupCase{"NoTaskOnPath", "1/2/3/", Ok, false, Ok, 0},
                      LookupCase{"TaskOnPath", "1/600/42/", Ok, true, Ok, 6},
                      LookupCase{"TaskOnPathElementRefused", "1/600/42/", Forbidden, false, Forbidden, 0},
                      LookupCase{"FirstRegisteredTaskOnPath", "1/500/600/", Ok, true, Ok, 5}),
    ruvedtest::CaseName());

TEST(FolderLookup, KnownParentNeedsNoPlatform)
{
    ruvedtest::FakeHome home;
    auto* facade = databasesynchronisation::get_instance();
    auto folder = root_with_child(4242, "known");
    ASSERT_TRUE(facade->add_folder(folder.get(), 9, true, true, false));
    auto api = std::make_shared<FakeApi>();
    remotefolderservice_slot().install(api);
    auto event = QSharedPointer<RemoteEventEntity>::create(RemoteEventEntity::Platform);
    event->setParentId(4242);
    ApiResponse response = Ok;
    EXPECT_TRUE(TaskManager::getInstance()->folderIsInTaskAndAccessible(event, response));
    EXPECT_TRUE(api->asked_paths.empty());
    // A parent found in the local store is accepted without a platform call, but the event keeps
    // task id 0: this route does not assign a task.
    EXPECT_EQ(event->getTaskId(), 0);
    remotefolderservice_slot().install(nullptr);
    databasesynchronisation::dispose();
}

TEST(FolderLookup, OlderVariantLogsRefusalsAndTakesAnyOtherPath)
{
    ruvedtest::FakeHome home;
    databasesynchronisation::get_instance();
    std::vector<std::string> lines;
    dblog::set_observer([&](dblog::level, const std::string& text) { lines.push_back(text); });
    auto api = std::make_shared<FakeApi>();
    remotefolderservice_slot().install(api);
    TaskManager::getInstance()->addTask(make_task(8, 800, "/home/u/T8"));

    RemoteEventEntity event(RemoteEventEntity::Platform);
    event.setEventId(31);
    event.setParentId(55);
    event.setEventType(RemoteEventEntity::DelFile);
    api->path_answer = "404";
    EXPECT_FALSE(TaskManager::getInstance()->folderIsInTask(&event));
    api->path_answer = "403";
    EXPECT_FALSE(TaskManager::getInstance()->folderIsInTask(&event));
    // One line for each refusal, and the event's id and type are part of the text, so the event
    // must be filled in before the calls.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "[DBG] Impossible de traiter l'evenement car l'element n'existe plus sur la plateforme "
              "evid=31 type=RemoteFileDeleted");
    EXPECT_EQ(lines[1], "[DBG] Impossible de traiter l'evenement car vous n'avez pas les droits evid=31 "
                        "type=RemoteFileDeleted");
    api->path_answer = "1/800/";
    EXPECT_TRUE(TaskManager::getInstance()->folderIsInTask(&event));
    EXPECT_EQ(event.getTaskId(), 8);
    // Unlike folderIsInTaskAndAccessible, this variant stops at the path match and never asks
    // whether the element itself can be reached.
    EXPECT_TRUE(api->element_calls.empty());
    // The observer refers to the local vector, so it has to be removed before that vector goes out
    // of scope.
    dblog::set_observer({});
    remotefolderservice_slot().install(nullptr);
    databasesynchronisation::dispose();
}

} // namespace

} // namespace RUVED_UNITY_ID
