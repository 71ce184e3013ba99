// An edit whose upload the platform fails (5xx) or leaves unanswered (a cut
// connection) a dozen times in a row: the edit still reaches the platform
// once the failures end, each failure is met once, and the tries are spaced
// out (1 s doubling) instead of coming back at once. (A send cut after the
// platform took the file is not refused again: the next check finds it.)
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/case_name.h"

#include <algorithm>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;
using ruvedtest::FaultStep;

struct RefusedCase
{
    std::string name;
    std::string method;
    std::string route;
    FaultStep fault; // what each of the refused requests meets
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedUpload : public ScenarioTest, public ::testing::WithParamInterface<RefusedCase>
{
protected:
    // The requests of the route made after the first `before`.
    std::vector<RecordedRequest> asked(const RefusedCase& c, std::size_t before) const
    {
        const std::vector<RecordedRequest> all = platform.requests();
        const std::string prefix = c.route.substr(0, c.route.find('{'));
        std::vector<RecordedRequest> out;
        std::copy_if(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(), std::back_inserter(out),
                     [&c, &prefix](const RecordedRequest& request) {
                         return request.method == c.method && request.target.rfind(prefix, 0) == 0;
                     });
        return out;
    }

    // A synchronised file, then its edit on the disk with the route refusing `refusals` requests.
    std::size_t edit_refused(const RefusedCase& c, int refusals)
    {
        remote_file("report.txt", "report v1");
        EXPECT_TRUE(start_client());
        EXPECT_TRUE(wait_idle());
        const std::size_t before = platform.requests().size();
        platform.script(c.method, c.route,
                        std::vector<FaultStep>(static_cast<std::size_t>(refusals), c.fault));
        local_file("report.txt", "report edited while the platform fails");
        return before;
    }
};

constexpr int dozen = 12;

TEST_P(RefusedUpload, EditArrivesOnceTheFailuresEndAndEachIsMetOnce)
{
    const RefusedCase& c = GetParam();
    const std::size_t before = edit_refused(c, dozen);

    int retry_rounds = 0;
    ASSERT_TRUE(wait_idle_with_retries(std::chrono::seconds(120), retry_rounds));
    EXPECT_TRUE(on_platform("report.txt", "report edited while the platform fails"));
    EXPECT_TRUE(converged());
    // The transport asks a request cut before its answer once more, on a fresh connection.
    EXPECT_LE(asked(c, before).size(), static_cast<std::size_t>(2 * dozen + 1))
        << "each failure met once, then the upload";
    EXPECT_GE(asked(c, before).size(), static_cast<std::size_t>(dozen + 1));
}

// Without a hand on the waits, which run four times faster than real:
// at most four requests of the route in any (quarter) second (a try and the
// transport's second ask of a cut request on a fresh connection, the same
// for a save the watcher reported in two steps), where the tries came back
// to back.
TEST_P(RefusedUpload, TriesAreSpacedOutByTheWaits)
{
    const RefusedCase& c = GetParam();
    skip_waits = false;
    constexpr int pace = 4;
    clock().set_pace(pace, std::chrono::seconds(1), std::chrono::seconds(30));
    constexpr int refusals = 4;
    const std::size_t before = edit_refused(c, refusals);

    ASSERT_TRUE(wait_idle(std::chrono::seconds(60)));
    EXPECT_TRUE(on_platform("report.txt", "report edited while the platform fails"));
    const std::vector<RecordedRequest> tries = asked(c, before);
    ASSERT_GE(tries.size(), static_cast<std::size_t>(refusals + 1));
    constexpr std::size_t most_in_a_second = 4;
    for (std::size_t i = 0; i + most_in_a_second < tries.size(); ++i) {
        const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(
            tries[i + most_in_a_second].received - tries[i].received);
        // Coarse timers may end up to a twentieth early.
        EXPECT_GE(span.count(), 950 / pace) << "requests " << i << " to " << i + most_in_a_second;
    }
}

const RefusedCase refusedCases[] = {
    {"CheckAnswered500", "POST", "/api/sync/check", FaultStep::answer(500)},
    {"CheckAnswered503", "POST", "/api/sync/check", FaultStep::answer(503)},
    // A few bytes of the answer and then nothing: the client has no answer.
    {"CheckCut", "POST", "/api/sync/check", FaultStep::cut(12)},
    {"SendAnswered500", "PUT", "/api/sync/upload/{key}", FaultStep::answer(500)},
};

INSTANTIATE_TEST_SUITE_P(Table, RefusedUpload, ::testing::ValuesIn(refusedCases), ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
