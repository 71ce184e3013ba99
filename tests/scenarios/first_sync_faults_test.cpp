// A new task's first synchronisation while the platform refuses a file's
// upload for longer than the upload's attempts last: the file still reaches
// the platform once the refusals end, and each refusal is asked once.
#include "tests/scenarios/scenario_fixture.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

TEST_F(ScenarioTest, FirstSyncUploadRefusedLongerThanItsAttemptsArrivesOnceTheRefusalsEnd)
{
    constexpr int refusals = 12;
    std::filesystem::create_directories(sync_folder);
    local_file("mine.txt", "top of the disk");
    platform.script_statuses("POST", "/api/sync/check", std::vector<int>(refusals, 500));
    ASSERT_TRUE(start_client());

    int retry_rounds = 0;
    ASSERT_TRUE(wait_idle_with_retries(std::chrono::seconds(120), retry_rounds));
    EXPECT_TRUE(on_platform("mine.txt", "top of the disk"));
    EXPECT_TRUE(converged());
    const std::vector<RecordedRequest> all = platform.requests();
    const auto asked = std::count_if(all.begin(), all.end(), [](const RecordedRequest& request) {
        return request.method == "POST" && request.target.rfind("/api/sync/check", 0) == 0;
    });
    EXPECT_LE(asked, refusals + 1) << "each refusal asked once, then the upload";
}

} // namespace

} // namespace RUVED_UNITY_ID
