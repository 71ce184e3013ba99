// A file saved again and again: each save reaches the platform, even one made
// while the platform's notice of the client's own previous upload comes back,
// and none is set aside as a conflict copy or replaced by an older version.
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/time_factor.h"

#include <thread>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

class EditAfterEcho : public ScenarioTest
{
protected:
    // Waits until the condition holds, checked every 50 ms (the limit times
    // the run's time factor).
    template <typename Condition>
    ::testing::AssertionResult within(std::chrono::seconds limit, Condition holds, const char* what)
    {
        const auto deadline = std::chrono::steady_clock::now() + ruvedtest::scaled(limit);
        while (std::chrono::steady_clock::now() < deadline) {
            if (holds())
                return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return ::testing::AssertionFailure() << what << "\n" << log_tail();
    }

    bool on_platform(const std::string& content)
    {
        const tree_snapshot now = remote();
        const auto found = now.find("draft.txt");
        return found != now.end() && found->second == md5_hex(content);
    }

    // The client asked the event stream for what follows the platform's newest
    // event: the notice of its own upload has been read.
    bool stream_read_past_latest()
    {
        const std::string past = "/api/sync/event/" + std::to_string(platform.events().latest() + 1);
        for (const RecordedRequest& request : platform.requests())
            if (request.target.rfind(past, 0) == 0)
                return true;
        return false;
    }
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
            std::chrono::seconds(60), [&] { return on_platform(last); },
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
    EXPECT_EQ(disk(), expected) << "disk (left) and expected (right):\n" << difference(disk(), expected);
    EXPECT_EQ(remote(), expected) << "platform (left) and expected (right):\n"
                                  << difference(remote(), expected);
    EXPECT_TRUE(converged());
}

} // namespace

} // namespace RUVED_UNITY_ID
