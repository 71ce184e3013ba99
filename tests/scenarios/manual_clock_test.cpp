// The scenarios' manual clock: a skip runs the next wait at once and moves
// the clock by what it skipped, the wait's real timer then runs nothing,
// waits too short or too far away are left to their real time, and paced
// waits run sooner with the clock moved to their time.
#include "tests/scenarios/manual_clock.h"

#include <QObject>
#include <QTest>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

using scenariotest::manual_clock;
using std::chrono::milliseconds;

TEST(ManualClock, ASkipRunsTheNextWaitOnceAndMovesTheClockByIt)
{
    manual_clock clock;
    QObject context;
    int runs = 0;
    const qint64 before = clock.now_ms();
    clock.after(300, &context, [&runs] { ++runs; });
    ASSERT_TRUE(clock.skip_to_next_wait(milliseconds(100), milliseconds(1000)));
    QTest::qWait(20);
    EXPECT_EQ(runs, 1);
    EXPECT_GE(clock.skipped().count(), 250);
    EXPECT_GE(clock.now_ms() - before, 300);
    EXPECT_EQ(clock.waits(), 0u);
    // The real timer comes too: it finds the wait run.
    QTest::qWait(400);
    EXPECT_EQ(runs, 1);
}

TEST(ManualClock, WaitsTooShortOrTooFarAwayKeepTheirRealTime)
{
    manual_clock clock;
    QObject context;
    int quick = 0;
    int far = 0;
    clock.after(50, &context, [&quick] { ++quick; });
    clock.after(60000, &context, [&far] { ++far; });
    EXPECT_FALSE(clock.skip_to_next_wait(milliseconds(1000), milliseconds(30000)));
    EXPECT_EQ(clock.skipped().count(), 0);
    EXPECT_EQ(clock.waits(), 2u);
    QTest::qWait(200);
    EXPECT_EQ(quick, 1) << "the short wait ran on its real timer";
    EXPECT_EQ(far, 0);
    EXPECT_EQ(clock.waits(), 1u);
}

TEST(ManualClock, APacedWaitRunsSoonerAndMovesTheClockToItsTime)
{
    manual_clock clock;
    clock.set_pace(4, milliseconds(1000), milliseconds(30000));
    QObject context;
    int paced = 0;
    int quick = 0;
    qint64 seen_at = 0;
    const qint64 before = clock.now_ms();
    const auto started = std::chrono::steady_clock::now();
    clock.after(2000, &context, [&] {
        ++paced;
        seen_at = clock.now_ms();
    });
    clock.after(400, &context, [&quick] { ++quick; });
    QTest::qWait(300);
    EXPECT_EQ(quick, 0) << "a wait out of the paced range keeps its real time";
    EXPECT_EQ(paced, 0) << "not before its paced time";
    EXPECT_TRUE(QTest::qWaitFor([&] { return paced == 1 && quick == 1; }, 1500));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_GE(seen_at - before, 2000) << "the clock shows the wait's whole delay when it runs";
    EXPECT_EQ(clock.waits(), 0u);
}

TEST(ManualClock, AWaitOfAContextGoneIsNeitherCountedNorRun)
{
    manual_clock clock;
    int runs = 0;
    {
        QObject context;
        clock.after(2000, &context, [&runs] { ++runs; });
    }
    EXPECT_EQ(clock.waits(), 0u);
    EXPECT_FALSE(clock.skip_to_next_wait(milliseconds(0), milliseconds(30000)));
    QTest::qWait(20);
    EXPECT_EQ(runs, 0);
}

} // namespace

} // namespace RUVED_UNITY_ID
