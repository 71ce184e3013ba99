/*
 * Checks the small files through which ports and the states cache location are passed on, and the
 * launch-at-login switch. Each test works in a FakeHome, writes or deletes through externalconfig,
 * then looks at the result through the getters and on disk. Getters report failure by returning
 * false and leave the caller's variable as it was. The login test replaces the platform service
 * with a recording one and has to reset it afterwards.
 */
#include "ipc/externalconfig.h"

#include "MiscClasses/appfilesystem.h"
#include "platform/recording_services.h"
#include "platform/services.h"
#include "tests/support/file_mode.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using ruvedtest::FakeHome;
using ruvedtest::mode_of;

namespace {

// When read is false, port is not compared; the test then expects the variable's earlier value.
struct PortCase
{
    const char* name;
    std::string text;
    bool read;
    std::uint32_t port;
};

void PrintTo(const PortCase& c, std::ostream* os)
{
    *os << c.name;
}

class PortFiles : public ::testing::TestWithParam<PortCase>
{
protected:
    // GoogleTest builds a new fixture for each case, so no port file carries over from one row to
    // the next.
    FakeHome home;
};

} // namespace

TEST_P(PortFiles, CommandServerAndRefresherFilesReadTheSameWay)
{
    const PortCase& c = GetParam();
    ruvedtest::write_file(filesystem::get_tcp_srv_info_location(), c.text);
    ruvedtest::write_file(filesystem::get_refresher_info_location(), c.text);
    // 4242 appears in no row, so a getter that writes its output before rejecting the text is
    // caught.
    std::uint32_t tcp = 4242, refresher = 4242;
    EXPECT_EQ(c.read, externalconfig::get_tcp_server_port(tcp));
    EXPECT_EQ(c.read, externalconfig::get_fileexplorer_refresher_port(refresher));
    EXPECT_EQ(c.read ? c.port : 4242u, tcp);
    EXPECT_EQ(c.read ? c.port : 4242u, refresher);
}

// Leading spaces are skipped and digits are read up to the first other character, so "  5000 port"
// gives 5000. The value must lie in 1 to 65535, a sign is refused even before valid digits, and
// twenty nines must fail rather than wrap into the range.
INSTANTIATE_TEST_SUITE_P(
    Texts, PortFiles,
    ::testing::Values(PortCase{"Plain", "6060", true, 6060}, PortCase{"LineEnd", "6060\n", true, 6060},
                      PortCase{"LeadingSpaceAndTrailingText", "  5000 port", true, 5000},
                      PortCase{"Highest", "65535", true, 65535}, PortCase{"Lowest", "1", true, 1},
                      PortCase{"Empty", "", false, 0}, PortCase{"LettersOnly", "abc", false, 0},
                      PortCase{"Zero", "0", false, 0}, PortCase{"AboveTcpRange", "65536", false, 0},
                      PortCase{"Overflowing", "99999999999999999999", false, 0},
                      PortCase{"Negative", "-6060", false, 0}, PortCase{"PlusSign", "+6060", false, 0}),
    [](const ::testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });

TEST(ExternalConfig, PortFileRoundTripIsPrivateAndReplaced)
{
    FakeHome home;
    ASSERT_TRUE(externalconfig::set_tcp_server_port(6061));
    // The second write must replace the first: the file then holds exactly 6060, not 60616060, and
    // no line end.
    ASSERT_TRUE(externalconfig::set_tcp_server_port(6060));
    const std::string file = filesystem::get_tcp_srv_info_location();
    EXPECT_EQ("6060", ruvedtest::read_file(file));
    // Mode 0600 leaves the file to its owner, and 0700 does the same for the directory.
    EXPECT_EQ(0600u, mode_of(file));
    EXPECT_EQ(0700u, mode_of(filesystem::get_config_directory()));
    std::uint32_t port = 0;
    EXPECT_TRUE(externalconfig::get_tcp_server_port(port));
    EXPECT_EQ(6060u, port);

    EXPECT_TRUE(externalconfig::delete_tcp_server_port());
    EXPECT_FALSE(externalconfig::get_tcp_server_port(port));
    // Already gone: still a success.
    EXPECT_TRUE(externalconfig::delete_tcp_server_port());
}

TEST(ExternalConfig, StatesLocationIsReadWhole)
{
    FakeHome home;
    std::string location = "kept";
    EXPECT_FALSE(externalconfig::get_states_cache_location(location));
    EXPECT_EQ("kept", location);
    // The space and the final line feed are deliberate: a reader that stops at a word or a line
    // end would return a shorter path.
    const std::string path = home.home() + "/.Brindlecove Ruved/Config/statescache.db\n";
    ASSERT_TRUE(externalconfig::set_states_cache_location(path));
    EXPECT_EQ(0600u, mode_of(filesystem::get_states_info_location()));
    EXPECT_TRUE(externalconfig::get_states_cache_location(location));
    EXPECT_EQ(path, location);
    EXPECT_TRUE(externalconfig::delete_states_cache_location());
    EXPECT_FALSE(externalconfig::get_states_cache_location(location));
    EXPECT_TRUE(externalconfig::delete_states_cache_location());
}

TEST(ExternalConfig, LaunchAtLoginGoesThroughTheAutostartEntry)
{
    FakeHome home;
    // The test keeps its own shared pointer, so the recorded calls can still be read after the
    // services are reset.
    auto autostart = std::make_shared<platform::recording_autostart>();
    platform::services().set_autostart(autostart);
    EXPECT_FALSE(externalconfig::is_launched_at_startup());
    externalconfig::set_launch_at_startup(true);
    EXPECT_TRUE(externalconfig::is_launched_at_startup());
    externalconfig::set_launch_at_startup(false);
    EXPECT_FALSE(externalconfig::is_launched_at_startup());
    platform::services().reset();
    // Two calls for two changes: the three queries above must add nothing to the record.
    ASSERT_EQ(2u, autostart->calls().size());
    // rfind with position 0 is a prefix test; it asks for an absolute path after enable without
    // fixing which one.
    EXPECT_EQ(0u, autostart->calls()[0].rfind("enable /", 0));
    EXPECT_EQ("disable", autostart->calls()[1]);
}

} // namespace RUVED_UNITY_ID
