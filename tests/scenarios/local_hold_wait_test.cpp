// A file deleted on disk while the client uploads the user's last save of
// it: the deletion meets the upload's hold on the file, waits for the
// upload's end instead of being tried again in a loop, and then reaches the
// platform.
#include "engine/EventManager.h"
#include "tests/scenarios/scenario_fixture.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

class LocalHoldWait : public ScenarioTest
{
};

TEST_F(LocalHoldWait, FileDeletedOnDiskDuringItsUploadIsDeletedOnThePlatformOnceTheUploadEnds)
{
    remote_folder("Docs");
    remote_file("Docs/report.txt", "report v1");
    remote_file("Docs/notes.txt", "notes v1");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    // The user deletes the file while its upload is sent; the upload goes
    // on once the deletion has met its hold on the file.
    const auto met = std::make_shared<std::atomic<bool>>(false);
    platform.script("PUT", "/api/sync/upload/{key}", {ruvedtest::FaultStep::held([this, met] {
                        local_delete("Docs/report.txt");
                        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                        while (!*met && std::chrono::steady_clock::now() < limit) {
                            *met = local_events_waiting() > 0;
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        }
                    })});
    local_file("Docs/report.txt", "report edited on disk");

    ASSERT_TRUE(wait_idle()) << log_tail();
    EXPECT_TRUE(*met) << "the deletion met the upload's hold and waited";
    EXPECT_EQ(local_events_waiting(), 0u);
    EXPECT_EQ(disk().count("Docs/report.txt"), 0u) << "the user's deletion stands\n" << log_tail();
    EXPECT_EQ(remote().count("Docs/report.txt"), 0u) << "the deletion reached the platform";
    EXPECT_EQ(remote().count("Docs/notes.txt"), 1u);
    EXPECT_TRUE(converged()) << log_tail();
}

} // namespace

} // namespace RUVED_UNITY_ID
