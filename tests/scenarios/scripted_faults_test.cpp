// Single platform failures at chosen moments of a synchronisation: the work
// they interrupt is taken up again and nothing is left out.
#include "tests/scenarios/scenario_fixture.h"

#include <algorithm>

namespace {

using namespace scenariotest;

TEST_F(ScenarioTest, FilesOfANewFolderWhoseCreationFailedOnceStillReachThePlatform)
{
    tree_snapshot expected;
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    platform.script("POST", "/api/folder", {ruvedtest::FaultStep::answer(500)});

    make_files(false, "Made", 8, expected);
    int retry_rounds = 0;
    ASSERT_TRUE(wait_idle_with_retries(std::chrono::seconds(90), retry_rounds));

    EXPECT_EQ(disk(), expected) << difference(disk(), expected);
    EXPECT_TRUE(converged());
    const auto created = platform.requests_to("/api/folder");
    EXPECT_EQ(2, std::count_if(created.begin(), created.end(),
                               [](const RecordedRequest& request) { return request.method == "POST"; }))
        << "the failed creation is asked again once";
}

} // namespace
