/*
 * Checks the commands sent to the overlay service and the conditions under which none are sent.
 * The sequence builders are compared as plain lists, without a connection. The other tests send
 * through overlayhelper to a loopback listener that records each text and answers ok, then compare
 * what arrived. The enabled flag, port, service slot and platform services live outside the
 * fixture, so SetUp points them at the listener and TearDown puts them back.
 */
#include "ipc/overlayhelper.h"

#include "ipc/localhelpers.h"
#include "platform/recording_services.h"
#include "platform/services.h"
#include "tests/support/loopback_listener.h"

#include <gtest/gtest.h>

#include <chrono>

namespace RUVED_UNITY_ID {

using ruvedtest::LoopbackListener;
using std::chrono::milliseconds;

namespace {

class OverlayHelperTest : public ::testing::Test
{
protected:
    // The listener is a member, so it is already constructed here and its port is known.
    void SetUp() override
    {
        localhelpers::set_enabled(true);
        overlayhelper::set_port(listener.port());
    }
    // Runs before the listener member is destroyed. Skipping a reset would let a later test in the
    // same process inherit this port, an installed service or a faked system version.
    void TearDown() override
    {
        localhelpers::set_enabled(false);
        overlayhelper::set_port(overlayhelper::default_port);
        overlayservice_slot().install(nullptr);
        platform::services().reset();
    }

    // The service reads the text (sent without a line end) and answers a line.
    LoopbackListener listener{LoopbackListener::record_then_reply("ok\n", milliseconds(100))};
};

// built already holds the builder's result when the test body runs, so these cases need no
// fixture.
struct SequenceCase
{
    const char* name;
    std::vector<std::string> built;
    std::vector<std::string> expected;
};

void PrintTo(const SequenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class OverlaySequences : public ::testing::TestWithParam<SequenceCase>
{
};

} // namespace

TEST_P(OverlaySequences, CommandsInTheirOrder)
{
    EXPECT_EQ(GetParam().expected, GetParam().built);
}

// At startup, set_ and clear come before the add_ commands, and start is added only when the flag
// is true. A refresh leaves out set_ and ends with start even when there are no folders to add.
INSTANTIATE_TEST_SUITE_P(
    Sequences, OverlaySequences,
    ::testing::Values(
        SequenceCase{"StartupWithHelper",
                     overlayhelper::startup_sequence("/home/u", {"/home/u/A", "/home/u/B"}, true),
                     {"set_/home/u", "clear", "add_/home/u/A", "add_/home/u/B", "start"}},
        SequenceCase{"StartupWithoutHelper",
                     overlayhelper::startup_sequence("/home/u", {"/home/u/A"}, false),
                     {"set_/home/u", "clear", "add_/home/u/A"}},
        SequenceCase{"RefreshRequest",
                     overlayhelper::refresh_sequence({"/home/u/A"}),
                     {"clear", "add_/home/u/A", "start"}},
        SequenceCase{"RefreshWithoutTasks", overlayhelper::refresh_sequence({}), {"clear", "start"}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

TEST_F(OverlayHelperTest, EachCommandIsOneExchangeWithoutLineEnd)
{
    // The space in the path shows that a command travels unquoted and is not split: clear, add_
    // and start make three exchanges.
    const std::vector<std::string> commands = overlayhelper::refresh_sequence({"/home/u/Sync Dir"});
    EXPECT_EQ(3u, overlayhelper::send(commands));
    ASSERT_TRUE(listener.wait_for(3, milliseconds(5000)));
    EXPECT_EQ(commands, listener.received());
}

TEST_F(OverlayHelperTest, TaskRemovalThroughTheStorageSeam)
{
    overlayhelper::install();
    ASSERT_TRUE(overlayservice_slot().get());
    // The call goes through the slot rather than overlayhelper, which proves that install
    // connected the two.
    overlayservice_slot().get()->remove_folder("/home/u/Sync");
    ASSERT_TRUE(listener.wait_for(1, milliseconds(5000)));
    EXPECT_EQ(std::vector<std::string>{"remove_/home/u/Sync"}, listener.received());
}

struct SilentCase
{
    const char* name;
    bool enabled;
    platform::os_version version;
};

void PrintTo(const SilentCase& c, std::ostream* os)
{
    *os << c.name;
}

// The fixture supplies the listener and resets, and WithParamInterface adds GetParam to it. SetUp
// has already enabled the helpers, so the body must apply the row's value afterwards.
class OverlayHelperSilent : public OverlayHelperTest, public ::testing::WithParamInterface<SilentCase>
{
};

TEST_P(OverlayHelperSilent, NothingIsSent)
{
    localhelpers::set_enabled(GetParam().enabled);
    auto info = std::make_shared<platform::fixed_system_info>();
    info->os = GetParam().version;
    platform::services().set_system_info(info);
    EXPECT_EQ(0u, overlayhelper::send({"clear"}));
    // This wait is meant to run out; the 300 ms leave time for a late connection to show up.
    EXPECT_FALSE(listener.wait_for(1, milliseconds(300)));
}

// Each row closes one gate and leaves the other open: 14.2.0 with helpers off, then 10.9.5 with
// helpers on. A failure therefore names the condition that let the command through.
INSTANTIATE_TEST_SUITE_P(Gates, OverlayHelperSilent,
                         ::testing::Values(SilentCase{"HelpersDisabled", false, {14, 2, 0}},
                                           SilentCase{"SystemTooOld", true, {10, 9, 5}}),
                         [](const ::testing::TestParamInfo<SilentCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(OverlayHelperTest, AbsentServiceCostsOnlyTheRefusedConnection)
{
    overlayhelper::set_port(ruvedtest::unused_loopback_port());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0u, overlayhelper::send({"clear", "start"}));
    // The limit covers both commands together, so neither may wait for a reply timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(200));
}

} // namespace RUVED_UNITY_ID
