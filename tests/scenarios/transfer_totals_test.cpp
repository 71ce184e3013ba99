// The transfers the status counts all end: the platform's report of a file
// the client sent itself finds the file in place, and what it queued for it
// does not wait among the totals as a file still to come.
#include "tests/scenarios/scenario_fixture.h"

#include "http/connectionspeedmanager.h"

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

TEST_F(ScenarioTest, AFileSentByTheClientLeavesNoTransferToCome)
{
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    local_file("made here.txt", "made here");
    ASSERT_TRUE(wait_idle());
    ASSERT_TRUE(on_platform("made here.txt", "made here"));
    const ConnectionSpeedManager::totals totals = ConnectionSpeedManager::get_instance()->get_totals();
    EXPECT_GE(totals.files, 1u);
    EXPECT_EQ(totals.files_done, totals.files);
    EXPECT_EQ(totals.bytes_done, totals.bytes);
}

} // namespace

} // namespace RUVED_UNITY_ID
