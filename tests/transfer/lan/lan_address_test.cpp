/*
 * Checks which texts pass as an IPv4 multicast group and how applying LAN settings depends on
 * that. With multicast on, a bad address must leave both the manager and the stored configuration
 * untouched; with it off, the same call starts the manager and stores the settings.
 */
#include "tests/transfer/lan/lan_fixture.h"

#include "storage/configurationmanager.h"
#include "transfer/lan/lan_address.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

using namespace lantest;

TEST(LanAddress, OnlyPlainIpv4GroupsAreTaken)
{
    EXPECT_TRUE(lan::is_ipv4_multicast("239.255.0.1"));
    EXPECT_TRUE(lan::is_ipv4_multicast("224.0.0.0"));
    // First address past the multicast range, whose leading number runs from 224 to 239.
    EXPECT_FALSE(lan::is_ipv4_multicast("240.0.0.0"));
    EXPECT_FALSE(lan::is_ipv4_multicast("0xEF.255.0.1"));
    EXPECT_FALSE(lan::is_ipv4_multicast("ff02::1"));
    EXPECT_FALSE(lan::is_ipv4_multicast("239.255.0.1;"));
}

TEST(LanAddress, SavedSettingsWithAnAddressThatIsNoGroupChangeNothing)
{
    ruvedtest::FakeHome home;
    lan::manager lan;
    userconfig::LanConfig settings;
    settings.lansyncstatus = 3;
    settings.lansyncport = free_udp_port();
    settings.multicastaddress = "192.0.2.7";
    EXPECT_FALSE(lan::apply_lan_settings(lan, settings, "platform.test", loopback_options(0)));
    EXPECT_FALSE(lan.is_started());
    // Status 1 is the value from before the call, not the 3 asked for.
    EXPECT_EQ(configurationmanager::get_instance()->get_config().lan.lansyncstatus, 1u) << "nothing stored";
    // Broadcast does not use the address: it is not checked.
    settings.usemulticast = false;
    settings.multicastaddress = "not-an-address";
    EXPECT_TRUE(
        lan::apply_lan_settings(lan, settings, "platform.test", loopback_options(settings.lansyncport)));
    EXPECT_TRUE(lan.is_started());
    EXPECT_EQ(configurationmanager::get_instance()->get_config().lan.lansyncstatus, 3u);
    lan.stop_server();
    configurationmanager::dispose();
}

} // namespace

} // namespace RUVED_UNITY_ID
