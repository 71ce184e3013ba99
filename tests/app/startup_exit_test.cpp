// The exit clean-up: the info files go, locked files become writable, the
// overlay helper hears "clear" and the file manager "*".
#include "MiscClasses/appfilesystem.h"
#include "app/startup/ApplicationCleaning.h"
#include "ipc/externalconfig.h"
#include "ipc/localhelpers.h"
#include "ipc/overlayhelper.h"
#include "model/brindlecovelocks.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/temp_env.h"

#include <QCoreApplication>
#include <filesystem>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

using namespace ruvedtest;

class ExitCleanupTest : public ::testing::Test
{
protected:
    ExitCleanupTest()
        : overlay(LoopbackListener::record_then_reply("ok\n", std::chrono::milliseconds(200))),
          refresher(LoopbackListener([](int client) {
              return LoopbackListener::record_until_close(client, std::chrono::milliseconds(2000));
          }))
    {
        localhelpers::set_enabled(true);
        overlayhelper::set_port(overlay.port());
        write_file(filesystem::get_refresher_info_location(), std::to_string(refresher.port()));
        EXPECT_TRUE(externalconfig::set_tcp_server_port(6060));
        EXPECT_TRUE(externalconfig::set_states_cache_location(filesystem::get_states_cache_db_location()));
    }
    ~ExitCleanupTest() override
    {
        localhelpers::set_enabled(false);
        overlayhelper::set_port(overlayhelper::default_port);
    }

    FakeHome home;
    LoopbackListener overlay;
    LoopbackListener refresher;
};

TEST_F(ExitCleanupTest, QuitRemovesBothInfoFilesAndTellsTheHelpers)
{
    ASSERT_TRUE(std::filesystem::exists(filesystem::get_tcp_srv_info_location()));
    ASSERT_TRUE(std::filesystem::exists(filesystem::get_states_info_location()));
    // The test program's application quits as the program's does.
    QCoreApplication* app = QCoreApplication::instance();
    ApplicationCleaning cleaning;
    QObject::connect(app, &QCoreApplication::aboutToQuit, &cleaning, &ApplicationCleaning::OnQuit);
    QMetaObject::invokeMethod(app, "quit", Qt::QueuedConnection);
    EXPECT_EQ(QCoreApplication::exec(), 0);

    EXPECT_FALSE(std::filesystem::exists(filesystem::get_tcp_srv_info_location()));
    EXPECT_FALSE(std::filesystem::exists(filesystem::get_states_info_location()));
    ASSERT_TRUE(overlay.wait_for(1, std::chrono::seconds(20)));
    EXPECT_EQ(overlay.received(), std::vector<std::string>{"clear"});
    ASSERT_TRUE(refresher.wait_for(1, std::chrono::seconds(20)));
    EXPECT_EQ(refresher.received(), std::vector<std::string>{"r|*\n"});
}

// A port file this process did not write: another process's, or one left by
// an earlier run. The running instance removes it (no other instance serves
// commands); a process that is not the running one leaves it.
TEST_F(ExitCleanupTest, APortFileThisProcessDidNotWriteGoesOnlyWithTheRunningInstance)
{
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "running instance" : "another process");
        write_file(filesystem::get_tcp_srv_info_location(), "6123");
        ApplicationCleaning::set_running_instance(running);
        ApplicationCleaning::application_exit_function();
        ApplicationCleaning::set_running_instance(false);
        EXPECT_EQ(std::filesystem::exists(filesystem::get_tcp_srv_info_location()), !running);
    }
}

TEST_F(ExitCleanupTest, MissingFilesAndAbsentServicesChangeNothingElse)
{
    externalconfig::delete_tcp_server_port();
    externalconfig::delete_states_cache_location();
    overlayhelper::set_port(unused_loopback_port());
    std::filesystem::remove(filesystem::get_refresher_info_location());
    ApplicationCleaning::application_exit_function();
    EXPECT_FALSE(std::filesystem::exists(filesystem::get_tcp_srv_info_location()));
    EXPECT_TRUE(overlay.received().empty());
    EXPECT_TRUE(refresher.received().empty());
}

} // namespace

} // namespace RUVED_UNITY_ID
