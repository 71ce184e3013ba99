// What a thread did before it handed work to the main thread through Qt's
// post queue (a queued signal, a queued call, a posted event) is seen by the
// main thread when it handles that work, even when the main thread never
// polled its event dispatcher in between (Qt orders the two under a lock
// ThreadSanitizer cannot see; tests/support/tsan_qpost.cpp shows it).
#include "tests/support/case_name.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <list>
#include <memory>
#include <string>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

// Emits from whichever thread calls `hand_over`.
class Emitter : public QObject
{
    Q_OBJECT
public:
    void hand_over() { emit handed(); }
    void hand_over(const std::list<unsigned long long>& ids) { emit handed_ids(ids); }

signals:
    void handed();
    void handed_ids(const std::list<unsigned long long>& ids);
};

// Runs the function a posted event carries.
class CarriedWork : public QEvent
{
public:
    explicit CarriedWork(std::function<void()> work)
        : QEvent(static_cast<QEvent::Type>(QEvent::User + 1)), work_(std::move(work))
    {
    }
    void run() const { work_(); }

private:
    const std::function<void()> work_;
};

class Receiver : public QObject
{
protected:
    void customEvent(QEvent* event) override
    {
        if (event->type() == QEvent::User + 1)
            static_cast<CarriedWork*>(event)->run();
    }
};

struct HandOffCase
{
    std::string name;
    // Called on the worker thread: hands `work` to `receiver`'s thread.
    std::function<void(Receiver& receiver, Emitter& emitter, std::function<void()> work)> hand_over;
};

class QueuedHandOff : public ::testing::TestWithParam<HandOffCase>
{
};

TEST_P(QueuedHandOff, WorkerWritesAreSeenAndFreedWhereTheWorkIsHandled)
{
    for (int round = 1; round <= 3; ++round) {
        Receiver receiver;
        Emitter emitter;
        // Plain memory: the hand-over is the only thing ordering its uses.
        int* value = nullptr;
        int seen = 0;
        const auto handle = [&value, &seen] {
            seen = *value;
            delete value;
            value = nullptr;
        };
        QObject::connect(&emitter, &Emitter::handed, &receiver, handle, Qt::QueuedConnection);
        // Tells that the hand-over was made without ordering anything.
        std::atomic<bool> handed{false};
        std::thread worker([&, round] {
            value = new int(round);
            GetParam().hand_over(receiver, emitter, handle);
            handed.store(true, std::memory_order_relaxed);
        });
        const QDeadlineTimer deadline(30000);
        while (!handed.load(std::memory_order_relaxed) && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        ASSERT_TRUE(handed.load(std::memory_order_relaxed));
        // Handled straight from the post queue: no dispatcher wake-up read.
        QCoreApplication::sendPostedEvents(&receiver, 0);
        EXPECT_EQ(seen, round);
        EXPECT_EQ(value, nullptr);
        worker.join();
    }
}

void wait_relaxed(const std::atomic<bool>& flag)
{
    const QDeadlineTimer deadline(30000);
    while (!flag.load(std::memory_order_relaxed) && !deadline.hasExpired())
        QThread::yieldCurrentThread();
}

// Qt copies a queued signal's arguments inside the emission, and the slot may
// run before the emission returns: here a later direct slot holds the
// emitting thread until the main thread has handled the queued call.
TEST(QueuedArguments, TheCopyIsSeenWhereTheSlotRunsBeforeTheEmissionEnds)
{
    for (unsigned long long round = 1; round <= 3; ++round) {
        QObject receiver;
        Emitter emitter;
        std::list<unsigned long long> seen;
        QObject::connect(
            &emitter, &Emitter::handed_ids, &receiver,
            [&seen](const std::list<unsigned long long>& ids) { seen = ids; }, Qt::QueuedConnection);
        std::atomic<bool> posted{false};
        std::atomic<bool> handled{false};
        QObject::connect(
            &emitter, &Emitter::handed_ids, &emitter,
            [&](const std::list<unsigned long long>&) {
                posted.store(true, std::memory_order_relaxed);
                wait_relaxed(handled);
            },
            Qt::DirectConnection);
        std::thread worker([&emitter, round] { emitter.hand_over({round, round + 1}); });
        wait_relaxed(posted);
        const bool was_posted = posted.load(std::memory_order_relaxed);
        if (was_posted)
            QCoreApplication::sendPostedEvents(&receiver, 0);
        handled.store(true, std::memory_order_relaxed);
        worker.join();
        ASSERT_TRUE(was_posted);
        EXPECT_EQ(seen, (std::list<unsigned long long>{round, round + 1}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    PostQueue, QueuedHandOff,
    ::testing::Values(HandOffCase{"QueuedSignal", [](Receiver&, Emitter& emitter,
                                                     std::function<void()>) { emitter.hand_over(); }},
                      HandOffCase{"QueuedCall",
                                  [](Receiver& receiver, Emitter&, std::function<void()> work) {
                                      QMetaObject::invokeMethod(&receiver, std::move(work),
                                                                Qt::QueuedConnection);
                                  }},
                      HandOffCase{"PostedEvent",
                                  [](Receiver& receiver, Emitter&, std::function<void()> work) {
                                      QCoreApplication::postEvent(&receiver,
                                                                  new CarriedWork(std::move(work)));
                                  }}),
    ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID

#include "queued_handoff_test.moc"
