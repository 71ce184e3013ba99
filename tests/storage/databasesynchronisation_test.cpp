/*
 * Tests the facade over the three database files: folder cache, states cache and configuration.
 * The startup cases prepare files, dispose the singleton, disturb something and start it again,
 * then look for a marker left in each file to see which ones were kept. Other cases cover the
 * order of the file mutexes, files that vanish or are swapped while open, and the event rows of
 * several tasks. The last one runs eight threads over all three files. Log texts, an injected
 * update runner and a lock trace make the internal decisions visible.
 */
#include "MiscClasses/internationalizationmanager.h"
#include "model/FileInfoCustom.h"
#include "model/RemoteEventEntity.h"
#include "resources/resources_init.h"
#include "storage/TaskManager.h"
#include "storage/configdatabase.h"
#include "storage/databaseframe.h"
#include "storage/databasesynchronisation.h"
#include "storage/dblog.h"
#include "storage/foldertreeservice.h"
#include "tests/support/recording_engine.h"
#include "tests/support/temp_env.h"

#include "model/FolderInfoCustom.h"
#include "tests/support/folder_tree_builders.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace RUVED_UNITY_ID {

using ruvedtest::root_with_child;

namespace {

namespace fs = std::filesystem;

// Collects log lines with their level for as long as it lives. The observer is a single
// process-wide hook that captures this object, so the destructor has to clear it, and two watches
// at once would replace one another.
class LogWatch
{
public:
    LogWatch()
    {
        // The log texts come from the language resources.
        init_ruved_resources();
        internationalizationmanager::get_instance()->load_static_langs();
        dblog::set_observer([this](dblog::level lvl, const std::string& text) {
            // Lines may be logged from several threads, and has() reads the same vector.
            std::lock_guard<std::mutex> lock(mutex);
            lines.emplace_back(lvl, text);
        });
    }
    ~LogWatch() { dblog::set_observer({}); }
    // Level and text must match on the same line, so a message logged at another level does not
    // count.
    bool has(dblog::level lvl, const std::string& part)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& l : lines)
            if (l.first == lvl && l.second.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::mutex mutex;
    std::vector<std::pair<dblog::level, std::string>> lines;
};

const std::string MISSING = "Une ou plusieurs bases de données sont manquantes";
const std::string NONE_FOUND = "Il n'y a aucune base de donnee dans le dossier Config.";
const std::string UPDATE_FAILED = "Les bases de données n'ont pas pu être mises à jour.";

class FacadeTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The singleton is dropped before its hooks are cleared. The runner, trace and service
        // slots are static, and some of them hold lambdas that refer to a test's local variables,
        // so they must not outlast the case.
        databasesynchronisation::dispose();
        databasesynchronisation::set_update_runner({});
        databasesynchronisation::set_lock_trace({});
        engineservices_slot().install(nullptr);
        foldertreeservice_slot().install(nullptr);
    }

    // The task registry outlives a case: what an earlier case registered
    // would answer for this one's tasks.
    static void forget_registered_tasks()
    {
        for (const SyncTask& task : TaskManager::getInstance()->getTaskList())
            TaskManager::getInstance()->deleteTask(task.taskId);
    }

    // Creates the three files, leaves one marker in each and disposes.
    std::vector<std::string> prepare_files()
    {
        // The first call creates the files, since the home starts out empty.
        auto* f = databasesynchronisation::get_instance();
        // The order folders, states, config is relied upon by the test parameter that picks a file
        // to delete and by its name table.
        std::vector<std::string> paths{f->folders_cache_path(), f->states_cache_path(), f->config_db_path()};
        EXPECT_TRUE(f->add_state("/marker", FileStatus::Ok, LockType::NoLock));
        EXPECT_TRUE(f->set_property("marker", "1"));
        // An id of 0 would mean that the change was not stored.
        EXPECT_NE(f->addSyncChange(1, 10, 11, SyncChange::Type(1)), 0u);
        // Forces the next get_instance() to go through the startup checks again.
        databasesynchronisation::dispose();
        return paths;
    }

    // Which markers are still there (folders, states, config).
    std::vector<bool> markers()
    {
        // After prepare_files() this call is what restarts the facade, unless the test has already
        // done so. Whatever the test disturbed must be in place by then.
        auto* f = databasesynchronisation::get_instance();
        QList<SyncChange> changes;
        f->getSyncChanges(1, changes);
        std::string value;
        bool found = false;
        f->get_property("marker", value, found);
        return {!changes.isEmpty(), !f->getPathWithState(FileStatus::Ok).empty(), found};
    }

    ruvedtest::FakeHome home;
};

TEST_F(FacadeTest, StartWithoutFilesCreatesAllThree)
{
    LogWatch log;
    auto* f = databasesynchronisation::get_instance();
    EXPECT_TRUE(fs::exists(f->folders_cache_path()));
    EXPECT_TRUE(fs::exists(f->states_cache_path()));
    EXPECT_TRUE(fs::exists(f->config_db_path()));
    // No file at all and some files missing are separate situations: the first is logged as an
    // error, the second as a warning, and not both.
    EXPECT_TRUE(log.has(dblog::error, NONE_FOUND));
    EXPECT_FALSE(log.has(dblog::warn, MISSING));
    // The new files carry their schemas.
    EXPECT_TRUE(f->add_state("/a", FileStatus::Ok, LockType::NoLock));
    EXPECT_TRUE(f->set_property("k", "v"));
}

class MissingFileTest : public FacadeTest, public ::testing::WithParamInterface<int>
{
};

// The three files are treated as one set. Deleting just the folder cache, parameter 0, also loses
// the markers in the states cache and the configuration, because all three are created anew.
TEST_P(MissingFileTest, OneMissingFileRecreatesAllThree)
{
    const auto paths = prepare_files();
    fs::remove(paths[static_cast<size_t>(GetParam())]);
    // Set up after prepare_files(), whose own first start logs the "none found" error that must be
    // absent below.
    LogWatch log;
    EXPECT_EQ(markers(), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(log.has(dblog::warn, MISSING));
    EXPECT_FALSE(log.has(dblog::error, NONE_FOUND));
    for (const auto& p : paths)
        EXPECT_TRUE(fs::exists(p));
}

// The parameter indexes the files in the order prepare_files() gives them.
std::string missing_file_name(const ::testing::TestParamInfo<int>& info)
{
    // These names end up in the test's name, where the index alone would say little.
    const char* const files[] = {"FoldersCache", "StatesCache", "Config"};
    return files[info.param];
}

INSTANTIATE_TEST_SUITE_P(EachFile, MissingFileTest, ::testing::Values(0, 1, 2), missing_file_name);

// One result code of the update step with its expected outcome. Code 0 passes quietly, 3 and 4
// recreate the files with a warning, and 1, 2 and 5 warn but keep the data.
struct MigrationCase
{
    int code;
    bool recreated;
    bool warned;
};

// GoogleTest finds this function by its name and argument type and uses it in failure messages
// instead of dumping the bytes of the struct.
void PrintTo(const MigrationCase& c, std::ostream* os)
{
    *os << "code " << c.code;
}

class MigrationTest : public FacadeTest, public ::testing::WithParamInterface<MigrationCase>
{
};

TEST_P(MigrationTest, ResultCodeDecidesWhatHappens)
{
    const MigrationCase c = GetParam();
    // Runs before the runner is replaced, so the files are first created with the normal one and
    // the counter stays at 0.
    prepare_files();
    int runs = 0;
    databasesynchronisation::set_update_runner([&](bool& updated) {
        ++runs;
        // The flag is set for code 0 alone, and databases_have_been_updated() is expected to match
        // it.
        updated = c.code == 0;
        return c.code;
    });
    LogWatch log;
    auto* f = databasesynchronisation::get_instance();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(log.has(dblog::info, "Vérification de la version des bases de données"));
    EXPECT_EQ(log.has(dblog::warn, UPDATE_FAILED), c.warned);
    EXPECT_EQ(log.has(dblog::info, "Reinitialisation des bases de donnee errorId=" + std::to_string(c.code)),
              c.recreated);
    EXPECT_EQ(f->databases_have_been_updated(), c.code == 0);
    const bool kept = !c.recreated;
    // Uses the instance started above, so no second update run takes place. For code 3 kept is
    // false and all three markers must be gone; for code 1 they must all remain.
    EXPECT_EQ(markers(), (std::vector<bool>{kept, kept, kept}));
}

INSTANTIATE_TEST_SUITE_P(Codes, MigrationTest,
                         ::testing::Values(MigrationCase{0, false, false}, MigrationCase{1, false, true},
                                           MigrationCase{2, false, true}, MigrationCase{3, true, true},
                                           MigrationCase{4, true, true}, MigrationCase{5, false, true}),
                         [](const ::testing::TestParamInfo<MigrationCase>& info) {
                             // Gives names such as Code3Recreates and Code5Keeps.
                             return "Code" + std::to_string(info.param.code) +
                                    (info.param.recreated ? "Recreates" : "Keeps");
                         });

// No runner is injected here, so files just created must count as current for the real check and
// come through a restart with their contents.
TEST_F(FacadeTest, CurrentFilesPassTheRealVersionCheck)
{
    prepare_files();
    LogWatch log;
    EXPECT_EQ(markers(), (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(log.has(dblog::info, "Vérification de la version des bases de données"));
    EXPECT_FALSE(log.has(dblog::warn, UPDATE_FAILED));
}

TEST_F(FacadeTest, InitialisationTakesTheThreeMutexesInOrder)
{
    std::mutex m;
    std::vector<std::string> trace;
    // Installed before the first get_instance(), because the locks of interest are taken while the
    // instance is being set up.
    databasesynchronisation::set_lock_trace([&](const std::string& file, bool locked) {
        std::lock_guard<std::mutex> lock(m);
        trace.push_back((locked ? "+" : "-") + file);
    });
    auto* f = databasesynchronisation::get_instance();
    // Locks are taken as folder cache, states cache, config and released in reverse. Code that
    // needs more than one of these mutexes has to keep this order, or two threads could each wait
    // for the other.
    EXPECT_EQ(trace, (std::vector<std::string>{"+folderscache", "+statescache", "+config", "-config",
                                               "-statescache", "-folderscache"}));
    trace.clear();
    f->reset_statescache_and_folderscache();
    // Never both at once.
    EXPECT_EQ(trace,
              (std::vector<std::string>{"+statescache", "-statescache", "+folderscache", "-folderscache"}));
}

// SQLite would normally create a missing file on opening, which would leave an empty database
// without tables. The wrappers must fail instead and leave creation to the start of the facade.
TEST_F(FacadeTest, WrappersNeverCreateMissingFiles)
{
    auto* f = databasesynchronisation::get_instance();
    const std::string config = f->config_db_path();
    const std::string states = f->states_cache_path();
    const std::string folders = f->folders_cache_path();
    fs::remove(config);
    fs::remove(states);
    fs::remove(folders);
    LogWatch log;
    // Start values the call would not produce for a missing property, so the checks show that a
    // failed call leaves both outputs untouched.
    std::string value = "untouched";
    bool found = true;
    EXPECT_FALSE(f->get_property("x", value, found));
    EXPECT_EQ(value, "untouched");
    EXPECT_TRUE(found);
    EXPECT_FALSE(f->add_state("/a", FileStatus::Ok, LockType::NoLock));
    EXPECT_TRUE(f->getPathWithState(FileStatus::Ok).empty());
    // The lookups have no separate error result: a missing file gives the same 0, null or empty
    // list as a plain miss.
    EXPECT_EQ(f->getTaskIdFromFolderId(5), 0);
    EXPECT_EQ(f->get_folder(5, 1, true), nullptr);
    EXPECT_TRUE(log.has(dblog::error, "[CCH] Impossible de trouver la base de donnee pour get_folder."));
    // Resetting empties existing files but must not bring deleted ones back.
    f->reset_statescache_and_folderscache();
    EXPECT_FALSE(fs::exists(config));
    EXPECT_FALSE(fs::exists(states));
    EXPECT_FALSE(fs::exists(folders));
    // A later start re-creates them.
    databasesynchronisation::dispose();
    databasesynchronisation::get_instance();
    EXPECT_TRUE(fs::exists(config));
}

// Fills both caches and one property, then resets. The property survives because it lives in the
// configuration file, which the reset leaves alone.
TEST_F(FacadeTest, ResetEmptiesBothCachesOnly)
{
    auto* f = databasesynchronisation::get_instance();
    ASSERT_TRUE(f->add_state("/a", FileStatus::Ok, LockType::NoLock));
    ASSERT_TRUE(f->add_sync_dir("/a"));
    auto folder = root_with_child(10, "f");
    ASSERT_TRUE(f->add_folder(folder.get(), 1, true, true, false));
    ASSERT_TRUE(f->set_property("keep", "1"));
    f->reset_statescache_and_folderscache();
    EXPECT_TRUE(f->getPathWithState(FileStatus::Ok).empty());
    EXPECT_EQ(f->getTaskIdFromFolderId(10), 0);
    std::string v;
    bool found = false;
    EXPECT_TRUE(f->get_property("keep", v, found));
    EXPECT_TRUE(found);
}

// Gives task 1 a fixed base directory and any other task an empty one, which stands for a task
// without a base.
class FixedBase : public foldertreeservice
{
public:
    std::string get_base_directory(int task_id) const override { return task_id == 1 ? "/home/u/Sync" : ""; }
};

TEST_F(FacadeTest, RelativePaths)
{
    foldertreeservice_slot().install(std::make_shared<FixedBase>());
    auto* f = databasesynchronisation::get_instance();
    EXPECT_EQ(f->getRelativePath(1, "/home/u/Sync/a/b.txt"), "a/b.txt");
    // The path lies beside the base: one step up from /home/u/Sync, then down into Other/c.
    EXPECT_EQ(f->getRelativePath(1, "/home/u/Other/c"), "../Other/c");
    // With an empty base the path is not made relative, but its backslashes still become forward
    // slashes.
    EXPECT_EQ(f->getRelativePath(2, "C:\\x\\y"), "C:/x/y");
}

TEST_F(FacadeTest, EventWrappers)
{
    LogWatch log;
    auto* f = databasesynchronisation::get_instance();
    RemoteEventEntity zero(RemoteEventEntity::Platform);
    // An event with id 0 is accepted and reported as success, yet no row is stored; updating id 0
    // behaves the same way.
    EXPECT_TRUE(f->addEvent(zero, false));
    EXPECT_TRUE(f->getEventTable().isEmpty());
    EXPECT_TRUE(f->updateEvent(0, true, 1, 0, QDateTime(), false));
    EXPECT_TRUE(f->getEventTable().isEmpty());

    RemoteEventEntity e(RemoteEventEntity::Platform);
    e.setEventId(500);
    e.setTaskId(1);
    EXPECT_TRUE(f->addEvent(e, false));
    e.setRetryCounter(3);
    // The retry counter of 3 in a single row shows that the second call changed the first row and
    // did not add another.
    EXPECT_TRUE(f->addEvent(e, false)); // same id and task: an update
    const auto rows = f->getEventsInTask(1);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].getRetryCounter(), 3);

    // A bound of 0 deletes nothing here: event 500 is above 0 and is still present afterwards.
    EXPECT_TRUE(f->deleteUpperEventNumbers(1, 0));
    EXPECT_EQ(f->getEventsInTask(1).size(), 1);
    EXPECT_TRUE(log.has(dblog::info, "[DBG] Suppression des evenements superieur a evid=0"));
    EXPECT_TRUE(f->delete_events_numbers(1, 0));
    EXPECT_TRUE(log.has(dblog::info, "[DBG] Suppression des evenements depuis evid=0"));
}

TEST_F(FacadeTest, ReplacedFileIsOpenedAfresh)
{
    auto* f = databasesynchronisation::get_instance();
    ASSERT_TRUE(f->set_property("old", "1"));
    const std::string config = f->config_db_path();
    // On Linux a deleted file stays usable through a connection that is already open. A facade
    // that kept using it would still find "old"; a false found flag shows that the new file was
    // opened.
    fs::remove(config);
    ASSERT_TRUE(configdatabase::init_config_db(config));
    std::string value;
    // Starts as true, so the false below must have been written by the call.
    bool found = true;
    EXPECT_TRUE(f->get_property("old", value, found));
    EXPECT_FALSE(found);
}

// The connection in use when its file goes away: the next call notices.
TEST_F(FacadeTest, FileDeletedWhileOpenIsNoLongerUsed)
{
    auto* f = databasesynchronisation::get_instance();
    ASSERT_TRUE(f->set_property("old", "1"));
    const std::string config = f->config_db_path();
    fs::remove(config);
    std::string value = "untouched";
    bool found = false;
    EXPECT_FALSE(f->get_property("old", value, found));
    // Writing must fail as well, or the value would go into a file that no longer has a name and
    // be lost without a sign.
    EXPECT_FALSE(f->set_property("new", "2"));
    EXPECT_EQ(value, "untouched");
    EXPECT_FALSE(fs::exists(config));
}

TEST_F(FacadeTest, FileRenamedOverTheOpenOneIsOpenedAfresh)
{
    auto* f = databasesynchronisation::get_instance();
    ASSERT_TRUE(f->set_property("old", "1"));
    const std::string config = f->config_db_path();
    const std::string fresh = config + ".fresh";
    ASSERT_TRUE(configdatabase::init_config_db(fresh));
    // The rename swaps the file in one step, so the path exists at every moment and a check for
    // existence alone would miss the change.
    fs::rename(fresh, config);
    std::string value;
    bool found = true;
    EXPECT_TRUE(f->get_property("old", value, found));
    EXPECT_FALSE(found);
    // Shows that the new connection also takes writes and reads them back, not just that the old
    // data is gone.
    ASSERT_TRUE(f->set_property("new", "2"));
    EXPECT_TRUE(f->get_property("new", value, found));
    EXPECT_TRUE(found);
}

// Three tasks are registered and event 700 is handled for task 1. Task 1 has a row that gets
// updated, task 2 has none and gains one marked handled, and task 3 already has its own, which
// must not be doubled. That makes three rows in all.
TEST_F(FacadeTest, HandledEventIsRecordedForEveryOtherTask)
{
    // Leftover tasks from earlier cases would get rows of their own and spoil the final count.
    forget_registered_tasks();
    auto* f = databasesynchronisation::get_instance();
    for (int id : {1, 2, 3}) {
        SyncTask t;
        t.taskId = id;
        t.remoteFolderId = id * 100;
        t.localPath = "/t" + std::to_string(id);
        TaskManager::getInstance()->addTask(t);
    }
    RemoteEventEntity own(RemoteEventEntity::Platform);
    own.setEventId(700);
    own.setTaskId(1);
    ASSERT_TRUE(f->addEvent(own, true));
    RemoteEventEntity already(RemoteEventEntity::Platform);
    already.setEventId(700);
    already.setTaskId(3);
    ASSERT_TRUE(f->addEvent(already, true));

    EXPECT_TRUE(f->updateEvent(700, true, 1, 4, QDateTime(), false));
    for (int id : {1, 2, 3}) {
        const RemoteEventEntity e = f->getEventFromIdAndTask(700, id);
        EXPECT_EQ(e.getEventId(), 700) << "task " << id;
        EXPECT_EQ(e.getTaskId(), id);
    }
    EXPECT_TRUE(f->getEventFromIdAndTask(700, 1).getStatus());
    EXPECT_TRUE(f->getEventFromIdAndTask(700, 2).getStatus());
    EXPECT_EQ(f->getEventTable().size(), 3);
}

// The engine double: storing the event takes config.db's mutex, then the
// engine's own list mutex, while the folder cache's mutex is held.
class EngineDouble : public ruvedtest::RecordingEngine
{
public:
    bool addSyncChangeEvent(int taskId) override
    {
        record("syncchange:", taskId);
        RemoteEventEntity event(RemoteEventEntity::SelectiveSync);
        // Posted ids start at 900001 and rise with an atomic counter, so they are unique across
        // threads and stay clear of the ids the test threads use, the highest of which is 70040.
        event.setEventId(900000 + (++posted));
        event.setTaskId(taskId);
        // Called with the folder cache's mutex held, this takes the configuration's mutex second,
        // the same order as at initialisation.
        const bool stored = databasesynchronisation::get_instance()->addEvent(event, true);
        std::lock_guard<std::mutex> lock(list_mutex);
        queued.push_back(taskId);
        return stored;
    }
    std::atomic<int> posted{0};
    std::mutex list_mutex;
    std::vector<int> queued;
};

// Two threads run each of the four kinds of work, picked by t % 4. Besides counting failed calls,
// the case compares exact row totals, so lost or doubled writes show up; a wrong lock order would
// show as a hang.
TEST_F(FacadeTest, EightThreadsOnTheThreeFiles)
{
    auto* f = databasesynchronisation::get_instance();
    auto engine = std::make_shared<EngineDouble>();
    engineservices_slot().install(engine);
    auto root = root_with_child(5, "r");
    ASSERT_TRUE(f->add_folder(root.get(), 1, true, true, false));
    constexpr int rounds = 40;
    std::atomic<int> failures{0};
    // Worker threads count failures in an atomic, and the main thread makes a single assertion
    // once they have ended.
    auto check = [&](bool ok) {
        if (!ok)
            ++failures;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest is
        // captured by reference and outlives them, as they are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                // Each thread gets its own range: thread 3 uses 30001 to 30040 and thread 7 uses
                // 70001 to 70040. The added 1 keeps thread 0 from using id 0.
                const long long id = t * 10000 + i + 1;
                switch (t % 4) {
                case 0: { // folder cache: files
                    FileInfoCustom file;
                    file.id = id;
                    file.parent_id = -1;
                    file.name = "f" + std::to_string(id);
                    check(f->add_file(&file, 1, true, true));
                    check(f->fileExists(1, id, true));
                    break;
                }
                case 1: { // folder cache: a change counted down to zero posts to the engine
                    const auto change = f->addSyncChange(t, id, -1, SyncChange::Type(1));
                    check(change != 0);
                    // The count goes from 2 to 1 to 0, and the second decrement posts to the
                    // engine, so each change yields exactly one event.
                    check(f->setEventCount(change, 2));
                    check(f->decrementEventCount(change, 1, true));
                    check(f->decrementEventCount(change, 1, true));
                    break;
                }
                case 2: { // states cache
                    check(f->add_state("/p/" + std::to_string(id), FileStatus::Synchronizing,
                                       LockType::NoLock));
                    check(!f->getPathWithState(FileStatus::Synchronizing).empty());
                    break;
                }
                case 3: { // config
                    check(f->set_property("p" + std::to_string(id), "v"));
                    RemoteEventEntity e(RemoteEventEntity::Platform);
                    e.setEventId(id);
                    e.setTaskId(t);
                    check(f->addEvent(e, false));
                    break;
                }
                }
            }
        });
    }
    // All threads must have ended before the totals are read, since engine->queued is read below
    // without its mutex.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    // Two threads of 40 rounds each give 80 changes, and so 80 posts.
    EXPECT_EQ(engine->posted.load(), 2 * rounds);
    EXPECT_EQ(engine->queued.size(), static_cast<size_t>(2 * rounds));
    // 80 events stored by the engine double plus 80 added directly by the two configuration
    // threads, 160 rows together.
    EXPECT_EQ(f->getEventTable().size(), 2 * rounds + 2 * rounds);
    EXPECT_EQ(f->getPathWithState(FileStatus::Synchronizing).size(), static_cast<size_t>(2 * rounds));
}

} // namespace

} // namespace RUVED_UNITY_ID
