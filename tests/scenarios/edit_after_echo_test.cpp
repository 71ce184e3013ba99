// A file saved again and again: each save reaches the platform, even one made
// while the platform's notice of the client's own previous upload comes back,
// and none is set aside as a conflict copy or replaced by an older version.
#include "tests/scenarios/scenario_fixture.h"

#include <thread>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

class EditAfterEcho : public ScenarioTest
{
};

TEST_F(EditAfterEcho, EverySaveReachesThePlatformAndNoneBecomesAConflictCopy)
{
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    std::string last = "draft, first save";
    local_file("draft.txt", last);
    // Each round waits until the last save is on the platform and the notice
    // of that upload has been read, then saves three times at a user's pace.
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(within(
            std::chrono::seconds(60), [&] { return on_platform("draft.txt", last); },
            ("\"" + last + "\" never reached the platform").c_str()));
        ASSERT_TRUE(within(
            std::chrono::seconds(60), [&] { return stream_read_past_latest(); },
            "the client never read the notice of its upload"));
        for (int save = 1; save <= 3; ++save) {
            last = "draft, round " + std::to_string(round) + " save " + std::to_string(save);
            local_file("draft.txt", last);
            if (save < 3)
                std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the user's own pace
        }
    }

    ASSERT_TRUE(wait_idle());
    const tree_snapshot expected = {{"draft.txt", md5_hex(last)}};
    expect_both_sides(expected);
}

} // namespace

} // namespace RUVED_UNITY_ID
