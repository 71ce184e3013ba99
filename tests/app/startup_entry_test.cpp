// The program entry's decisions before any window: the first task named on
// the command line, the setup after a sign-out, the service leftover file
// and the file manager extension's step.
#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/miscmethods.h"
#include "api/apimanager.h"
#include "app/startup/serviceleftover.h"
#include "app/startup/setupdecision.h"
#include "platform/recording_services.h"
#include "platform/services.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "storage/userconfig.h"
#include "tests/api/api_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/file_wait.h"
#include "tests/support/temp_env.h"

#include <QProcess>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

using namespace ruvedtest;

// What is stored before the start.
enum class stored
{
    nothing,              // a default configuration
    account,              // signed in, the entry's copy holds no task
    account_and_task,     // signed in, one task
    signed_out_with_task, // the sign-out left "disconnectmode" at "true"
};

struct made_task
{
    std::int64_t remote_folder_id;
    syncmode::syncmode sync_mode;
    brinx::override_mode::override_mode override_mode;
};

// One start of the program: what is stored, what is typed, and what must be true afterwards. The
// last two fields are checked against the databases read afresh, not against the copy passed to
// setup_needed.
struct FirstTaskCase
{
    std::string name;
    stored before;
    std::vector<std::string> arguments; // after the program; "FOLDER" stands for the task folder
    bool setup;
    std::optional<made_task> task; // the task made in the folder; none: no task there
    // Counts the task stored beforehand as well: 2 means the old one and the new one, 1 that none
    // was added, 0 that the configuration was reset or never existed.
    std::size_t tasks_after;
};

void PrintTo(const FirstTaskCase& c, std::ostream* os)
{
    *os << c.name;
}

// A signed-in account on a platform never reached here.
userconfig signed_in(bool locked)
{
    userconfig config;
    config.apiHost = "127.0.0.1";
    config.port = 443;
    config.accountid = "1001";
    config.username = "alice";
    config.isConfigLocked = locked;
    return config;
}

// A task elsewhere (a configuration is stored with its tasks).
void store(stored before, const std::string& elsewhere)
{
    // Leaving the databases untouched is what makes is_default_configuration() true for this case.
    if (before == stored::nothing)
        return;
    auto* facade = databasesynchronisation::get_instance();
    const userconfig config = signed_in(false);
    // A failed ASSERT leaves this helper, not the test that called it; the test goes on with
    // whatever was stored so far.
    ASSERT_TRUE(facade->set_config(&config));
    syncjob task;
    task.local_folder = elsewhere;
    task.remote_folder_id = 99;
    task.sync_mode = syncmode::TwoWays;
    task.override_mode = brinx::override_mode::NoOverride;
    // Added for stored::account too, although that case is about an account without a task: the
    // test removes it from its copy later. The id 99 is used by no row, so this task cannot pass
    // for a new one.
    ASSERT_GT(facade->addTask(task), 0);
    if (before == stored::signed_out_with_task) {
        // The mark is set on top of a complete account and task, so the row shows that it
        // outweighs both.
        ASSERT_TRUE(facade->set_property("disconnectmode", "true"));
    }
}

// Each case's databases are those of its own home.
void forget_databases()
{
    // The three singletons outlive a test. Dropping them makes the next get_instance() build a new
    // one instead of handing back one filled from an earlier home.
    apimanager::dispose();
    configurationmanager::dispose();
    databasesynchronisation::dispose();
}

class FirstTask : public ::testing::TestWithParam<FirstTaskCase>
{
protected:
    // The body runs after the home member is built, so instances created from here on belong to
    // the new home. The destructor's body runs before that member is destroyed, so they are
    // dropped while the home is still there.
    FirstTask() { forget_databases(); }
    ~FirstTask() override { forget_databases(); }

    FakeHome home;
};

TEST_P(FirstTask, TheCommandLineAndTheStoredStateDecideTheSetupAndTheFirstTask)
{
    const FirstTaskCase& c = GetParam();
    const std::string folder = home.root() + "/Sync";
    const std::string elsewhere = home.root() + "/Old";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(elsewhere);
    store(c.before, elsewhere);
    // Drops the instance just written through, so the configuration below is loaded from what was
    // stored.
    databasesynchronisation::dispose();

    configurationmanager* configuration = configurationmanager::get_instance();
    const bool default_configuration = configuration->is_default_configuration();
    EXPECT_EQ(default_configuration, c.before == stored::nothing);
    // A default configuration is passed on as an empty userconfig, without asking the manager for
    // its own.
    userconfig copy = default_configuration ? userconfig() : configuration->get_config();
    // A stored configuration without a task reads back as the default one:
    // the entry's copy of a signed-in account without a task is made here.
    if (c.before == stored::account)
        copy.tasks.clear();
    // The program's name takes place 0, as in a real command line, so {"download_only", "FOLDER",
    // "123"} gives a count of 4.
    std::vector<std::string> words{"brindlecove-ruved"};
    for (const std::string& argument : c.arguments)
        words.push_back(argument == "FOLDER" ? folder : argument);
    // The pointers lead into the strings of words, which must not grow or change from here on. An
    // empty argument still gives a valid pointer, to its closing zero, which the row with the
    // empty folder id needs.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    // A command line ends with a null pointer that is not counted; the count is taken from words
    // and so leaves it out.
    argv.push_back(nullptr);

    // The call does more than answer: depending on the row it also stores the first task or resets
    // the configuration, which is what the second half of the test reads back.
    EXPECT_EQ(init::setup_needed(default_configuration, copy, static_cast<int>(words.size()), argv.data()),
              c.setup);
    // When the setup is to be shown, the connection must still be in its first state, with no
    // sign-in tried yet.
    if (c.setup) {
        EXPECT_EQ(apimanager::get_instance()->get_connection_state(),
                  brinx::connectionstate::never_connected);
    }

    // What the next start reads back from the databases.
    configurationmanager::dispose();
    databasesynchronisation::dispose();
    const userconfig after = configurationmanager::get_instance()->get_config();
    EXPECT_EQ(after.tasks.size(), c.tasks_after);
    // The new task is recognised by its folder. The one stored beforehand lies in another folder,
    // so it is not taken for it.
    const auto made = std::find_if(after.tasks.begin(), after.tasks.end(),
                                   [&folder](const syncjob& task) { return task.local_folder == folder; });
    // Rows without an expected task end here, because there is nothing further to compare.
    if (!c.task) {
        EXPECT_EQ(made, after.tasks.end());
        return;
    }
    ASSERT_NE(made, after.tasks.end());
    EXPECT_EQ(made->remote_folder_id, c.task->remote_folder_id);
    EXPECT_EQ(made->sync_mode, c.task->sync_mode);
    EXPECT_EQ(made->override_mode, c.task->override_mode);
    // The stored account must survive the adding of a task.
    EXPECT_EQ(after.username, "alice") << "the account stays";
}

using brinx::override_mode::OverrideAuto;
using brinx::override_mode::OverrideLocal;
using brinx::override_mode::OverrideRemote;

// The word decides the direction and the side: download_only with 123 gives a one-way task from
// folder 123 with OverrideLocal, upload_only the opposite way with OverrideRemote. With override
// the task goes both ways and the second word picks the side, any other word meaning automatic. In
// the rows that reset, the task stored beforehand goes too, hence 0 and not 1.
INSTANTIATE_TEST_SUITE_P(
    Table, FirstTask,
    ::testing::Values(FirstTaskCase{"DownloadOnlyMakesAOneWayTaskFromThePlatform",
                                    stored::account,
                                    {"download_only", "FOLDER", "123"},
                                    false,
                                    made_task{123, syncmode::OneWayFromServer, OverrideLocal},
                                    2},
                      FirstTaskCase{"UploadOnlyMakesAOneWayTaskToThePlatform",
                                    stored::account,
                                    {"upload_only", "FOLDER", "45"},
                                    false,
                                    made_task{45, syncmode::OneWayFromClient, OverrideRemote},
                                    2},
                      FirstTaskCase{"OverrideLocalMakesATwoWayTask",
                                    stored::account,
                                    {"override", "local", "FOLDER", "7"},
                                    false,
                                    made_task{7, syncmode::TwoWays, OverrideLocal},
                                    2},
                      FirstTaskCase{"OverrideRemote",
                                    stored::account,
                                    {"override", "remote", "FOLDER", "8"},
                                    false,
                                    made_task{8, syncmode::TwoWays, OverrideRemote},
                                    2},
                      FirstTaskCase{"OverrideOtherWordIsAutomatic",
                                    stored::account,
                                    {"override", "other", "FOLDER", "7"},
                                    false,
                                    made_task{7, syncmode::TwoWays, OverrideAuto},
                                    2},
                      FirstTaskCase{"AnEmptyFolderIdIsOne",
                                    stored::account,
                                    {"download_only", "FOLDER", ""},
                                    false,
                                    made_task{1, syncmode::OneWayFromServer, OverrideLocal},
                                    2},
                      FirstTaskCase{"OverrideWithThreeArgumentsResetsAndShowsTheSetup",
                                    stored::account,
                                    {"override", "FOLDER", "7"},
                                    true,
                                    std::nullopt,
                                    0},
                      FirstTaskCase{
                          "NoArgumentResetsAndShowsTheSetup", stored::account, {}, true, std::nullopt, 0},
                      FirstTaskCase{"ADefaultConfigurationShowsTheSetupAndMakesNoTask",
                                    stored::nothing,
                                    {"override", "remote", "FOLDER", "5"},
                                    true,
                                    std::nullopt,
                                    0},
                      FirstTaskCase{"AConfiguredTaskIsKeptAndNoneIsAdded",
                                    stored::account_and_task,
                                    {"download_only", "FOLDER", "123"},
                                    false,
                                    std::nullopt,
                                    1},
                      FirstTaskCase{"DisconnectModeResetsTheConfigurationAndShowsTheSetup",
                                    stored::signed_out_with_task,
                                    {"download_only", "FOLDER", "123"},
                                    true,
                                    std::nullopt,
                                    0}),
    CaseName());

// The leftover file ---------------------------------------------------------------

// The account with one task, as the next start reads it.
void store_with_task(const FakeHome& home, bool locked)
{
    // The lock is part of the stored configuration, so the code under test meets it by reading the
    // databases and not through an argument.
    const userconfig config = signed_in(locked);
    ASSERT_TRUE(databasesynchronisation::get_instance()->set_config(&config));
    syncjob task;
    task.local_folder = home.root() + "/Sync";
    std::filesystem::create_directories(task.local_folder);
    task.remote_folder_id = 5;
    // The task is needed for the account to be read back at all: a configuration stored without
    // one counts as the default.
    ASSERT_GT(databasesynchronisation::get_instance()->addTask(task), 0);
    // Leaves no open instance behind, so the next reader, in this process or another, starts from
    // the stored data.
    databasesynchronisation::dispose();
}

struct LeftoverCase
{
    std::string name;
    std::optional<std::string> content; // none: no file
    bool locked;                        // the configuration-locked setting
    // None and 0 are different results: 0 ends the start with success, none lets it go on. Test
    // whether there is a value, not whether the value is zero.
    std::optional<int> exit_code;       // none: the start goes on
    bool file_stays;
    bool installer_started;
};

void PrintTo(const LeftoverCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServiceLeftover : public ::testing::TestWithParam<LeftoverCase>
{
protected:
    // The launcher member already exists when this body runs. Once it is set, a request to start
    // the installer is written down and no program is run.
    ServiceLeftover()
    {
        forget_databases();
        platform::services().set_launcher(launcher);
    }
    ~ServiceLeftover() override
    {
        // Puts the platform services back, so that later tests do not go on using this recording
        // launcher.
        platform::services().reset();
        forget_databases();
    }

    FakeHome home;
    apitest::LogFile log;
    std::shared_ptr<platform::recording_launcher> launcher = std::make_shared<platform::recording_launcher>();
};

TEST_P(ServiceLeftover, AskedForTheServiceTheStartEndsOtherwiseTheFileGoes)
{
    const LeftoverCase& c = GetParam();
    store_with_task(home, c.locked);
    const std::string path = init::service_leftover_path();
    // On Linux a backslash is an ordinary character in a name, so the whole text, backslashes
    // included, is one file name and not a path through two folders.
    EXPECT_EQ(std::filesystem::path(path).filename().string(), "Desktop\\Brindlecove Ruved\\service.ini");
    if (c.content)
        write_file(path, *c.content);

    // Compares the optional values whole, so an exit code of 0 does not pass for "the start goes
    // on".
    EXPECT_EQ(init::handle_service_leftover(), c.exit_code);
    EXPECT_EQ(std::filesystem::exists(path), c.file_stays);
    const std::vector<platform::recording_launcher::call> calls = launcher->calls();
    // Exactly one start is expected, without arguments and detached, so the installer can outlive
    // the program that started it.
    if (c.installer_started) {
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls.front().program, miscmethods::get_application_directory() + "BCServiceInstaller.exe");
        EXPECT_TRUE(calls.front().arguments.empty());
        EXPECT_TRUE(calls.front().detached);
    } else {
        EXPECT_TRUE(calls.empty());
    }
    const std::string text = log.text();
    if (c.content) {
        // Shows that the file's text went to the log; the rows with content all begin with the
        // [service] line looked for here.
        EXPECT_NE(text.find("[INFO]  : [service]"), std::string::npos) << text;
    }
    const std::string locked_text =
        internationalizationmanager::get_instance()->get_translation_for("TV_GUI_CONFLOCK_CONFIG_LOCKED");
    // The message about the lock must be in the log exactly when the exit code is 1. With no exit
    // code the comparison is false, so the text must then be absent.
    EXPECT_EQ(text.find(locked_text) != std::string::npos, c.exit_code == 1) << text;
}

// A locked configuration wins over the request: the same runasservice = true gives 0, a removed
// file and a started installer when unlocked, but 1, a kept file and no installer when locked.
INSTANTIATE_TEST_SUITE_P(
    Table, ServiceLeftover,
    ::testing::Values(LeftoverCase{"NoFileTheStartGoesOn", std::nullopt, false, std::nullopt, false, false},
                      LeftoverCase{"OtherLinesTheFileGoesAndTheStartGoesOn",
                                   std::string("[service]\nrunasservice = false\n"), false, std::nullopt,
                                   false, false},
                      LeftoverCase{"ServiceAskedTheInstallerStartsAndTheStartEnds",
                                   std::string("[service]\nrunasservice = true\nother = 1\n"), false, 0,
                                   false, true},
                      LeftoverCase{"ServiceAskedWithTheConfigurationLockedEndsWithOneAndKeepsTheFile",
                                   std::string("[service]\nrunasservice = true\n"), true, 1, true, false}),
    CaseName());

// The program itself ----------------------------------------------------------------

TEST(ProgramEntry, ALockedConfigurationAskedForTheServiceEndsWithOneAfterTheExtensionStep)
{
    // This test has no fixture, so it drops the instances itself before its own home is made.
    forget_databases();
    FakeHome home;
    store_with_task(home, true);
    const std::string path = init::service_leftover_path();
    // The line stands without a [service] heading here, and the request is still expected to be
    // recognised.
    write_file(path, "runasservice = true\n");

    QProcess process;
    // The program runs as a process of its own and shares no instances with the test, so the
    // account, the lock and the leftover file reach it through the disk.
    process.start(RUVED_APP_PATH, QStringList());
    // Fails after 60 seconds, so a program that opens a window and waits does not hold up the run.
    ASSERT_TRUE(process.waitForFinished(60000));
    // Checked before the exit code, which means something only when the process ended by itself
    // and did not crash.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    const std::string text = read_file(filesystem::get_default_log_file_location());
    EXPECT_EQ(process.exitCode(), 1) << text;
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_NE(
        text.find("[APP] Extension com.Brindlecove.BCFinder.BCFinderExtension : rien a activer sous Linux"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("runasservice = true"), std::string::npos) << text;
    // The file with the local server's details would exist had the start gone as far as the
    // servers; its absence shows that the program ended before them.
    EXPECT_FALSE(std::filesystem::exists(filesystem::get_tcp_srv_info_location())) << "no window, no server";
    forget_databases();
}

} // namespace

} // namespace RUVED_UNITY_ID
