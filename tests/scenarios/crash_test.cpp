// The program itself killed with SIGKILL at random moments of a
// synchronisation in both directions, and started again each time: once it
// runs undisturbed the disk and the platform end the same, every file made
// on either side before is there with its content, and the caches follow.
// The moments are drawn from a printed seed (RUVED_SCENARIO_SEED replays a
// run); RUVED_SCENARIO_FULL=1 runs the full size (2,000 files each way, 20
// kills), which takes several minutes; RUVED_SCENARIO_KILLS sets the number
// of kills.
#include "MiscClasses/appfilesystem.h"
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/file_wait.h"

#include <QProcess>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <signal.h>
#include <thread>

namespace {

using namespace scenariotest;

struct CrashSize
{
    int files_each_way;
    int kills;
};

CrashSize crash_size()
{
    const char* full = std::getenv("RUVED_SCENARIO_FULL");
    CrashSize size{150, 5};
    if (full != nullptr && std::string(full) == "1")
        size = {2000, 20};
    if (const char* kills = std::getenv("RUVED_SCENARIO_KILLS"))
        size.kills = std::atoi(kills);
    return size;
}

unsigned seed_of_run()
{
    if (const char* given = std::getenv("RUVED_SCENARIO_SEED"))
        return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
    return std::random_device()();
}

class CrashTest : public ScenarioTest
{
protected:
    CrashTest() : ScenarioTest(false)
    {
        // The program opens the databases itself.
        databasesynchronisation::dispose();
    }
    ~CrashTest() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(30000);
        }
    }

    void start_program()
    {
        program.start(RUVED_APP_PATH, QStringList());
        ASSERT_TRUE(program.waitForStarted(30000));
    }
    void kill_program()
    {
        ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
        ASSERT_TRUE(program.waitForFinished(30000));
    }

    // Waits until the disk and the platform both hold exactly the expected tree.
    ::testing::AssertionResult reaches(const tree_snapshot& expected, std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (program.state() == QProcess::NotRunning)
                return ::testing::AssertionFailure() << "the program ended, status " << program.exitCode();
            if (disk() == expected && remote() == expected)
                return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return ::testing::AssertionFailure()
               << "disk (left) against expected:\n"
               << difference(disk(), expected) << "platform (left) against expected:\n"
               << difference(remote(), expected);
    }

    QProcess program;
};

TEST_F(CrashTest, KilledAtRandomMomentsAndStartedAgainConvergesWithoutLoss)
{
    SKIP_KNOWN_FAULT("downloads of a first synchronisation that a kill interrupted are not resumed at the "
                     "next start (most of the platform's files never reach the disk)");
    const CrashSize size = crash_size();
    const unsigned seed = seed_of_run();
    std::cout << "crash seed " << seed << " (RUVED_SCENARIO_SEED replays it), " << size.files_each_way
              << " files each way, " << size.kills << " kills" << std::endl;
    std::mt19937 random(seed);

    tree_snapshot expected;
    make_files(true, "Down", size.files_each_way, expected);

    // The disk's files come once the first start is under way: the downloads
    // and the uploads both run when the kills fall.
    start_program();
    const std::string started = ruvedtest::wait_for_content(filesystem::get_default_log_file_location(),
                                                            "[APP] Initialisation terminee", 60000);
    ASSERT_NE(started.find("[APP] Initialisation terminee"), std::string::npos);
    make_files(false, "Up", size.files_each_way, expected);
    for (int kill = 0; kill < size.kills; ++kill) {
        if (kill > 0)
            start_program();
        const int moment = std::uniform_int_distribution<int>(200, 4000)(random);
        std::this_thread::sleep_for(std::chrono::milliseconds(moment)); // the random moment itself
        kill_program();
        std::cout << "killed after " << moment << " ms" << std::endl;
    }
    if (size.kills > 0)
        start_program();
    const ::testing::AssertionResult converged_once = reaches(expected, std::chrono::seconds(240));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(60000));
    if (const char* keep_to = std::getenv("RUVED_SCENARIO_LOG"))
        write_file(keep_to, read_file(filesystem::get_default_log_file_location()));
    ASSERT_TRUE(converged_once);

    // The caches the program left hold what both sides hold.
    for (const bool local : {true, false})
        EXPECT_EQ(cache(local), names_of(expected)) << (local ? "local" : "remote") << " cache:\n"
                                                    << difference(cache(local), names_of(expected));
}

} // namespace
