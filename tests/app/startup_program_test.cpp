// The program itself: a second start hands over to the running instance and
// ends with 1; a normal start runs until it is asked to quit, then cleans up.
#include "MiscClasses/appfilesystem.h"
#include "app/startup/initapp.h"
#include "ipc/externalconfig.h"
#include "platform/recording_services.h"
#include "platform/services.h"
#include "storage/databasesynchronisation.h"
#include "storage/userconfig.h"
#include "tests/api/api_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/file_wait.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/temp_env.h"
#include "tests/support/time_factor.h"

#include <QProcess>
#include <QUrl>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

using namespace ruvedtest;

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Clang answers through __has_feature and GCC through __SANITIZE_THREAD__, so both are asked. The
// feature test is nested in its own #if because a compiler without __has_feature could not parse
// the call in a shared condition.
#define RUVED_TEST_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define RUVED_TEST_UNDER_TSAN 1
#endif

// The exit log's count of the threads still there once the start-up's threads
// are stopped: the main thread and the log writer, stopped as main returns.
// ThreadSanitizer's runtime adds a thread of its own to the program it
// checks, started with the first other thread and never ended.
std::string threads_left_line()
{
#ifdef RUVED_TEST_UNDER_TSAN
    constexpr int sanitizer_threads = 1;
#else
    constexpr int sanitizer_threads = 0;
#endif
    // A plain build expects "fils restants : 2", a ThreadSanitizer build "fils restants : 3". The
    // newline belongs to the match: without it a count of 20 or more, such as "20", would also be
    // found.
    return "[APP] Fils d'execution du demarrage arretes ; fils restants : " +
           std::to_string(2 + sanitizer_threads) + "\n";
}

// Runs the program to its end and blocks the caller meanwhile. A crash gives -1, so it cannot be
// taken for one of the exit codes the tests expect. A run longer than 60 s is recorded as a
// failure without leaving the function, and the QProcess destructor then kills the child.
int run_program(const QStringList& args)
{
    QProcess process;
    process.start(RUVED_APP_PATH, args);
    EXPECT_TRUE(process.waitForFinished(60000));
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEST(SecondStart, ExitsWithOneAndAsksTheRunningInstanceToComeToTheFront)
{
    FakeHome home;
    // The instance lock of this home, not of an earlier case's.
    platform::services().reset();
    LoopbackListener server(LoopbackListener::record_then_reply("\r\n", std::chrono::milliseconds(300)));
    // Published before the child is launched, since the child has to find the listener's port when
    // it hands over.
    ASSERT_TRUE(externalconfig::set_tcp_server_port(server.port()));
    // This process is the running instance.
    ASSERT_TRUE(platform::services().instance()->acquire());
    EXPECT_EQ(run_program({}), 1);
    // Released only after the child has ended. With the lock free earlier, the child could become
    // the running instance itself and stay up instead of ending with 1.
    platform::services().instance()->release();
    ASSERT_TRUE(server.wait_for(1, std::chrono::seconds(20)));
    // The whole list is compared, so a second message or a different one fails as well as a
    // missing one.
    EXPECT_EQ(server.received(), std::vector<std::string>{"b|\n"});
}

// One row of the table: the folders become the tasks in the given order, and the order matters
// because the first folder is the answer when the parents differ.
struct OpenerCase
{
    std::string name;
    std::vector<std::string> folders; // relative to the home
    std::string opened;               // relative; "" : nothing opened
};

// Replaces the desktop service by a recorder, so that nothing is really opened. The recorder is a
// member with an initialiser and therefore exists before the constructor body installs it; the
// destructor body puts the services back before the recorder and the home are destroyed.
class SecondStartOpener : public ::testing::TestWithParam<OpenerCase>
{
protected:
    SecondStartOpener() { platform::services().set_desktop(desktop); }
    ~SecondStartOpener() override { platform::services().reset(); }

    FakeHome home;
    std::shared_ptr<platform::recording_desktop> desktop = std::make_shared<platform::recording_desktop>();
};

TEST_P(SecondStartOpener, OpensTheTaskFolderByTheParentRule)
{
    const OpenerCase& c = GetParam();
    userconfig config;
    for (const std::string& folder : c.folders) {
        syncjob task;
        task.local_folder = home.root() + "/" + folder;
        config.tasks.push_back(task);
    }
    // Called in this process, not through a child, because the recorder can only see what is
    // opened here. The 1 is the exit code of a second start.
    EXPECT_EQ(init::hand_over_to_running_instance(false, config), 1);
    const std::vector<std::string> expected{
        QUrl::fromLocalFile(QString::fromStdString(home.root() + "/" + c.opened))
            .toString(QUrl::FullyEncoded)
            .toStdString()};
    EXPECT_EQ(desktop->opened(), expected);
}

// Traced through the rule: A/x alone opens A/x; A/x and A/y share the parent A, so A is opened;
// A/x and B/y have the parents A and B, so the first task's folder A/x is opened.
INSTANTIATE_TEST_SUITE_P(Table, SecondStartOpener,
                         ::testing::Values(OpenerCase{"OneTaskItsFolder", {"A/x"}, "A/x"},
                                           OpenerCase{"SameParentTheParent", {"A/x", "A/y"}, "A"},
                                           OpenerCase{"OtherParentsTheFirstFolder", {"A/x", "B/y"}, "A/x"}),
                         CaseName());

TEST(SecondStartOpenerDefault, ADefaultConfigurationOpensNothing)
{
    FakeHome home;
    auto desktop = std::make_shared<platform::recording_desktop>();
    platform::services().set_desktop(desktop);
    userconfig config;
    // Having nothing to open does not change the result: the second start still ends with 1.
    EXPECT_EQ(init::hand_over_to_running_instance(true, config), 1);
    EXPECT_TRUE(desktop->opened().empty());
    platform::services().reset();
}

TEST(NormalStart, RunsUntilAskedToQuitThenRemovesItsFilesAndEndsWithZero)
{
    FakeHome home;
    // A configured client whose platform does not answer: the start keeps
    // signing in until the quit. The facade on this home, not on an earlier case's.
    databasesynchronisation::dispose();
    auto* facade = databasesynchronisation::get_instance();
    userconfig stored;
    stored.apiHost = "127.0.0.1";
    // Nobody listens on this port, so the sign-in cannot succeed and the program is still busy
    // starting when it is asked to quit.
    stored.port = unused_loopback_port();
    stored.accountid = "1001";
    stored.username = "alice";
    ASSERT_TRUE(facade->set_config(&stored));
    syncjob task;
    task.local_folder = home.root() + "/Sync";
    std::filesystem::create_directories(task.local_folder);
    task.remote_folder_id = 5;
    ASSERT_GT(facade->addTask(task), 0);
    // This process lets go of the facade before the child starts on the same stored data.
    databasesynchronisation::dispose();
    // Left by an earlier run that ended abnormally.
    ASSERT_TRUE(externalconfig::set_tcp_server_port(6060));
    // These two entries give the checks at the end their meaning: without them, a file that was
    // never written would pass for one that was removed.
    ASSERT_TRUE(externalconfig::set_states_cache_location("/nowhere"));

    QProcess process;
    process.start(RUVED_APP_PATH, QStringList());
    ASSERT_TRUE(process.waitForStarted(30000));
    const std::string log_path = filesystem::get_default_log_file_location();
    const std::string started = wait_for_content(log_path, "[API] Adresse de la plateforme", 30000);
    // Only an EXPECT, so that a start that never logs the address is still terminated below and
    // its log examined.
    EXPECT_NE(started.find("[API] Adresse de la plateforme"), std::string::npos);
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(60000)) << read_file(log_path);
    // Tells an orderly return from death by the signal: a program that did not handle SIGTERM
    // would be reported as CrashExit, and its exit code would mean nothing.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(filesystem::get_tcp_srv_info_location()));
    EXPECT_FALSE(std::filesystem::exists(filesystem::get_states_info_location()));
    const std::string text = read_file(log_path);
    EXPECT_NE(text.find("[APP] Signal de fin recu"), std::string::npos);
    EXPECT_NE(text.find(threads_left_line()), std::string::npos) << text;
    // The tests' offscreen platform: said once, and the GUI updater ran all the same.
    const std::string offscreen = "[APP] Aucun affichage";
    EXPECT_NE(text.find(offscreen), std::string::npos) << text;
    // The second search starts one character after the first hit, so finding nothing means the
    // notice is there exactly once. If it is missing altogether, the check above has already
    // failed.
    EXPECT_EQ(text.find(offscreen, text.find(offscreen) + 1), std::string::npos);
    EXPECT_NE(text.find("[DBG] gui updater started"), std::string::npos) << text;
}

// The whole program against the fake platform (plain HTTP on loopback: the
// child process does not know the test's certificate authority).
class ProgramAgainstPlatform : public apitest::PlatformTest
{
protected:
    // Prepares a signed-in client with one task, from home/Sync to the account's first root
    // folder, and leaves it in storage for the child. The checks are EXPECTs because GoogleTest's
    // ASSERT macros cannot be used in a constructor; a failure here is recorded but the test body
    // still runs.
    ProgramAgainstPlatform() : PlatformTest(false)
    {
        const long long root = id(account.roots.front());
        platform.set_public_config("{\"features\":{\"lock_read\":false},\"tolvane\":{\"rights\":false},"
                                   "\"config\":{}}");
        platform.events().append("create", "folder", root, root, account.id);
        // The facade on this home, not on an earlier case's.
        databasesynchronisation::dispose();
        auto* facade = databasesynchronisation::get_instance();
        userconfig stored = signed_in_config();
        // The states file is written only with the helper on, and a test below looks for it while
        // the program runs.
        stored.helper = true;
        EXPECT_TRUE(facade->set_config(&stored));
        syncjob task;
        task.local_folder = home.root() + "/Sync";
        std::filesystem::create_directories(task.local_folder);
        task.remote_folder_id = root;
        EXPECT_GT(facade->addTask(task), 0);
        databasesynchronisation::dispose();
    }
};

TEST_F(ProgramAgainstPlatform, StartsTheEngineThenQuitsStoppingEveryThread)
{
    // Loaded in this process too, because the last check needs the translated error text to search
    // the child's log for it.
    internationalizationmanager::get_instance()->load_static_langs();
    QProcess process;
    process.start(RUVED_APP_PATH, QStringList());
    ASSERT_TRUE(process.waitForStarted(30000));
    const std::string log_path = filesystem::get_default_log_file_location();
    const std::string started = wait_for_content(log_path, "[APP] Initialisation terminee", 60000);
    ASSERT_NE(started.find("[APP] Initialisation terminee"), std::string::npos) << started;
    // Looked at before the quit, because the exit removes the file. Seen here and gone afterwards,
    // it was really removed.
    EXPECT_TRUE(std::filesystem::exists(filesystem::get_states_info_location()))
        << "written with the helper on";
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(60000)) << read_file(log_path);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(filesystem::get_states_info_location()));
    const std::string text = read_file(log_path);
    EXPECT_NE(text.find(threads_left_line()), std::string::npos) << text;
    EXPECT_EQ(
        text.find(internationalizationmanager::get_instance()->get_translation_for("TV_GUI_INIT_ERROR")),
        std::string::npos);
}

// status.txt follows the client's state while it runs: written at the start,
// then rewritten when the first synchronisation is over.
TEST_F(ProgramAgainstPlatform, TheStatusFileFollowsTheStateWhileTheProgramRuns)
{
    QProcess process;
    process.start(RUVED_APP_PATH, QStringList());
    ASSERT_TRUE(process.waitForStarted(30000));
    const std::string status_path = filesystem::get_application_base_directory() + "status.txt";
    const std::string signed_in = wait_for_content(status_path, "signed_in=", 60000);
    EXPECT_NE(signed_in.find("signed_in="), std::string::npos) << signed_in;
    const std::string in_sync = wait_for_content(status_path, "in_sync=yes", 60000);
    EXPECT_NE(in_sync.find("in_sync=yes"), std::string::npos) << in_sync;
    // Checked on the same text in which in_sync=yes was found, so both statements come from one
    // state of the file.
    EXPECT_EQ(in_sync.find("first_sync=running"), std::string::npos) << in_sync;
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
}

// The platform holds the task's listing open and never answers: SIGTERM
// still ends the program within a few seconds.
TEST_F(ProgramAgainstPlatform, TerminationEndsTheProgramWhileThePlatformHoldsAListingOpen)
{
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<bool> held{false};
    // Each listing request is held, not just the first, so a retry cannot slip through. The step
    // runs on the platform's side, hence the atomic flag. The predicate covers spurious wake-ups
    // and a release that comes before the wait; five minutes is the upper limit if nobody releases
    // it.
    platform.script_always("GET", "/api/folder/{id}", FaultStep::held([&] {
                               held = true;
                               std::unique_lock<std::mutex> lock(mutex);
                               released.wait_for(lock, std::chrono::minutes(5), [&] { return release; });
                           }));
    const auto let_go = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set under the mutex, so the change cannot fall between the waiter's check of the
            // flag and its going to sleep, which would lose the notification.
            release = true;
        }
        released.notify_all();
    };
    QProcess process;
    process.start(RUVED_APP_PATH, QStringList());
    ASSERT_TRUE(process.waitForStarted(30000));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!held && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string log_path = filesystem::get_default_log_file_location();
    ASSERT_TRUE(held) << read_file(log_path);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto asked = std::chrono::steady_clock::now();
    process.terminate();
    // The wait is far longer than the limit checked below, so a slow end is reported with its
    // measured time. With a time factor of 2, for example, the limit is 10 s.
    const bool ended = process.waitForFinished(30000);
    const auto took = std::chrono::steady_clock::now() - asked;
    // The held request is let go before the ASSERT on the result, since a failing ASSERT leaves
    // the test at once and the platform's handler would stay blocked.
    let_go();
    platform.clear_faults();
    ASSERT_TRUE(ended) << read_file(log_path);
    EXPECT_LT(took, std::chrono::seconds(5) * time_factor()) << read_file(log_path);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // Shows that the quit itself broke off the open request, not an answer or a timeout.
    EXPECT_NE(read_file(log_path).find("[HTTP] Requete interrompue par l'arret du programme"),
              std::string::npos);
}

TEST_F(ProgramAgainstPlatform, ASecondStartAsksTheRunningOneOverItsCommandServerAndEndsWithOne)
{
    QProcess running;
    running.setProcessChannelMode(QProcess::SeparateChannels);
    running.start(RUVED_APP_PATH, QStringList());
    ASSERT_TRUE(running.waitForStarted(30000));
    const std::string log_path = filesystem::get_default_log_file_location();
    const std::string started = wait_for_content(log_path, "[APP] Initialisation terminee", 60000);
    ASSERT_NE(started.find("[APP] Initialisation terminee"), std::string::npos) << started;
    std::uint32_t port = 0;
    ASSERT_TRUE(externalconfig::get_tcp_server_port(port)) << "published by the running program";
    // Only the owner may read and write the file, mode 0600. The mask keeps the nine permission
    // bits and drops set-uid, set-gid and sticky, which would otherwise disturb the comparison.
    EXPECT_EQ(std::filesystem::status(filesystem::get_tcp_srv_info_location()).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // With the task's folder configured a second start opens it; the
    // configuration without a task asks the running program instead.
    configurationmanager::dispose();
    // Read through a fresh configuration manager, to get the task's id as it is stored; the
    // fixture added exactly one.
    const std::vector<syncjob> tasks = configurationmanager::get_instance()->get_config().tasks;
    ASSERT_EQ(tasks.size(), 1u);
    ASSERT_TRUE(databasesynchronisation::get_instance()->deleteTask(tasks.front().id));
    configurationmanager::dispose();
    // Both singletons are dropped again, so this process holds neither when the second start reads
    // the configuration.
    databasesynchronisation::dispose();
    EXPECT_EQ(run_program({}), 1);
    ASSERT_TRUE(externalconfig::get_tcp_server_port(port)) << "the second start leaves the file alone";

    std::string output;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (output.find("TODO processBringToFrontRequest") == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
        running.waitForReadyRead(200);
        // Output arrives in pieces and the marker may be split between two reads, so the pieces
        // are joined before searching. Each wait lasts at most 200 ms, which keeps the 30 s
        // deadline effective even when the program prints nothing.
        output += running.readAllStandardOutput().toStdString();
    }
    EXPECT_NE(output.find("TODO processBringToFrontRequest\n"), std::string::npos) << output;
    running.terminate();
    ASSERT_TRUE(running.waitForFinished(60000)) << read_file(log_path);
    EXPECT_EQ(running.exitCode(), 0);
    // The file survived the second start and goes only now, with the instance that published it.
    EXPECT_FALSE(std::filesystem::exists(filesystem::get_tcp_srv_info_location()));
    EXPECT_NE(read_file(log_path).find(threads_left_line()), std::string::npos);
}

} // namespace

} // namespace RUVED_UNITY_ID
