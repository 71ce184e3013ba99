// The extension's task queue: delayed tasks run in order of their time, and
// a queue stopped while its threads wait for a later task ends cleanly (the
// address-checking build sees a wait that reads a task already freed).
#include "BCFinderExtension/TaskQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(ThreadTaskQueue, DelayedTasksRunInTheOrderOfTheirTime)
{
    std::vector<int> order;
    std::mutex order_mutex;
    {
        ThreadTaskQueue queue(1);
        for (const int each : {3, 1, 2})
            queue.asyncAfter(std::chrono::milliseconds(20 * each), [&order, &order_mutex, each] {
                const std::lock_guard<std::mutex> guard(order_mutex);
                order.push_back(each);
            });
        ASSERT_TRUE(queue.drain(5s));
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ThreadTaskQueue, StoppingWhileThreadsWaitForALaterTaskRunsNothing)
{
    std::atomic<int> ran{0};
    {
        ThreadTaskQueue queue(3);
        queue.asyncAfter(1h, [&ran] { ++ran; });
        queue.asyncAfter(2h, [&ran] { ++ran; });
        // Long enough for every thread to wait on the first task's time.
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(ran.load(), 0);
}

} // namespace
