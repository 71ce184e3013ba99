// A synchronisation in both directions while the platform fails one request
// in twenty (status 500, an answer cut short, a late answer): both sides
// still end the same, nothing is lost, and failures are not retried in a
// tight loop. The draw is seeded; RUVED_SCENARIO_SEED replays a run.
#include "tests/scenarios/scenario_fixture.h"

#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <random>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

constexpr int files_each_way = 60;
constexpr double failing_share = 0.05;

unsigned seed_of_run()
{
    if (const char* given = std::getenv("RUVED_SCENARIO_SEED"))
        return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
    return std::random_device()();
}

// One request in twenty fails, in one of three ways.
class FaultDraw
{
public:
    explicit FaultDraw(unsigned seed) : random_(seed) {}

    std::optional<ruvedtest::FaultStep> operator()(const std::string&)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::uniform_real_distribution<double>(0.0, 1.0)(random_) >= failing_share)
            return std::nullopt;
        ++drawn_;
        switch (std::uniform_int_distribution<int>(0, 2)(random_)) {
        case 0:
            return ruvedtest::FaultStep::answer(500);
        case 1:
            return ruvedtest::FaultStep::cut(12);
        default:
            return ruvedtest::FaultStep::delayed(std::uniform_int_distribution<int>(100, 800)(random_));
        }
    }
    int drawn()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return drawn_;
    }

private:
    std::mutex mutex_;
    std::mt19937 random_;
    int drawn_ = 0;
};

TEST_F(ScenarioTest, OneRequestInTwentyFailingStillConvergesWithoutLossOrTightRetries)
{
    const unsigned seed = seed_of_run();
    std::cout << "fault seed " << seed << " (RUVED_SCENARIO_SEED replays it)" << std::endl;
    RecordProperty("seed", static_cast<int>(seed));

    tree_snapshot expected;
    make_files(true, "Down", files_each_way, expected);
    ASSERT_TRUE(start_client());
    auto draw = std::make_shared<FaultDraw>(seed);
    platform.set_fault_source([draw](const std::string& key) { return (*draw)(key); });

    make_files(false, "Up", files_each_way, expected);
    int retry_rounds = 0;
    ASSERT_TRUE(wait_idle_with_retries(std::chrono::seconds(240), retry_rounds));
    const int failed = draw->drawn();
    platform.clear_faults();

    EXPECT_EQ(disk(), expected) << difference(disk(), expected);
    EXPECT_TRUE(converged());

    // No request repeated in a loop: the busiest one (event polls aside; an
    // upload lists its folder once, so a folder's listing comes once per
    // file) is asked once per file plus at most once per failure made, the
    // whole sync stays within a few requests per file, and the failed events
    // set aside succeed within a few put-backs.
    std::map<std::string, int> asked;
    int total = 0;
    for (const RecordedRequest& request : platform.requests()) {
        // Event polls aside: uploads go through "/api/sync/" too.
        const std::string path = request.target.substr(0, request.target.find('?'));
        if (path.rfind("/api/sync/event/", 0) == 0 || path == "/api/sync/")
            continue;
        ++asked[request.method + " " + request.target];
        ++total;
    }
    std::pair<std::string, int> busiest;
    for (const auto& entry : asked)
        if (entry.second > busiest.second)
            busiest = entry;
    std::cout << "requests " << total << ", failed on purpose " << failed << ", retry rounds " << retry_rounds
              << ", busiest " << busiest.first << " x" << busiest.second << std::endl;
    EXPECT_GT(failed, 0) << "the draw made no fault: nothing was shown";
    EXPECT_LE(busiest.second, files_each_way + failed) << busiest.first;
    EXPECT_LE(total, 12 * 2 * files_each_way);
    EXPECT_LE(retry_rounds, 5);
}

} // namespace

} // namespace RUVED_UNITY_ID
