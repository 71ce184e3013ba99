// Changes on the disk and on the platform reach the other side through the
// whole client, and the client's caches follow both.
#include "tests/scenarios/scenario_fixture.h"

#include <filesystem>

namespace {

using namespace scenariotest;

TEST_F(ScenarioTest, FirstSyncBringsBothSidesTogether)
{
    remote_folder("Docs");
    remote_file("Docs/a.txt", "from the platform");
    std::filesystem::create_directories(sync_folder);
    local_folder("Mine");
    local_file("Mine/b.txt", "from the disk");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(converged());
    EXPECT_EQ(disk().size(), 4u);
}

} // namespace
