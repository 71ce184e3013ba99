/*
 * Checks a pause that another thread can cut short: sleep_for answers false when its time ran out
 * and true when a stop ended it.
 */
#include "platform/stoppable_sleep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace RUVED_UNITY_ID {

using namespace std::chrono_literals;

TEST(StoppableSleepTest, PauseRunsItsCourseWhenNotStopped)
{
    platform::stoppable_sleep pause;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pause.sleep_for(20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST(StoppableSleepTest, StopEndsAPauseUnderWayAndEveryLaterOneUntilRearmed)
{
    platform::stoppable_sleep pause;
    bool ended_by_stop = false;
    // A pause far longer than any run of this test: only stop can end it.
    std::thread sleeper([&] { ended_by_stop = pause.sleep_for(std::chrono::hours(1)); });
    // The stop may come before the sleeper has begun its pause; the test holds either way, since a
    // stop stays in force until rearm.
    pause.stop();
    sleeper.join();
    EXPECT_TRUE(ended_by_stop);
    EXPECT_TRUE(pause.sleep_for(std::chrono::hours(1))) << "a stop holds for the next pauses";
    pause.rearm();
    EXPECT_FALSE(pause.sleep_for(1ms));
}

} // namespace RUVED_UNITY_ID
