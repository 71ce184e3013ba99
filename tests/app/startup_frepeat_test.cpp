// The retry helper: attempts, callbacks and pauses, the pause cap and the
// stop request that ends an unlimited loop.
#include "MiscClasses/stoprequest.h"
#include "app/startup/callbackfunctions.h"
#include "app/startup/frepeat.h"
#include "tests/support/case_name.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

// Checks the retry loop and the validators that callers hand to it. One table drives both repeat
// and repeat_until_valid, with the process-wide pause function swapped for a recorder, so cases
// with minutes of pauses finish at once and their exact lengths can be compared. The stop tests
// keep the real pause, because they check that a stop request ends the loop between attempts and
// in the middle of a pause. The stop request is process-wide too, so it is reset around its use.
struct RepeatCase
{
    std::string name;
    // 0 means no limit. Such a row needs a good_at other than 0, or the loop would run until a
    // stop request.
    std::uint32_t attempts;
    // The first pause in milliseconds; later ones double. 0 means no pause at all.
    std::uint32_t delay;
    int good_at; // the call whose value is good; 0: none
    bool with_callback;
    int calls;
    std::vector<bool> callbacks;
    // One fewer than the calls when there is a delay, since no pause follows the last attempt.
    std::vector<std::uint32_t> pauses;
};

class FrepeatTest : public ::testing::TestWithParam<RepeatCase>
{
protected:
    FrepeatTest()
    {
        stoprequest::instance().reset();
        saved_ = frepeat::pause();
        // Returning true tells the loop that the pause ran its course and it may go on.
        frepeat::pause() = [this](std::uint32_t ms) {
            pauses.push_back(ms);
            return true;
        };
    }
    ~FrepeatTest() override
    {
        // The recorder holds a pointer to this fixture, so it must not stay installed after the
        // fixture is gone.
        frepeat::pause() = saved_;
        stoprequest::instance().reset();
    }

    std::vector<std::uint32_t> pauses;
    frepeat::pauser saved_;
};

TEST_P(FrepeatTest, RepeatCallsCallbacksAndPauses)
{
    const RepeatCase& c = GetParam();
    int calls = 0;
    std::vector<bool> callbacks;
    boost::function<void(bool)> callback = [&callbacks](bool ok) { callbacks.push_back(ok); };
    // Good means equal to the reference (differ false): the reference is the good call's number.
    const int reference = c.good_at == 0 ? -1 : c.good_at;
    // The lambda returns its own call number, counted from 1, so a reference of 5 is met by the
    // fifth call and -1 by none.
    const int value = frepeat::repeat<int>([&calls] { return ++calls; }, reference, false, c.attempts,
                                           c.delay, c.with_callback ? &callback : nullptr);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(value, c.calls) << "the last value comes back";
    EXPECT_EQ(callbacks, c.callbacks);
    EXPECT_EQ(pauses, c.pauses);
}

TEST_P(FrepeatTest, RepeatUntilValidBehavesTheSame)
{
    const RepeatCase& c = GetParam();
    int calls = 0;
    std::vector<bool> callbacks;
    boost::function<void(bool)> callback = [&callbacks](bool ok) { callbacks.push_back(ok); };
    const int good = c.good_at;
    // The predicate takes the place of the reference; with good at 0 it refuses every value, so
    // the attempts run out.
    const int value = frepeat::repeat_until_valid<int>(
        [&calls] { return ++calls; }, [good](int v) { return good != 0 && v == good; }, c.attempts, c.delay,
        c.with_callback ? &callback : nullptr);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(value, c.calls);
    EXPECT_EQ(callbacks, c.callbacks);
    EXPECT_EQ(pauses, c.pauses);
}

// With three attempts and a delay of 50 the pauses are 50 and 100, and none follows the third
// call. In the last row 96000 would double to 192000, so the seventh pause is cut to 180000.
INSTANTIATE_TEST_SUITE_P(
    Table, FrepeatTest,
    ::testing::Values(
        RepeatCase{"ThreeAttemptsNeverGood", 3, 50, 0, true, 3, {false, false, false}, {50, 100}},
        RepeatCase{"FirstValueGood", 3, 50, 1, true, 1, {true}, {}},
        RepeatCase{"UnlimitedUntilTheFifth",
                   0,
                   50,
                   5,
                   true,
                   5,
                   {false, false, false, false, true},
                   {50, 100, 200, 400}},
        RepeatCase{"UnlimitedWithoutDelayNeverPauses", 0, 0, 4, true, 4, {false, false, false, true}, {}},
        RepeatCase{"NullCallback", 2, 50, 0, false, 2, {}, {50}},
        RepeatCase{"LongDelayIsCapped", 2, 400000, 0, true, 2, {false, false}, {frepeat::max_delay_ms}},
        // A platform answering garbage is asked less and less often, up to the cap.
        RepeatCase{"PausesDoubleUpToTheCap",
                   8,
                   3000,
                   0,
                   false,
                   8,
                   {},
                   {3000, 6000, 12000, 24000, 48000, 96000, 180000}}),
    ruvedtest::CaseName());

TEST(FrepeatStop, AStopRequestEndsAnUnlimitedLoopWithoutAnotherAttempt)
{
    stoprequest::instance().reset();
    int calls = 0;
    // Here a good value is one that differs from 0, and the lambda returns 0 each time, so with
    // unlimited attempts only the stop request made inside the third call can end the loop.
    const int value = frepeat::repeat<int>(
        [&calls] {
            if (++calls == 3)
                stoprequest::instance().request();
            return 0;
        },
        0, true, 0, 50, nullptr);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(value, 0) << "the value is still not good";
    stoprequest::instance().reset();
}

TEST(FrepeatStop, AStopRequestInterruptsAPause)
{
    stoprequest::instance().reset();
    std::promise<void> first_call;
    std::atomic<int> calls{0};
    auto loop = std::async(std::launch::async, [&] {
        return frepeat::repeat<int>(
            [&] {
                // Only the first call may fulfil the promise: a second set_value would throw.
                if (++calls == 1)
                    first_call.set_value();
                return 0;
            },
            0, true, 0, frepeat::max_delay_ms, nullptr);
    });
    first_call.get_future().wait();
    // The promise is fulfilled inside the first call, so the request may come just before the
    // pause begins or during it. Either way no second call may follow.
    stoprequest::instance().request();
    // The pause is a minute long: only the stop request can end it this soon.
    ASSERT_EQ(loop.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(loop.get(), 0);
    EXPECT_EQ(calls.load(), 1);
    stoprequest::instance().reset();
}

struct VersionAnswerCase
{
    std::string name;
    ApiResponse answer;
    bool accepted;
};

class PlatformVersionValidator : public ::testing::TestWithParam<VersionAnswerCase>
{
};

TEST_P(PlatformVersionValidator, OnlyNoUsableAnswerIsRetried)
{
    const VersionAnswerCase& c = GetParam();
    EXPECT_EQ(callbackfunctions::platform_version_frepeat_valid(c.answer), c.accepted);
    int calls = 0;
    // Unlimited attempts without a delay: a refused first answer leads to a second call, whose Ok
    // is accepted and ends the loop.
    const ApiResponse got = frepeat::repeat_until_valid<ApiResponse>(
        [&calls, &c] { return ++calls == 1 ? c.answer : Ok; },
        callbackfunctions::platform_version_frepeat_valid, 0, 0, nullptr);
    EXPECT_EQ(calls, c.accepted ? 1 : 2);
    EXPECT_EQ(got, c.accepted ? c.answer : Ok);
}

// Accepted means that asking again is pointless, not that the platform will do: VersionTooOld is
// final and ends the retries.
INSTANTIATE_TEST_SUITE_P(Table, PlatformVersionValidator,
                         ::testing::Values(VersionAnswerCase{"Ok", Ok, true},
                                           VersionAnswerCase{"TooOldStopsAtOnce", VersionTooOld, true},
                                           VersionAnswerCase{"NoAnswerStatus", NoAnswer, true},
                                           VersionAnswerCase{"NoUsableAnswer", OtherError, false}),
                         ruvedtest::CaseName());

TEST(VersionsListValidator, AListOrAnAnswerOtherThanNoUsableOne)
{
    // An empty list is still a list: the pointer being set is enough, even beside OtherError.
    std::list<FileInfoCustom*> empty;
    EXPECT_TRUE(callbackfunctions::versions_list_frepeat_valid({OtherError, &empty}));
    EXPECT_TRUE(callbackfunctions::versions_list_frepeat_valid({NotFound, nullptr}));
    EXPECT_FALSE(callbackfunctions::versions_list_frepeat_valid({OtherError, nullptr}));
}

} // namespace

} // namespace RUVED_UNITY_ID
