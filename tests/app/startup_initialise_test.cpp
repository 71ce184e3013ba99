// The initialisation against the fake platform: the platform version rule,
// the transfer thread counts from the public configuration, a task whose
// remote folder is gone, and every seam installed once the start-up ran.
#include "MiscClasses/folderrights.h"
#include "app/maintenance/startoptions.h"
#include "app/startup/commandservers.h"
#include "app/startup/frepeat.h"
#include "app/startup/signinpause.h"
#include "app/startup/startupruntime.h"
#include "app/startup/startupseams.h"
#include "app/startup/taskretry.h"
#include "engine/EventManager.h"
#include "ipc/overlayhelper.h"
#include "lifecycle/applicationinitialisation.h"
#include "model/state_manager.h"
#include "presync/pollermanager.h"
#include "presync/threadmanagement.h"
#include "tests/app/startup_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/loopback_listener.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

using namespace startuptest;

// Runs the real initialisation inside the test process and then looks at what it left behind: the
// log, the stored tasks, the thread counts, the watchers and the seams. What a case changes on the
// fake platform, in the stored configuration or in process-wide settings has to be in place before
// the start reads it. Cases about retries replace a process-wide pause function, play the quit
// with a stop request and put the function back. Log checks mostly go through stopped_log(), which
// ends the started threads first.
struct VersionCase
{
    std::string name;
    std::string version;
    bool starts;
};

class StartupVersionTest : public StartupTest, public ::testing::WithParamInterface<VersionCase>
{
};

TEST_P(StartupVersionTest, OnlyPlatformsFrom6_1_1080Start)
{
    const VersionCase& c = GetParam();
    platform.set_version(c.version);
    // Goes in as true, so a false afterwards shows that initialise() cleared it.
    bool show_error = true;
    EXPECT_EQ(start(show_error), c.starts);
    const std::string text = stopped_log();
    // Built for the accepted versions as well, where the log must not contain it.
    const std::string refused = tr("TV2_INVALID_PLATFORM_VERSION", c.version, "6.1.1080");
    if (c.starts) {
        EXPECT_TRUE(show_error);
        EXPECT_NE(text.find(tr("TV2_PLATFORM_VERSION", c.version)), std::string::npos);
        EXPECT_EQ(text.find(refused), std::string::npos);
    } else {
        EXPECT_FALSE(show_error) << "the user was told already";
        EXPECT_NE(text.find(refused), std::string::npos);
        EXPECT_NE(text.find(tr("TV_GUI_PLATFORM_VERSION_ERROR")), std::string::npos);
        EXPECT_EQ(apimanager::get_instance()->get_connection_state(), brinx::connectionstate::disconnected);
    }
}

// The first two rows sit on either side of the limit, which is itself accepted. 7.0.0 has smaller
// second and third parts than 6.1.1080, so it would fail if each part were compared alone.
INSTANTIATE_TEST_SUITE_P(Table, StartupVersionTest,
                         ::testing::Values(VersionCase{"TooOld6_1_1079", "6.1.1079", false},
                                           VersionCase{"Minimum6_1_1080", "6.1.1080", true},
                                           VersionCase{"Newer7_0_0", "7.0.0", true}),
                         CaseName());

struct ThreadCase
{
    std::string name;
    // Without a value the counts come from the public configuration, which the fixture sets to 4
    // and 6.
    std::optional<int> command_line; // "threadsnumber <n>"
    int presync;
    int sync;
};

class StartupThreadsTest : public StartupTest, public ::testing::WithParamInterface<ThreadCase>
{
};

TEST_P(StartupThreadsTest, TransferThreadCounts)
{
    const ThreadCase& c = GetParam();
    // Set before the start, which is when the counts are chosen.
    if (c.command_line)
        startoptions::set_transfer_threads(*c.command_line);
    bool show_error = true;
    ASSERT_TRUE(start(show_error));
    EXPECT_EQ(EventManager::getInstance()->getPresyncThreadNumber(), c.presync);
    EXPECT_EQ(EventManager::getInstance()->getSyncThreadNumber(), c.sync);
    ASSERT_NE(applicationinitialisation::getInstance()->getServerConfig(), nullptr);
    // The command line overrides the counts in use, not the loaded configuration: with 3 given,
    // both engine counts are 3 while the configuration still says 6.
    EXPECT_EQ(applicationinitialisation::getInstance()->getServerConfig()->sync_thread, 6u);
}

INSTANTIATE_TEST_SUITE_P(Table, StartupThreadsTest,
                         ::testing::Values(ThreadCase{"FromTheServerConfiguration", std::nullopt, 4, 6},
                                           ThreadCase{"CommandLineCountKeepsBoth", 3, 3, 3}),
                         CaseName());

TEST_F(StartupTest, ARemoteFolderGoneMakesTheTaskTracesGoAndTheOverlayHelperStillHearsOfIt)
{
    // Listening before the start, so that messages sent during the initialisation are caught.
    LoopbackListener overlay(LoopbackListener::record_then_reply("ok\n", std::chrono::milliseconds(200)));
    overlayhelper::set_port(overlay.port());
    localhelpers::set_enabled(true);
    // The task's remote folder (the account's root) no longer exists on the platform.
    auto* facade = databasesynchronisation::get_instance();
    // The fixture has already stored the task, so the start finds a task that points to a folder
    // the platform no longer has.
    ASSERT_TRUE(platform.tree().remove(static_cast<std::uint64_t>(root), account.id));

    bool show_error = true;
    EXPECT_TRUE(start(show_error)) << "the task list is not empty";
    EXPECT_FALSE(task_registered(task_id));
    std::string direction;
    bool synced = false;
    // A task with a stored status gives 1, as in the rights test below; -1 means there is no row.
    EXPECT_EQ(facade->getTaskStatus(task_id, direction, synced), -1) << "tasksync row purged";
    EXPECT_EQ(LocalEventListener::getInstance()->watcher(task_id), nullptr) << "the task was not started";
    // Waits for three messages and then searches them all, so the place of the "add_" message
    // among them does not matter.
    ASSERT_TRUE(overlay.wait_for(3, std::chrono::seconds(20)));
    const std::vector<std::string> received = overlay.received();
    EXPECT_NE(std::find(received.begin(), received.end(), "add_" + sync_folder), received.end());
    // The listener is local to this test and goes before the fixture's own clean-up, so the helper
    // calls are switched off while it still exists.
    localhelpers::set_enabled(false);
    const std::string text = stopped_log();
    EXPECT_NE(text.find(tr("TV_GUI_TASK_REMOTE_FOLDER_DELETED", sync_folder)), std::string::npos);
    EXPECT_NE(text.find("[DBG] Purge du cache relatif a la tache de synchronisation taid=" +
                        std::to_string(task_id)),
              std::string::npos);
}

struct RightsCase
{
    std::string name;
    bool platform_rights;
    bool stored_rights;
};

class StartupRightsTest : public StartupTest, public ::testing::WithParamInterface<RightsCase>
{
};

// Each row pairs what the platform says with what was stored at the last run. SwitchedOn changes
// the flag and marks the task as not synchronised; SwitchedOff changes the flag and logs it, but
// the task stays synchronised; StaysOn touches neither.
TEST_P(StartupRightsTest, ThePlatformsRightsFlagIsSavedAndMarksTasksForANewSynchronisation)
{
    const RightsCase& c = GetParam();
    platform.set_public_config("{\"features\":{\"lock_read\":true},\"tolvane\":{\"rights\":" +
                               std::string(c.platform_rights ? "true" : "false") + "},\"config\":{}}");
    auto* facade = databasesynchronisation::get_instance();
    std::unique_ptr<userconfig> stored = facade->get_config();
    ASSERT_TRUE(stored);
    stored->rightsenabled = c.stored_rights;
    ASSERT_TRUE(facade->set_config(stored.get()));
    // The task starts out as synchronised, so a false read back after the start can only come from
    // the start itself.
    ASSERT_TRUE(facade->addTaskStatus(task_id, "none", true));
    // A synchronised task has its caches and its last handled event.
    mark_synchronised(task_id);
    // Drops the configuration held in memory, so that the start loads the flag just stored through
    // the facade.
    configurationmanager::dispose();

    bool show_error = true;
    ASSERT_TRUE(start(show_error));
    EXPECT_EQ(configurationmanager::get_instance()->get_config().rightsenabled, c.platform_rights);
    EXPECT_EQ(brinx::ntfs::get_server_rights(),
              c.platform_rights ? brinx::ntfs::server_rights::on : brinx::ntfs::server_rights::off);
    const bool changed = c.platform_rights != c.stored_rights;
    std::string direction;
    bool synced = true;
    ASSERT_EQ(facade->getTaskStatus(task_id, direction, synced), 1);
    EXPECT_EQ(synced, !(changed && c.platform_rights))
        << "switched on: the task counts as never synchronised";
    // Compared in both directions: the line must be there after a change and absent when the flag
    // stayed the same.
    EXPECT_EQ(stopped_log().find("[DBG] Gestion des droits modifiee sur la plateforme") != std::string::npos,
              changed);
}

INSTANTIATE_TEST_SUITE_P(Table, StartupRightsTest,
                         ::testing::Values(RightsCase{"SwitchedOn", true, false},
                                           RightsCase{"StaysOn", true, true},
                                           RightsCase{"SwitchedOff", false, true}),
                         CaseName());

// Plays a sign-in that keeps getting status 402. The initialisation runs on a second thread,
// because it does not return until the stop request, which this thread makes after seeing two
// attempts.
TEST_F(StartupTest, PaymentRequiredAtSignInIsRetriedUntilTheQuit)
{
    platform.script_always("GET", "/api/account", FaultStep::answer(402, "{}"));
    // The pauses between attempts recorded, each the program's pause for a
    // tenth of its time (the quit still ends it).
    std::mutex pauses_mutex;
    // Filled by the thread that runs the initialisation and read by the test, hence the mutex.
    std::vector<std::uint32_t> pauses;
    const frepeat::pauser saved = signin_pause();
    signin_pause() = [&](std::uint32_t ms) {
        {
            std::lock_guard<std::mutex> lock(pauses_mutex);
            pauses.push_back(ms);
        }
        // Hands on to the real pause, which a stop request can interrupt; a plain sleep here would
        // not show that the quit ends it. 3000 ms becomes 300 ms.
        return saved(ms / 10);
    };
    applicationinitialisation* init = applicationinitialisation::getInstance();
    init->init_singletons();
    install_startup_seams();
    bool show_error = true;
    auto started = std::async(std::launch::async, [&] { return init->initialise(show_error); });
    // A second sign-in attempt comes after the pause between attempts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The deadline keeps a start that never tries again from hanging the test here; the assertion
    // below then reports it.
    while (platform.requests_to("/api/account").size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(platform.requests_to("/api/account").size(), 2u);
    stoprequest::instance().request();
    const bool ended = started.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Put back before the next assertion, which may leave the test while the lambda refers to its
    // local variables.
    signin_pause() = saved;
    ASSERT_TRUE(ended) << "the quit ends the pause";
    {
        std::lock_guard<std::mutex> lock(pauses_mutex);
        ASSERT_FALSE(pauses.empty());
        // The length is recorded before it is divided by ten, so it is the 3000 ms that the log
        // line names.
        EXPECT_EQ(pauses.front(), 3000u);
    }
    EXPECT_FALSE(started.get());
    // A start ended by the quit fails without asking the caller for an error message, just as
    // nothing was shown for the 402 itself.
    EXPECT_FALSE(show_error);
    const std::string text = stopped_log();
    EXPECT_NE(text.find("Erreur de connexion, status=3, nouvelle tentative dans 3000 ms"), std::string::npos);
    EXPECT_EQ(text.find(tr("TV_GUI_CONNECTING_LOGINPASSWORD_ERROR")), std::string::npos) << "nothing shown";
}

// Malformed answers count as no usable answer, so the start keeps asking without a limit. The test
// records how the pauses grow and then ends the loop with a stop request.
TEST_F(StartupTest, APlatformAnsweringGarbageIsAskedLessAndLessOften)
{
    platform.script_always("GET", "/api/sync/", FaultStep::malformed("<html>not json"));
    std::mutex mutex;
    std::vector<std::uint32_t> pauses;
    const frepeat::pauser saved = frepeat::pause();
    // Stands in for the real pause: it records the length, waits 5 ms so that the loop does not
    // spin, and returns false once a stop is requested, which ends the loop.
    frepeat::pause() = [&](std::uint32_t ms) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            pauses.push_back(ms);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !stoprequest::instance().requested();
    };
    applicationinitialisation* init = applicationinitialisation::getInstance();
    init->init_singletons();
    install_startup_seams();
    bool show_error = true;
    auto started = std::async(std::launch::async, [&] { return init->initialise(show_error); });
    const auto enough = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        // Fourteen pauses hold thirteen doublings, a factor of 8192, so even a first pause of 50
        // ms gets past the cap of 180000 ms.
        return pauses.size() >= 14;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!enough() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stoprequest::instance().request();
    ASSERT_EQ(started.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(started.get());
    // Only after get() has returned, since until then the other thread may still call the lambda.
    frepeat::pause() = saved;
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_GE(pauses.size(), 14u) << stopped_log();
    // Each pause doubles the one before, up to a few minutes, never more.
    for (std::size_t i = 1; i < pauses.size(); ++i)
        EXPECT_EQ(pauses[i], std::min<std::uint32_t>(pauses[i - 1] * 2, frepeat::max_delay_ms)) << i;
    // Shows that the run was long enough to reach the cap; the loop above would also pass on
    // pauses that never got there.
    EXPECT_EQ(pauses.back(), frepeat::max_delay_ms);
    // Bounds the constant itself, so raising the cap above five minutes fails here.
    EXPECT_LE(frepeat::max_delay_ms, 300000u);
}

// The start must succeed although its one task fails, and the task must then be started from a
// retry that runs beside it. The pause function doubles as the platform's recovery: it lifts the
// faults after a set number of pauses.
TEST_F(StartupTest, ATaskThatFailsToStartIsTriedAgainWithGrowingPausesAndTheUserIsTold)
{
    // The task's folder cannot be listed until the platform recovers.
    platform.script_always("GET", "/api/folder/{id}", FaultStep::answer(500, "{}"));
    platform.script_always("GET", "/api/folders", FaultStep::answer(500, "{}"));
    std::mutex mutex;
    std::vector<std::uint32_t> pauses;
    const frepeat::pauser saved = frepeat::pause();
    frepeat::pause() = [&](std::uint32_t ms) {
        std::size_t count = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            pauses.push_back(ms);
            count = pauses.size();
        }
        // Counts the pauses of all callers, the start's own and the task's. Equality makes the
        // recovery happen once.
        if (count == 3)
            platform.clear_faults();
        return !stoprequest::instance().requested();
    };
    bool show_error = true;
    // Kept rather than asserted here, because the pause function has to be put back before the
    // test may return.
    const bool started = start(show_error);
    // The start-up goes on; the task is tried again beside it.
    const std::string started_line = "[APP] Tache de synchronisation demarree apres";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Reads the log file directly: log.text() would end the log writer while the retry still has
    // lines to write.
    while (ruvedtest::read_file(log.path()).find(started_line) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Taken while the started threads still run, as the next line stops them.
    const bool watched = LocalEventListener::getInstance()->watcher(task_id) != nullptr;
    // Once they have stopped nothing adds to the pauses any more, so they are read below without
    // the mutex.
    stop_started();
    frepeat::pause() = saved;
    ASSERT_TRUE(started) << stopped_log();
    EXPECT_TRUE(watched) << "started on a later try";
    EXPECT_TRUE(task_registered(task_id));
    // The task's own pauses (after the start-up's own, shorter ones) double.
    std::vector<std::uint32_t> task_pauses;
    for (const std::uint32_t pause : pauses)
        if (pause >= taskretry::first_pause_ms)
            task_pauses.push_back(pause);
    ASSERT_GE(task_pauses.size(), 2u);
    // The first pause is the 5 s named in the log lines below, the second 10 s.
    EXPECT_EQ(task_pauses[0], taskretry::first_pause_ms);
    EXPECT_EQ(task_pauses[1], 2 * taskretry::first_pause_ms);
    // Thirty doublings of 5 s would not fit in 32 bits, so this also shows that a high count ends
    // at the longest pause instead of wrapping round to a short one.
    EXPECT_EQ(taskretry::pause_after(30), taskretry::longest_pause_ms);
    const std::string text = stopped_log();
    // The line the interface shows says which folder waits and for how long.
    EXPECT_NE(text.find(tr("TV_GUI_TASK_INIT_RETRY", sync_folder, std::string("5"))), std::string::npos)
        << text;
    EXPECT_NE(text.find("[APP] Demarrage de la tache de synchronisation en echec taid=" +
                        std::to_string(task_id) + ", essai 1, nouvel essai dans 5 s"),
              std::string::npos)
        << text;
    // The line for a task given up must be absent, since this one is only waiting for its next
    // try.
    EXPECT_EQ(text.find("[APP] Erreur lors de l'initialisation de la tache"), std::string::npos);
}

// The plain case that the two failing ones are measured against: with no fault set, the task is
// registered and has a watcher as soon as the start returns.
TEST_F(StartupTest, AReachableTaskIsWatchedAndRegistered)
{
    bool show_error = true;
    ASSERT_TRUE(start(show_error));
    EXPECT_TRUE(task_registered(task_id));
    EXPECT_NE(LocalEventListener::getInstance()->watcher(task_id), nullptr);
    EXPECT_EQ(apimanager::get_instance()->get_connection_state(), brinx::connectionstate::connected);
}

TEST_F(StartupTest, EverySeamIsOnItsDefaultBeforeAndInstalledAfterTheStart)
{
    // Seams are process-wide, so this holds only while no earlier start in the same process has
    // installed them.
    for (const startupseam& seam : startup_seams())
        EXPECT_FALSE(seam.installed()) << seam.name << " reports installed before the start-up";
    // Made before the start and kept alive to the end of the test; it supplies the shell and the
    // local servers that the start does not install itself.
    startupruntime runtime; // the headless shell and local servers
    bool show_error = true;
    ASSERT_TRUE(start(show_error));
    // Compared with an empty list rather than tested for emptiness, so that a failure prints the
    // names of the seams left over.
    EXPECT_EQ(seams_left_on_default(), std::vector<std::string>{});
}

TEST_F(StartupTest, LinkRequestsThatOnlyLogAreASeamLeftOnDefault)
{
    // Installs real command servers over headless windows before the start. The servers' slot is
    // then filled, yet link requests have no window to open, which must still be reported.
    localservers_slot().install(
        std::make_shared<commandservers>(std::make_shared<headless_command_windows>()));
    bool show_error = true;
    ASSERT_TRUE(start(show_error));
    const std::vector<std::string> left = seams_left_on_default();
    // Searched for, not compared with the whole list, because without a startupruntime other seams
    // may be left on their default too.
    EXPECT_NE(std::find(left.begin(), left.end(), "link_windows"), left.end());
}

// The pipeline's thread owners go with the other threads at the exit: what
// they started is joined and a later use finds them fresh.
TEST_F(StartupTest, TheStopEndsThePipelinesThreadOwners)
{
    bool show_error = true;
    ASSERT_TRUE(start(show_error));
    // The handlers and the sorter are started explicitly, so that the stop has running threads to
    // end.
    threadmanagement::get_instance()->start_events_handlers();
    threadmanagement::get_instance()->start_events_sorter();
    // Without running handlers the empty list checked after the stop would prove nothing.
    ASSERT_FALSE(threadmanagement::get_instance()->handler_thread_ids().empty());
    std::vector<syncjob> none;
    std::uint64_t last_event = 0;
    ASSERT_TRUE(
        pollermanager::get_instance()->start_poller(apimanager::get_instance()->get_api(), last_event, none));

    // Called on its own, without the engine's shutdown that stop_started() adds, so the checks
    // below concern this call alone.
    applicationinitialisation::getInstance()->stop_started_threads();

    EXPECT_FALSE(threadmanagement::get_instance()->events_handlers_started());
    EXPECT_FALSE(threadmanagement::get_instance()->events_sorter_started());
    EXPECT_TRUE(threadmanagement::get_instance()->handler_thread_ids().empty());
    EXPECT_FALSE(pollermanager::get_instance()->poller_started());
    EXPECT_EQ(pollerstatus::stopped, pollermanager::get_instance()->get_poller_status());
}

// The singletons' disposal takes the handler and sorter threads' owner
// with it, its threads joined.
TEST_F(StartupTest, DisposingTheSingletonsEndsTheThreadManagement)
{
    applicationinitialisation* init = applicationinitialisation::getInstance();
    init->init_singletons();
    // One thread, unlike the count a fresh owner starts with, so the two owners can be told apart
    // later.
    threadmanagement::get_instance()->set_threads_number(1);
    threadmanagement::get_instance()->start_events_handlers();
    ASSERT_EQ(1u, threadmanagement::get_instance()->handler_thread_ids().size());

    // No start took place here: disposal alone has to join the running handler.
    init->dispose_singletons();

    EXPECT_FALSE(threadmanagement::get_instance()->events_handlers_started());
    EXPECT_TRUE(threadmanagement::get_instance()->handler_thread_ids().empty());
    threadmanagement::get_instance()->start_events_handlers();
    // If the old owner had survived, its setting of 1 would still hold and one thread would run.
    // Two show that a new owner was made.
    EXPECT_EQ(2u, threadmanagement::get_instance()->handler_thread_ids().size())
        << "a fresh owner, two threads";
    // The new owner came after dispose_singletons(), so its two threads need a disposal of their
    // own.
    threadmanagement::dispose();
}

TEST_F(StartupTest, NoThreadIsLeftOnceTheStartUpStopped)
{
    // Taken once the fixture is set up, so it already includes the fake platform's listening
    // thread, the coordinator and the connection watcher. These are the three subtracted at the
    // end.
    const std::size_t before = thread_count();
    const std::string names_before = thread_names();
    bool show_error = true;
    ASSERT_TRUE(start(show_error));
    EXPECT_GT(thread_count(), before) << "writer, cron, event numbers and watcher threads run";
    applicationinitialisation::getInstance()->stop_started_threads();
    // As the exit does: the engine's listener keeps its thread between polls
    // while the engine runs, and a run it starts would make the path-state
    // writer again after its disposal.
    QThread* coordinator = EventManager::getInstance()->coordinatorThread();
    coordinator->quit();
    coordinator->wait();
    EventManager::getInstance()->stopEngineThreads();
    // Follows the engine's stop, as an engine still running could create the writer again.
    state_manager::dispose();
    // The fake platform serves the engine's requests on threads of its own:
    // stopped, it leaves none, and its listening thread (there before the
    // start-up, no request had been made yet) goes too.
    platform.stop();
    // The engine's stop also ends its coordinator and connection watcher
    // (both there before the start-up too).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A joined thread can stay listed under /proc for a moment, so the count is polled. With 5
    // threads before the start, 2 must remain.
    while (thread_count() > before - 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // An exact match: one thread more is a leak, and one fewer means that something else ended
    // too. The names of both moments help to find which.
    EXPECT_EQ(thread_count(), before - 3) << "before:\n" << names_before << "after:\n" << thread_names();
}

} // namespace

} // namespace RUVED_UNITY_ID
