/*
 * Checks the waits that can be cut short, either by a stop of the whole program or by a boost
 * interruption of one thread. wait_for_caller returns true when the full time has passed and false
 * when a stop ended it.
 */
#include "MiscClasses/stoprequest.h"

#include <atomic>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using namespace std::chrono_literals;

class StopRequest : public ::testing::Test
{
protected:
    // The instance is shared, so a stop requested in one test would otherwise end the waits of the
    // next.
    void TearDown() override { stoprequest::instance().reset(); }
};

TEST_F(StopRequest, ACallersWaitLastsItsTimeWhenNothingStops)
{
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(stoprequest::instance().wait_for_caller(250ms));
    EXPECT_GE(std::chrono::steady_clock::now() - began, 250ms);
    EXPECT_FALSE(stoprequest::instance().caller_stopping());
}

TEST_F(StopRequest, TheProgramsStopEndsACallersWait)
{
    // Requested before the wait begins, so the stop has to be remembered and not just signalled.
    stoprequest::instance().request();
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(stoprequest::instance().wait_for_caller(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    EXPECT_TRUE(stoprequest::instance().caller_stopping());
}

TEST_F(StopRequest, AThreadAskedToEndLeavesItsWaitAndOnlyThatThread)
{
    // Both flags start at the opposite of what is expected, so a thread that never got that far
    // fails the test.
    std::atomic<bool> waited_whole{true};
    std::atomic<bool> saw_stopping{false};
    std::chrono::steady_clock::duration took{};
    boost::thread waiting([&] {
        const auto began = std::chrono::steady_clock::now();
        waited_whole = stoprequest::instance().wait_for_caller(30s);
        took = std::chrono::steady_clock::now() - began;
        saw_stopping = stoprequest::instance().caller_stopping();
    });
    // Gives the thread time to be inside its wait.
    std::this_thread::sleep_for(100ms);
    waiting.interrupt();
    // The plain variable took is read only after this join.
    waiting.join();
    EXPECT_FALSE(waited_whole);
    EXPECT_TRUE(saw_stopping);
    EXPECT_LT(took, 2s);
    // The request was this thread's alone: the program goes on.
    EXPECT_FALSE(stoprequest::instance().caller_stopping());
    EXPECT_FALSE(stoprequest::instance().requested());
}

} // namespace RUVED_UNITY_ID
