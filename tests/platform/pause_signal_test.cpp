/*
 * Checks that a pause runs to its end and returns false unless the signal is raised, which ends it
 * early with true and stays in force until lowered.
 */
#include "platform/pause_signal.h"

#include <gtest/gtest.h>

#include <thread>

namespace RUVED_UNITY_ID {

namespace {

using platform::pause_signal;

TEST(PauseSignal, PauseRunsOutWhenNotRaised)
{
    const pause_signal signal;
    EXPECT_FALSE(signal.raised());
    EXPECT_FALSE(signal.wait(std::chrono::milliseconds(1)));
}

TEST(PauseSignal, RaisedFromAnotherThreadEndsALongPause)
{
    pause_signal signal;
    std::thread raiser([&signal] { signal.raise(); });
    // The result is the same whether the raise comes before or during the wait, so the threads
    // need no further ordering.
    EXPECT_TRUE(signal.wait(std::chrono::hours(1)));
    raiser.join();
}

TEST(PauseSignal, StaysRaisedUntilLowered)
{
    pause_signal signal;
    signal.raise();
    signal.raise();
    EXPECT_TRUE(signal.wait(std::chrono::hours(1)));
    EXPECT_TRUE(signal.wait(std::chrono::hours(1))) << "a wait does not lower it";
    EXPECT_TRUE(signal.raised());
    signal.lower();
    EXPECT_FALSE(signal.raised());
    EXPECT_FALSE(signal.wait(std::chrono::milliseconds(1)));
}

} // namespace

} // namespace RUVED_UNITY_ID
