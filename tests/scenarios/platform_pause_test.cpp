// The platform orders the client to pause: the transfers stop; once the
// platform ends the pause they resume by themselves, without a restart,
// and what was written meanwhile reaches the platform.
#include "api/apimanager.h"
#include "http/connectionspeedmanager.h"
#include "tests/scenarios/scenario_fixture.h"

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

// Reads the client's own singleton, which runs in the test's process. It takes no argument, so it
// can be handed to `within` as the predicate itself.
bool transfers_paused()
{
    return ConnectionSpeedManager::get_instance()->are_transfers_paused();
}

unsigned int connection_state()
{
    return apimanager::get_instance()->get_connection_state();
}

class PlatformPause : public ScenarioTest
{
};

TEST_F(PlatformPause, ThePlatformsPauseStopsTheTransfersAndItsEndResumesThemWithoutARestart)
{
    ASSERT_TRUE(start_client());
    // The client must be settled first, so that no start-up transfer is still running when the
    // pause arrives.
    ASSERT_TRUE(wait_idle());

    platform.start_pause(account.id);
    ASSERT_TRUE(within(std::chrono::seconds(60), transfers_paused, "the platform's pause reached the client"))
        << log_tail();
    EXPECT_EQ(connection_state(), brinx::connectionstate::connected_paused);
    local_file("during-pause.txt", "written while paused");
    // An upload that must not happen gives nothing to poll for, so a fixed wait leaves the client
    // time to notice the file and try to send it.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_FALSE(on_platform("during-pause.txt", "written while paused")) << "nothing sent while paused";
    // Still paused after the wait: the file's absence was seen during the pause, not after an
    // early end of it.
    EXPECT_TRUE(transfers_paused());

    platform.end_pause(account.id);
    EXPECT_TRUE(within(
        std::chrono::seconds(60), [] { return !transfers_paused(); }, "the transfers resumed"))
        << log_tail();
    EXPECT_TRUE(within(
        std::chrono::seconds(60), [this] { return on_platform("during-pause.txt", "written while paused"); },
        "the file written during the pause reached the platform"))
        << log_tail();
    EXPECT_EQ(connection_state(), brinx::connectionstate::connected);
    ASSERT_TRUE(wait_idle());
    // Snapshots hold the MD5 of a file's content, not the content, and paths are relative to the
    // "Work" folder.
    expect_both_sides({{"during-pause.txt", md5_hex("written while paused")}});
}

// A pause the user made before the platform's is the user's to end.
TEST_F(PlatformPause, ThePlatformsPauseEndingLeavesTheUsersOwnPauseInPlace)
{
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    ConnectionSpeedManager::get_instance()->pause_transfers();
    platform.start_pause(account.id);
    ASSERT_TRUE(within(
        std::chrono::seconds(60),
        [] { return connection_state() == brinx::connectionstate::connected_paused; },
        "the platform's pause reached the client"));
    platform.end_pause(account.id);
    // The log is polled because the pause flag and the connection state are both expected to stay
    // as they are here, so neither could show that the end arrived. The text must match the
    // client's message exactly.
    ASSERT_TRUE(within(
        std::chrono::seconds(60),
        [this] {
            return ruvedtest::read_file(log.path())
                       .find("[NEvt] Fin de la mise en pause demandee par la plateforme") !=
                   std::string::npos;
        },
        "the end of the platform's pause reached the client"));
    EXPECT_TRUE(transfers_paused()) << "still paused by the user";
    EXPECT_EQ(connection_state(), brinx::connectionstate::connected_paused);
    // The manager is a singleton that ScenarioTest's destructor does not reset, so the test lifts
    // its own pause.
    ConnectionSpeedManager::get_instance()->unpause_transfers();
}

} // namespace

} // namespace RUVED_UNITY_ID
