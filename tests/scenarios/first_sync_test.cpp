// A new task's first synchronisation with content on both sides.
#include "tests/scenarios/scenario_fixture.h"

#include <filesystem>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

// Puts different files and folders on each side before the client starts, then expects one idle
// wait to leave both sides with the union of the two.
TEST_F(ScenarioTest, FirstSyncBringsBothSidesTogether)
{
    remote_folder("Docs");
    remote_file("Docs/a.txt", "from the platform");
    remote_file("top.txt", "top of the platform");
    // Made by hand because the client, which would otherwise make it, has not started yet.
    std::filesystem::create_directories(sync_folder);
    local_folder("Mine/Deep");
    local_file("Mine/b.txt", "from the disk");
    local_file("Mine/Deep/c.txt", "deep on the disk");
    local_file("mine.txt", "top of the disk");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(converged());
    // Three entries from the platform (Docs, Docs/a.txt, top.txt) and five from the disk (Mine,
    // Mine/Deep, Mine/b.txt, Mine/Deep/c.txt, mine.txt); folders count too.
    EXPECT_EQ(disk().size(), 8u) << difference(disk(), remote());
}

} // namespace

} // namespace RUVED_UNITY_ID
