#include "tests/scenarios/scenario_fixture.h"

#include "MiscClasses/stoprequest.h"
#include "api/apimanager.h"
#include "app/startup/startupseams.h"
#include "engine/EventManager.h"
#include "engine/FolderWatcher.h"
#include "engine/engine_time_seams.h"
#include "lifecycle/applicationinitialisation.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/state_manager.h"
#include "storage/userconfig.h"
#include "tests/support/time_factor.h"

#include <QDateTime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

namespace scenariotest {

namespace {

// The whole-client scenarios keep their folders on the disk (the test
// programs' default is memory): their time goes to waits, not to syncs, and
// some rows depend on the disk's pace (a download whose progress shows
// between 0 and its size, a burst of files written after being made empty).
const bool scenario_folders_on_disk = [] { return setenv("RUVED_TEST_TMP", "/tmp", 0) == 0; }();

// The client is settled once two looks in a row find it so with nothing
// asked of the platform during or between them. Idle at every look for the
// quiet period counts too: a client that asks the platform something now and
// then with nothing to do still settles.
constexpr std::chrono::milliseconds quiet_period(500);
constexpr std::chrono::milliseconds poll_step(50);
// The engine's waits of a second or more (its idle rounds, the spaced
// retries of up to 30 s) are skipped; the limits of its holds (a minute) and
// its periodic checks are not, nor its quick rounds (the local loop's, which
// gather what the watcher reports together).
constexpr std::chrono::milliseconds skip_shortest(1000);
constexpr std::chrono::milliseconds skip_horizon(30000);
// Longer than the watcher keeps a change to pair it (50 ms): a disk change
// made just before shows by the second look.
constexpr std::chrono::milliseconds second_look(100);

// Looks at one state of the client (idle, or nothing left but retries),
// each with the platform's request count before and after it.
class steady_looks
{
public:
    // True when this look and the one before found the state, and no request
    // reached the platform from the start of that one to the end of this one:
    // no work ran in between.
    bool record(bool found, std::size_t asked_before, std::size_t asked_after)
    {
        const bool steady =
            found && previous_still_ && asked_before == previous_after_ && asked_after == asked_before;
        previous_still_ = found && asked_after == asked_before;
        previous_after_ = asked_after;
        return steady;
    }
    void forget() { previous_still_ = false; }

private:
    bool previous_still_ = false;
    std::size_t previous_after_ = 0;
};

// Announced own disk changes whose echo may still come (older ones are
// inert and only forgotten at the next check).
int live_announcements(const EventManager& engine)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    int live = 0;
    for (const local_ptr& announced : engine.counterEvents())
        if (now - static_cast<qint64>(announced->getTime()) <= EventManager::COUNTER_EVENT_LIFETIME_MS)
            ++live;
    return live;
}

// The path's parent and last name ("" parent: the root).
std::pair<std::string, std::string> split(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {"", path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace

bool known_faults_run()
{
    const char* run = std::getenv("RUVED_SCENARIO_KNOWN_FAULTS");
    return run != nullptr && std::string(run) == "1";
}

ScenarioTest::ScenarioTest(bool tls) : PlatformTest(tls)
{
    apimanager::dispose();
    configurationmanager::dispose();
    // A case run after another in the same process finds the facade on
    // the other case's (removed) home.
    databasesynchronisation::dispose();
    const auto account_root = account.roots.front();
    work = id(platform.tree().add_folder(account_root, "Work", account.id));
    task_folder = home.root() + "/Ruved";
    sync_folder = task_folder + "/Espace entreprise/" + platform.tree().node(account_root)->name + "/Work";
    std::filesystem::create_directories(task_folder);
    platform.set_public_config("{\"features\":{\"lock_read\":false},\"tolvane\":{\"rights\":false,"
                               "\"presync_thread\":4,\"sync_thread\":4},\"config\":{}}");
    userconfig stored = signed_in_config();
    stored.helper = false;
    auto* facade = databasesynchronisation::get_instance();
    EXPECT_TRUE(facade->set_config(&stored));
    syncjob task;
    task.local_folder = task_folder;
    task.remote_folder_id = id(account_root);
    task_id = facade->addTask(task);
    EXPECT_GT(task_id, 0);
    // The folder chosen for synchronisation when the task was made.
    EXPECT_TRUE(facade->addSyncFolders(task_id, {work}));
    configurationmanager::dispose();
    stoprequest::instance().reset();
    clock();
    EventManager::getInstance();
    // A held poll answers as soon as an event is appended, and the idle check
    // looks at the polls asked, not answered: a longer hold delays neither,
    // and each poll costs the client a new TLS connection (some 40 ms of CPU).
    platform.events().set_poll_hold(std::chrono::milliseconds(1000));
}

ScenarioTest::~ScenarioTest()
{
    applicationinitialisation::getInstance()->stop_started_threads();
    // The engine's work ends with its thread, before the services it uses go.
    QThread* coordinator = EventManager::getInstance()->coordinatorThread();
    coordinator->quit();
    coordinator->wait();
    // The stream's reader stops once its long poll is answered.
    platform.events().end_holds();
    EventManager::getInstance()->stopEngineThreads();
    state_manager::dispose();
    stoprequest::instance().reset();
    clock().set_pace(1, std::chrono::milliseconds(0), std::chrono::milliseconds(0));
}

void ScenarioTest::show_private_space()
{
    const auto account_root = account.roots.front();
    platform.tree().set_flags(account_root, 6);
    sync_folder = task_folder + "/" + platform.tree().node(account_root)->name + "/Work";
}

manual_clock& ScenarioTest::clock()
{
    static const std::shared_ptr<manual_clock> installed = [] {
        auto made = std::make_shared<manual_clock>();
        engine_clock_slot().install(made);
        engine_scheduler_slot().install(made);
        return made;
    }();
    return *installed;
}

bool ScenarioTest::only_waits_left()
{
    if (clock().waits() == 0 || LocalEventListener::getInstance()->holdsEvents())
        return false;
    EventManager* engine = EventManager::getInstance();
    bool calm = false;
    engine->runOnCoordinator(
        [engine, &calm] { calm = engine->getProcessEventNumber() == 0 && engine->runningTransfers() == 0; });
    return calm && !LocalEventListener::getInstance()->holdsEvents();
}

bool ScenarioTest::skip_when_only_waits_left()
{
    if (!skip_waits || !only_waits_left())
        return false;
    // A second look: what a wait just run started, and a disk change made
    // just before, show by then.
    std::this_thread::sleep_for(second_look);
    return only_waits_left() && clock().skip_to_next_wait(skip_shortest, skip_horizon);
}

::testing::AssertionResult ScenarioTest::start_client()
{
    applicationinitialisation* init = applicationinitialisation::getInstance();
    init->init_singletons();
    install_startup_seams();
    bool show_error = true;
    if (init->initialise(show_error))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the start-up failed\n" << log_tail();
}

bool ScenarioTest::engine_idle()
{
    EventManager* engine = EventManager::getInstance();
    if (engine->getEventManagerStatus() != EventManager::Sync ||
        LocalEventListener::getInstance()->holdsEvents())
        return false;
    bool quiet = false;
    engine->runOnCoordinator([engine, &quiet] {
        engine->calculateNumberEventList();
        quiet = engine->runsParked() && engine->getPendingEventNumber() == 0 &&
                engine->getProcessEventNumber() == 0 && engine->runningTransfers() == 0 &&
                engine->delayedRemoteEvents().isEmpty() && engine->delayedLocalEvents().isEmpty();
    });
    return quiet;
}

bool ScenarioTest::on_platform(const std::string& path, const std::string& content)
{
    const tree_snapshot now = remote();
    const auto found = now.find(path);
    return found != now.end() && found->second == md5_hex(content);
}

bool ScenarioTest::stream_read_past_latest()
{
    const std::string past = "/api/sync/event/" + std::to_string(platform.events().latest() + 1);
    for (const RecordedRequest& request : platform.requests())
        if (request.target.rfind(past, 0) == 0)
            return true;
    return false;
}

bool ScenarioTest::idle_now()
{
    // In the order the work flows: the engine idle; then what its work
    // caused has reached it: the stream read past the platform's newest
    // event, the watchers holding nothing (before and after the engine: the
    // echoes of its own disk changes, written before it counted that work
    // done); then the engine idle still, with what they handed over in its
    // queues.
    // Announcements no echo consumed (a download before the watcher ran, a
    // move the watcher reported as a move) are not waited out: the files they
    // name take an addition for their echo only while they are as the client
    // left them, so the row's next change is not taken for one.
    return engine_idle() && stream_read_past_latest() && !LocalEventListener::getInstance()->holdsEvents() &&
           engine_idle();
}

::testing::AssertionResult ScenarioTest::wait_idle(std::chrono::seconds limit)
{
    constexpr auto never = std::chrono::steady_clock::time_point::max();
    const auto deadline = std::chrono::steady_clock::now() + ruvedtest::scaled(limit);
    auto quiet_since = never;
    steady_looks looks;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto now = std::chrono::steady_clock::now();
        const std::size_t asked = platform.request_count();
        const bool idle = idle_now();
        if (looks.record(idle, asked, platform.request_count()))
            return ::testing::AssertionSuccess();
        if (!idle) {
            quiet_since = never;
            if (skip_when_only_waits_left())
                continue;
        } else if (quiet_since == never)
            quiet_since = now;
        else if (now - quiet_since >= quiet_period)
            return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(poll_step);
    }
    EventManager* engine = EventManager::getInstance();
    std::ostringstream state;
    engine->runOnCoordinator([engine, &state] {
        state << "pending=" << engine->getPendingEventNumber()
              << " running=" << engine->getProcessEventNumber() << " transfers=" << engine->runningTransfers()
              << " delayed remote=" << engine->delayedRemoteEvents().size()
              << " delayed local=" << engine->delayedLocalEvents().size()
              << " announced=" << live_announcements(*engine) << " phase=" << engine->getEventManagerStatus()
              << " parked=" << engine->runsParked();
    });
    state << " watchers holding=" << LocalEventListener::getInstance()->holdsEvents();
    return ::testing::AssertionFailure() << "the client did not become idle: " << state.str() << "\n"
                                         << log_tail();
}

tree_snapshot ScenarioTest::cache(bool local) const
{
    tree_snapshot out;
    std::unique_ptr<FolderInfoCustom> tree(
        databasesynchronisation::get_instance()->get_folder(-1, task_id, local));
    if (const FolderInfoCustom* synchronised = find_folder(tree.get(), work))
        out = cache_snapshot(*synchronised);
    return out;
}

void ScenarioTest::expect_both_sides(const tree_snapshot& expected)
{
    EXPECT_EQ(disk(), expected) << "disk (left) and expected (right):\n" << difference(disk(), expected);
    EXPECT_EQ(remote(), expected) << "platform (left) and expected (right):\n"
                                  << difference(remote(), expected);
    EXPECT_TRUE(converged());
    if (HasFailure())
        std::cout << log_tail();
}

std::size_t ScenarioTest::local_events_waiting()
{
    EventManager* engine = EventManager::getInstance();
    std::size_t n = 0;
    engine->runOnCoordinator([engine, &n] { n = engine->localEventsWaitingForAHold(); });
    return n;
}

::testing::AssertionResult ScenarioTest::converged()
{
    const tree_snapshot on_disk = disk();
    const tree_snapshot on_platform = remote();
    if (on_disk != on_platform)
        return ::testing::AssertionFailure() << "disk (left) and platform (right) differ:\n"
                                             << difference(on_disk, on_platform);
    for (const bool local : {true, false}) {
        const tree_snapshot cached = cache(local);
        if (cached != names_of(on_disk))
            return ::testing::AssertionFailure()
                   << (local ? "local" : "remote") << " cache (left) and disk (right) differ:\n"
                   << difference(cached, names_of(on_disk));
    }
    return ::testing::AssertionSuccess();
}

void ScenarioTest::remote_tree(const tree_snapshot& tree)
{
    for (const auto& entry : tree) {
        if (entry.second == folder_mark)
            remote_folder(entry.first);
        else
            remote_file(entry.first, entry.second);
    }
}

std::uint64_t ScenarioTest::remote_id(const std::string& path)
{
    std::uint64_t at = static_cast<std::uint64_t>(work);
    std::string rest = path;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string name = rest.substr(0, slash);
        rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
        const std::optional<std::uint64_t> child = platform.tree().child_named(at, name);
        if (!child) {
            ADD_FAILURE() << "no platform entry " << path;
            return 0;
        }
        at = *child;
    }
    return at;
}

std::uint64_t ScenarioTest::remote_folder(const std::string& path)
{
    const auto parts = split(path);
    return platform.tree().add_folder(remote_id(parts.first), parts.second, other_author);
}

std::uint64_t ScenarioTest::remote_file(const std::string& path, const std::string& content)
{
    const auto parts = split(path);
    return platform.tree().add_file(remote_id(parts.first), parts.second, content, other_author);
}

void ScenarioTest::remote_write(const std::string& path, const std::string& content)
{
    EXPECT_TRUE(platform.tree().write_file(remote_id(path), content, other_author)) << path;
}

void ScenarioTest::remote_rename(const std::string& path, const std::string& name)
{
    EXPECT_TRUE(platform.tree().rename(remote_id(path), name, other_author)) << path;
}

void ScenarioTest::remote_move(const std::string& path, const std::string& new_parent)
{
    EXPECT_TRUE(platform.tree().move(remote_id(path), remote_id(new_parent), other_author)) << path;
}

void ScenarioTest::remote_delete(const std::string& path)
{
    EXPECT_TRUE(platform.tree().remove(remote_id(path), other_author)) << path;
}

void ScenarioTest::make_files(bool on_platform, const std::string& folder, int count, tree_snapshot& expected)
{
    if (on_platform)
        remote_folder(folder);
    else
        local_folder(folder);
    expected[folder] = folder_mark;
    for (int i = 0; i < count; ++i) {
        const std::string name = folder + "/f" + std::to_string(i) + ".txt";
        const std::string content = (on_platform ? "platform file " : "disk file ") + std::to_string(i) +
                                    std::string(static_cast<std::size_t>(100 * (i % 50)), 'x');
        if (on_platform)
            remote_file(name, content);
        else
            local_file(name, content);
        expected[name] = md5_hex(content);
    }
}

void ScenarioTest::local_folder(const std::string& path) const
{
    std::filesystem::create_directories(local(path));
}

void ScenarioTest::local_file(const std::string& path, const std::string& content) const
{
    // As an editor's save: nothing is written into a folder that is not
    // there. Said aloud, else the scenario would blame the client for a
    // file that never existed.
    std::ofstream out(local(path), std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out)
        ADD_FAILURE() << "nothing written at \"" << path << "\": its folder is not on the disk";
}

void ScenarioTest::local_rename(const std::string& from, const std::string& to) const
{
    std::filesystem::rename(local(from), local(to));
}

void ScenarioTest::local_delete(const std::string& path) const
{
    std::filesystem::remove_all(local(path));
}

std::string ScenarioTest::log_tail()
{
    const std::string text = log.text();
    if (const char* keep_to = std::getenv("RUVED_SCENARIO_LOG"))
        write_file(keep_to, text);
    constexpr std::size_t keep = 20000;
    return text.size() > keep ? text.substr(text.size() - keep) : text;
}

bool ScenarioTest::only_retries_left()
{
    EventManager* engine = EventManager::getInstance();
    if (engine->getEventManagerStatus() != EventManager::Sync)
        return false;
    const LocalEventListener* watchers = LocalEventListener::getInstance();
    if (watchers->holdsEvents())
        return false;
    bool waiting = false;
    engine->runOnCoordinator([engine, &waiting] {
        engine->calculateNumberEventList();
        // Uploads waiting for their spaced retry are pending, and wait like
        // the delayed events; the loops of a task whose first synchronisation
        // waits for one do not park.
        const auto spaced = static_cast<int>(engine->uploadsWaitingToBeTriedAgain());
        waiting = (engine->runsParked() || spaced != 0) && engine->getPendingEventNumber() == spaced &&
                  engine->getProcessEventNumber() == 0 && engine->runningTransfers() == 0 &&
                  (spaced != 0 || !engine->delayedRemoteEvents().isEmpty() ||
                   !engine->delayedLocalEvents().isEmpty());
    });
    return waiting && !watchers->holdsEvents();
}

::testing::AssertionResult ScenarioTest::wait_idle_with_retries(std::chrono::seconds limit, int& retry_rounds)
{
    constexpr auto never = std::chrono::steady_clock::time_point::max();
    const auto deadline = std::chrono::steady_clock::now() + ruvedtest::scaled(limit);
    auto quiet_since = never;
    auto waiting_since = never;
    steady_looks idle_looks;
    steady_looks waiting_looks;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto now = std::chrono::steady_clock::now();
        std::size_t asked = platform.request_count();
        const bool idle = idle_now();
        if (idle_looks.record(idle, asked, platform.request_count()))
            return ::testing::AssertionSuccess();
        if (idle) {
            waiting_looks.forget();
            waiting_since = never;
            if (quiet_since == never)
                quiet_since = now;
            else if (now - quiet_since >= quiet_period)
                return ::testing::AssertionSuccess();
        } else {
            quiet_since = never;
            if (skip_when_only_waits_left()) {
                waiting_looks.forget();
                continue;
            }
            asked = platform.request_count();
            const bool waiting = only_retries_left();
            const bool steady = waiting_looks.record(waiting, asked, platform.request_count());
            if (!waiting)
                waiting_since = never;
            else if (waiting_since == never)
                waiting_since = now;
            if (steady || (waiting && now - waiting_since >= quiet_period)) {
                EventManager* engine = EventManager::getInstance();
                engine->runOnCoordinator([engine] {
                    engine->retrySpacedUploadsNow();
                    engine->loadDelayedEventList();
                });
                ++retry_rounds;
                waiting_since = never;
                waiting_looks.forget();
            }
        }
        std::this_thread::sleep_for(poll_step);
    }
    return wait_idle(std::chrono::seconds(0));
}

void ScenarioTest::local_delete_as_rm(const std::string& path) const
{
    std::error_code refused; // "Directory not empty" is the client's, not a fault of the test
    std::filesystem::remove_all(local(path), refused);
}

} // namespace scenariotest
