/*
 * Checks a wakeup whose posts are counted and kept until a sleep uses them up. The waits that take
 * a lock and a condition return with the lock held and report what the condition says.
 */
#include "MiscClasses/thread_wakeup.h"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

using clock_type = thread_wakeup::clock;

TEST(ThreadWakeup, APostMadeBeforeTheSleepIsKept)
{
    thread_wakeup wakeup;
    wakeup.post();
    wakeup.post();
    // Two posts, two sleeps that return at once; the third finds none.
    EXPECT_TRUE(wakeup.sleep_until(clock_type::now() - std::chrono::seconds(1)));
    // This sleep has no deadline and would hang if the second post had been merged with the first.
    wakeup.sleep();
    EXPECT_FALSE(wakeup.sleep_until(clock_type::now() - std::chrono::seconds(1)));
}

TEST(ThreadWakeup, AWaitPastItsDeadlineReportsWhatItSaw)
{
    thread_wakeup wakeup;
    std::mutex mutex;
    std::unique_lock<std::mutex> lock(mutex);
    const clock_type::time_point passed = clock_type::now();
    EXPECT_FALSE(wakeup.wait_until(lock, passed, [] { return false; }));
    EXPECT_TRUE(lock.owns_lock());
    // The condition decides the answer even though the deadline is over.
    EXPECT_TRUE(wakeup.wait_until(lock, passed, [] { return true; }));
    EXPECT_TRUE(lock.owns_lock());
    // An old post wakes the waiter, which looks again and goes back to its wait.
    wakeup.post();
    EXPECT_FALSE(
        wakeup.wait_until(lock, clock_type::now() + std::chrono::milliseconds(1), [] { return false; }));
    EXPECT_TRUE(lock.owns_lock());
}

TEST(ThreadWakeup, EveryChangeMadeUnderTheLockReachesTheSleeper)
{
    thread_wakeup wakeup;
    std::mutex mutex;
    int asked = 0;
    int seen = 0;
    constexpr int rounds = 2000;
    std::thread sleeper([&] {
        std::unique_lock<std::mutex> lock(mutex);
        while (seen < rounds) {
            wakeup.wait(lock, [&] { return asked > seen; });
            // The sleeper may take in several changes at once, so there can be more posts than
            // rounds of this loop. A post left over only makes it look again.
            seen = asked;
        }
    });
    for (int i = 0; i < rounds; ++i) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ++asked;
        }
        // Posting after the lock is released is enough: a post falling between the sleeper's look
        // and its sleep is kept. A lost one could leave the join below waiting forever, as nothing
        // posts after the last round.
        wakeup.post();
    }
    sleeper.join();
    EXPECT_EQ(seen, rounds);
}

} // namespace RUVED_UNITY_ID
