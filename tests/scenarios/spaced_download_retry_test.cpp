// A platform edit whose download the platform fails (5xx) several times in
// a row: the new version still reaches the disk once the failures end, and
// the tries are spaced out (1 s doubling) instead of coming back at once.
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/case_name.h"

#include <vector>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;
using ruvedtest::FaultStep;

class RefusedDownload : public ScenarioTest
{
protected:
    // The download requests made after the first `before`.
    std::vector<RecordedRequest> downloads(std::size_t before) const
    {
        const std::vector<RecordedRequest> all = platform.requests();
        std::vector<RecordedRequest> out;
        for (std::size_t i = before; i < all.size(); ++i)
            if (all[i].method == "GET" && all[i].target.rfind("/api/file/", 0) == 0 &&
                all[i].target.find("/download") != std::string::npos)
                out.push_back(all[i]);
        return out;
    }

    // A synchronised file, then its edit on the platform with the download refused `refusals` times.
    std::size_t edit_refused(int refusals)
    {
        remote_file("report.txt", "report v1");
        EXPECT_TRUE(start_client());
        EXPECT_TRUE(wait_idle());
        const std::size_t before = platform.requests().size();
        platform.script("GET", "/api/file/{id}/download",
                        std::vector<FaultStep>(static_cast<std::size_t>(refusals), FaultStep::answer(500)));
        remote_write("report.txt", "report edited while the platform fails");
        return before;
    }
};

// Without a hand on the waits, which run four times faster than real.
TEST_F(RefusedDownload, TriesAreSpacedOutByTheWaits)
{
    skip_waits = false;
    constexpr int pace = 4;
    clock().set_pace(pace, std::chrono::seconds(1), std::chrono::seconds(30));
    constexpr int refusals = 4;
    const std::size_t before = edit_refused(refusals);

    ASSERT_TRUE(wait_idle(std::chrono::seconds(60)));
    EXPECT_EQ(ruvedtest::read_file(local("report.txt")), "report edited while the platform fails");
    const std::vector<RecordedRequest> tries = downloads(before);
    ASSERT_GE(tries.size(), static_cast<std::size_t>(refusals + 1));
    // Each wait doubles the one before: 1 s, 2 s, 4 s, 8 s (a quarter of
    // that here), where an immediate try waited only for the engine's next
    // round, the same time each time.
    std::vector<long long> spans;
    for (std::size_t i = 1; i < tries.size(); ++i)
        spans.push_back(
            std::chrono::duration_cast<std::chrono::milliseconds>(tries[i].received - tries[i - 1].received)
                .count());
    ASSERT_GE(spans.size(), 4u);
    EXPECT_GE(spans[3], 2 * spans[0]) << ::testing::PrintToString(spans);
    // Coarse timers may end up to a twentieth early.
    EXPECT_GE(spans[3], 8000 / pace * 95 / 100) << ::testing::PrintToString(spans);
}

} // namespace

} // namespace RUVED_UNITY_ID
