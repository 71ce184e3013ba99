// What a QThread did before it ended is seen by the thread that saw it end,
// even when the end came before the look (Qt records it under a lock
// ThreadSanitizer cannot see; tests/support/tsan_qthread.cpp shows it).
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>
#include <memory>

namespace RUVED_UNITY_ID {

namespace {

// Polls until the thread has ended, without waiting on Qt's wait condition.
bool ended_within(const QThread& thread, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!thread.isFinished()) {
        if (deadline.hasExpired())
            return false;
        QThread::yieldCurrentThread();
    }
    return true;
}

TEST(ThreadEnd, WorkOfAnEndedThreadIsSeenAndFreedAfterItsEnd)
{
    for (int round = 0; round < 3; ++round) {
        auto value = std::make_unique<int>(0);
        int* const slot = value.get();
        const std::unique_ptr<QThread> thread(QThread::create([slot, round] { *slot = round + 1; }));
        thread->start();
        ASSERT_TRUE(ended_within(*thread, 30000));
        // Already ended: wait returns at once, and the work is visible.
        ASSERT_TRUE(thread->wait());
        EXPECT_EQ(*value, round + 1);
        value.reset();
    }
}

} // namespace

} // namespace RUVED_UNITY_ID
