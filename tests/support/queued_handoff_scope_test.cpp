// A queued call orders only what came before its own post: a write another
// thread made before emitting some other object's signal stays unordered
// with the slot, and the thread checker reports it (run in a child process,
// since the report is the expected outcome; tests/support/tsan_qpost.cpp).
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

class Emitter : public QObject
{
    Q_OBJECT
public:
    void hand_over() { emit handed(); }

signals:
    void handed();
};

// Out of line, so that the report names it.
[[gnu::noinline]] void unrelated_write(int& shared)
{
    shared = 42;
}

void wait_relaxed(const std::atomic<bool>& flag)
{
    const QDeadlineTimer deadline(30000);
    while (!flag.load(std::memory_order_relaxed) && !deadline.hasExpired())
        QThread::yieldCurrentThread();
}

// Run only as the child of the case below: one thread posts the queued call,
// another writes and then emits a signal of another sender towards another
// receiver; the slot reads the write.
TEST(QueuedHandOffScope, DISABLED_UnrelatedEmissionLeavesTheSlotUnordered)
{
    int shared = 0;
    int seen = 0;
    QObject receiver;
    QObject elsewhere;
    Emitter one;
    Emitter two;
    QObject::connect(
        &one, &Emitter::handed, &receiver, [&] { seen = shared; }, Qt::QueuedConnection);
    QObject::connect(
        &two, &Emitter::handed, &elsewhere, [] {}, Qt::QueuedConnection);
    std::atomic<bool> posted{false};
    std::atomic<bool> written{false};
    std::thread poster([&] {
        one.hand_over();
        posted.store(true, std::memory_order_relaxed);
    });
    wait_relaxed(posted);
    std::thread writer([&] {
        unrelated_write(shared);
        two.hand_over();
        written.store(true, std::memory_order_relaxed);
    });
    wait_relaxed(written);
    QCoreApplication::sendPostedEvents(&receiver, 0);
    EXPECT_EQ(seen, 42);
    poster.join();
    writer.join();
}

TEST(QueuedHandOffScope, AnotherSendersEmissionDoesNotOrderAQueuedCall)
{
#if !defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread checker's builds only";
#else
    QProcess child;
    child.setProgram(QStringLiteral("/proc/self/exe"));
    child.setArguments({QStringLiteral("--gtest_also_run_disabled_tests"),
                        QStringLiteral("--gtest_filter=QueuedHandOffScope.DISABLED_*")});
    child.start();
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("ThreadSanitizer: data race"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("unrelated_write"))) << errors.toStdString();
#endif
}

} // namespace

} // namespace RUVED_UNITY_ID

#include "queued_handoff_scope_test.moc"
