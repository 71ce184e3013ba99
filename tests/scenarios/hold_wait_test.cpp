// A platform deletion that meets the client's hold on the file (an upload
// of the user's edit of it) waits for that hold to end instead of being set
// aside for the periodic put-back of failed events.
#include "engine/EventManager.h"
#include "tests/scenarios/scenario_fixture.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

class HoldWait : public ScenarioTest
{
protected:
    std::size_t remote_events_waiting()
    {
        EventManager* engine = EventManager::getInstance();
        std::size_t n = 0;
        engine->runOnCoordinator([engine, &n] { n = engine->remoteEventsWaitingForAHold(); });
        return n;
    }
};

TEST_F(HoldWait, PlatformDeletionDuringTheUploadOfAnEditWaitsForTheUploadsEnd)
{
    remote_folder("Docs");
    remote_file("Docs/report.txt", "report v1");
    remote_file("Docs/notes.txt", "notes v1");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    // Another member deletes the file while the client uploads the user's
    // edit of it; the upload goes on once that deletion has met the
    // upload's hold on the file.
    const auto met = std::make_shared<std::atomic<bool>>(false);
    platform.script("PUT", "/api/sync/upload/{key}", {ruvedtest::FaultStep::held([this, met] {
                        remote_delete("Docs/report.txt");
                        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                        while (!*met && std::chrono::steady_clock::now() < limit) {
                            *met = remote_events_waiting() > 0;
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        }
                    })});
    local_file("Docs/report.txt", "report edited on disk");

    // No put-back fired by hand: the deletion must not be left to it.
    ASSERT_TRUE(wait_idle()) << log_tail();
    EXPECT_TRUE(*met) << "the platform's deletion met the upload's hold";
    EXPECT_EQ(remote_events_waiting(), 0u);
    const tree_snapshot on_disk = disk();
    const auto edit = on_disk.find("Docs/report.txt");
    ASSERT_NE(edit, on_disk.end()) << "the edit survives";
    EXPECT_EQ(edit->second, md5_hex("report edited on disk"));
    EXPECT_TRUE(converged()) << log_tail();
}

} // namespace

} // namespace RUVED_UNITY_ID
