// The LAN exchange at start-up: created off with the default settings,
// started when the stored settings turn it on, stopped with the threads the
// start-up started.
#include "tests/app/startup_fixture.h"
#include "tests/transfer/lan/lan_fixture.h"
#include "transfer/lan/lan_manager.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

using namespace startuptest;

TEST_F(StartupTest, TheExchangeIsCreatedButStaysOffWithTheDefaultSettings)
{
    bool show_error = true;
    ASSERT_TRUE(start(show_error));
    EXPECT_FALSE(lan::manager::get_instance()->is_started());
}

TEST_F(StartupTest, StoredSettingsThatTurnTheExchangeOnStartItAndTheExitStopsIt)
{
    // Receiving only, by broadcast: such a member sends nothing until it asks for a file.
    userconfig::LanConfig settings;
    settings.lansyncstatus = 2;
    settings.usemulticast = false;
    settings.lansyncport = lantest::free_udp_port();
    configurationmanager::get_instance()->set_lan_sync(settings);
    bool show_error = true;
    ASSERT_TRUE(start(show_error));
    lan::manager* exchange = lan::manager::get_instance();
    EXPECT_TRUE(exchange->is_started());
    EXPECT_EQ(exchange->datagrams_sent(), 0u);

    applicationinitialisation::getInstance()->stop_started_threads();
    EXPECT_FALSE(exchange->is_started());
}

} // namespace

} // namespace RUVED_UNITY_ID
