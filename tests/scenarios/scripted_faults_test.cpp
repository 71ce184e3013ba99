// Single platform failures at chosen moments of a synchronisation: the work
// they interrupt is taken up again, nothing is left out, and the failed
// request is not asked over and over.
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/case_name.h"

#include <algorithm>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

struct ScriptedCase
{
    std::string name;
    bool on_platform; // the new folder is made on the platform (else on disk)
    std::string method;
    std::string route;
    ruvedtest::FaultStep fault; // the first request of that route meets it
    int most_asked;             // asks of that route, the repeat included
};

void PrintTo(const ScriptedCase& c, std::ostream* out)
{
    *out << c.name;
}

class ScriptedFault : public ScenarioTest, public ::testing::WithParamInterface<ScriptedCase>
{
};

constexpr int files = 8;

TEST_P(ScriptedFault, InterruptedWorkIsTakenUpAgain)
{
    const ScriptedCase& c = GetParam();
    tree_snapshot expected;
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    const std::size_t before = platform.requests().size();
    platform.script(c.method, c.route, {c.fault});

    make_files(c.on_platform, "Made", files, expected);
    int retry_rounds = 0;
    ASSERT_TRUE(wait_idle_with_retries(std::chrono::seconds(90), retry_rounds));

    EXPECT_EQ(disk(), expected) << difference(disk(), expected);
    EXPECT_TRUE(converged());
    const std::vector<RecordedRequest> all = platform.requests();
    const std::string prefix = c.route.substr(0, c.route.find('{'));
    const auto asked =
        std::count_if(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(),
                      [&c, &prefix](const RecordedRequest& request) {
                          return request.method == c.method && request.target.rfind(prefix, 0) == 0;
                      });
    std::cout << c.method << " " << c.route << " asked " << asked << ", retry rounds " << retry_rounds
              << std::endl;
    EXPECT_LE(asked, c.most_asked);
    EXPECT_LE(retry_rounds, 2);
}

using ruvedtest::FaultStep;

// Bounds far under what a request asked again in a loop would reach; a
// folder creation is asked exactly twice.
const ScriptedCase scriptedCases[] = {
    {"DiskFolderCreationFailsOnce", false, "POST", "/api/folder", FaultStep::answer(500), 2},
    {"DiskUploadCheckFailsOnce", false, "POST", "/api/sync/check", FaultStep::answer(500), 2 * files},
    {"DiskUploadCut", false, "PUT", "/api/sync/upload/{key}", FaultStep::cut(12), 2 * files},
    {"PlatformFolderListingFailsOnce", true, "GET", "/api/folder/{id}", FaultStep::answer(500), 3 * files},
    {"PlatformFileDownloadCut", true, "GET", "/api/file/{id}/download", FaultStep::cut(12), 3 * files},
};

INSTANTIATE_TEST_SUITE_P(Table, ScriptedFault, ::testing::ValuesIn(scriptedCases), ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
