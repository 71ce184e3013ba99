// A thread waiting on a QWaitCondition has let go of its QMutex: another
// thread takes it, changes what it guards and wakes the waiter, who then
// sees the change (Qt lets go of the mutex by calls ThreadSanitizer cannot
// see; tests/support/tsan_qmutex.cpp shows them).
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QWaitCondition>

#include <gtest/gtest.h>
#include <memory>

namespace {

struct guarded
{
    QMutex mutex;
    QWaitCondition changed;
    bool waiting = false;
    int value = 0;
};

TEST(WaitCondition, TheMutexIsFreeWhileWaitingAndTheChangeIsSeenAfter)
{
    for (int round = 1; round <= 3; ++round) {
        guarded state;
        int seen = 0;
        const std::unique_ptr<QThread> waiter(QThread::create([&state, &seen] {
            const QMutexLocker lock(&state.mutex);
            state.waiting = true;
            state.changed.wakeAll();
            while (state.value == 0)
                state.changed.wait(&state.mutex, 30000);
            seen = state.value;
        }));
        waiter->start();
        {
            const QMutexLocker lock(&state.mutex);
            const QDeadlineTimer deadline(30000);
            while (!state.waiting && !deadline.hasExpired())
                state.changed.wait(&state.mutex, deadline);
            EXPECT_TRUE(state.waiting);
            // The waiter holds no lock now that it waits on the condition.
            state.value = round;
            state.changed.wakeAll();
        }
        ASSERT_TRUE(waiter->wait(30000));
        EXPECT_EQ(seen, round);
    }
}

} // namespace
