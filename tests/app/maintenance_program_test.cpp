// The program itself started with a maintenance word: the routine runs
// instead of the start and the process ends with 0.
#include "MiscClasses/appfilesystem.h"
#include "storage/databasesynchronisation.h"
#include "storage/userconfig.h"
#include "tests/support/file_wait.h"
#include "tests/support/temp_env.h"

#include <QProcess>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace RUVED_UNITY_ID {

namespace {

using namespace ruvedtest;

// Each test starts the real program as a child process and judges it by its exit code, its log and
// the one event stored here. That event is the marker: 0 left means the reset ran, 1 means it did
// not.
class MaintenanceProgramTest : public ::testing::Test
{
protected:
    MaintenanceProgramTest()
    {
        // A configured client whose platform is never reached by these words.
        auto* facade = databasesynchronisation::get_instance();
        userconfig stored;
        stored.apiHost = "127.0.0.1";
        stored.port = 9;
        stored.accountid = "1001";
        stored.username = "alice";
        EXPECT_TRUE(facade->set_config(&stored));
        syncjob task;
        task.local_folder = home.root() + "/Sync";
        std::filesystem::create_directories(task.local_folder);
        task.remote_folder_id = 5;
        task_id = facade->addTask(task);
        RemoteEventEntity event(RemoteEventEntity::Platform);
        event.setEventId(77);
        event.setTaskId(task_id);
        EXPECT_TRUE(facade->addEvent(event, true));
        // Closes the database before the child process uses it. The next get_instance(), in
        // stored_events(), opens it again and so reads what the child left.
        databasesynchronisation::dispose();
    }
    ~MaintenanceProgramTest() override { databasesynchronisation::dispose(); }

    int run(const QStringList& args)
    {
        QProcess process;
        process.start(RUVED_APP_PATH, args);
        EXPECT_TRUE(process.waitForFinished(60000));
        // A crash gives -1, so it cannot pass for an exit code of 0.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    std::string log() const { return read_file(filesystem::get_default_log_file_location()); }
    int stored_events() { return databasesynchronisation::get_instance()->getEventsInTask(task_id).size(); }

    FakeHome home;
    int task_id = 0;
};

TEST_F(MaintenanceProgramTest, ResetEventsRunsAndEndsWithZero)
{
    EXPECT_EQ(run({"resetevents", QString::number(task_id)}), 0);
    EXPECT_EQ(stored_events(), 0);
    const std::string text = log();
    // The expected texts are the French messages, accents included, so they depend on the language
    // the program logs in.
    EXPECT_NE(text.find("[Ini] Lancement de la routine de suppression des numéros d'événement..."),
              std::string::npos);
    EXPECT_NE(text.find("les numéros d'événement ont été supprimés."), std::string::npos);
    EXPECT_NE(text.find("[Ini] Fin d'exécution de la routine."), std::string::npos);
    EXPECT_EQ(text.find("[GUI] Lancement du rafraichissement"), std::string::npos)
        << "the normal start did not run";
}

TEST_F(MaintenanceProgramTest, RefusedArgumentsEndWithZeroWithoutSigningIn)
{
    // A refusal also ends with 0, so the exit code cannot tell it from a completed routine; the
    // log line and the untouched event do.
    EXPECT_EQ(run({"conflict", "1234", "fix"}), 0);
    const std::string text = log();
    EXPECT_NE(text.find("[Ini] Un ou plusieurs arguments sont incorrects."), std::string::npos);
    // Signing in would have logged an "[API]" line, as the normal start does in the next test.
    EXPECT_EQ(text.find("[API]"), std::string::npos);
    EXPECT_EQ(stored_events(), 1);
}

TEST_F(MaintenanceProgramTest, AWordInOtherLettersStartsNormally)
{
    // The normal start signs in (the platform does not answer here) until
    // it is asked to quit.
    QProcess process;
    // run() does not fit here, as it waits for the program to end by itself and a normal start
    // keeps running.
    process.start(RUVED_APP_PATH, {"ResetEvents", "all"});
    ASSERT_TRUE(process.waitForStarted(30000));
    // Waiting for the log line shows that the start got as far as the sign-in before it is
    // stopped. The text is checked again below in case the wait ran out.
    const std::string started = wait_for_content(filesystem::get_default_log_file_location(),
                                                 "[API] Adresse de la plateforme", 30000);
    EXPECT_NE(started.find("[API] Adresse de la plateforme"), std::string::npos);
    // On Unix this sends SIGTERM, which the program must answer with an orderly end and exit code
    // 0.
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(stored_events(), 1);
    EXPECT_EQ(log().find("[Ini]"), std::string::npos);
}

// A plain TEST, because the fixture above would store a configuration. Here the home stays empty,
// and the program must still end by itself with 0.
TEST(MaintenanceProgramFirstRun, WithoutAConfigurationTheWordIsIgnored)
{
    FakeHome home;
    QProcess process;
    process.start(RUVED_APP_PATH, {"resetevents", "all"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    const std::string text = read_file(filesystem::get_default_log_file_location());
    EXPECT_EQ(text.find("[Ini]"), std::string::npos);
}

} // namespace

} // namespace RUVED_UNITY_ID
