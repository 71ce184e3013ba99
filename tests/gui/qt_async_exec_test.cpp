/*
 * Starts jobs through the background runner and checks what comes back to a receiver's slots. A
 * runner takes a job, a receiver and a slot given by name; jobDone sorts each record by its return
 * value, true, false or missing, while jobDone2 counts jobs without a value. Reports arrive
 * through the event loop, so each case first polls the count of reports and reads the other
 * counters afterwards. The receiver must outlive the jobs still running.
 */
#include "MiscClasses/containerkeys.h"
#include "gui/qt_async_exec.h"

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Counts the results it receives on the GUI thread.
class Receiver : public QObject
{
    Q_OBJECT
public:
    int done = 0;
    int true_results = 0;
    int without_result = 0;
    int void_done = 0;

public slots:
    // Connected by name, so the parameter type must stay spelled as in the SLOT texts; a mismatch
    // shows only at run time.
    void jobDone(genericcontainer<std::string> result)
    {
        ++done;
        if (!result.exists(containerkeys::RETURN_VALUE))
            ++without_result;
        else if (result.get<bool>(containerkeys::RETURN_VALUE))
            ++true_results;
    }
    void jobDone2() { ++void_done; }
};

// is_void() steers the report to jobDone2, and the empty record goes unused. The counter is atomic
// because run() raises it away from the thread that reads it.
class VoidJob : public qt_async_exec_base
{
public:
    explicit VoidJob(std::atomic<int>& runs) : runs_(runs) {}
    void run() override { ++runs_; }
    genericcontainer<std::string> result() override { return {}; }
    bool is_void() override { return true; }

private:
    std::atomic<int>& runs_;
};

TEST(BackgroundJobs, ThousandJobsReportOnceEachAndFreeTheirRunners)
{
    constexpr int jobs = 1000;
    Receiver receiver;
    int runners_gone = 0;
    for (int i = 0; i < jobs; ++i) {
        auto* runner = new qt_async_exec_object2(new qt_async_exec_object<bool>([i] { return i % 4 == 0; }),
                                                 &receiver, SLOT(jobDone(genericcontainer<std::string>)));
        QObject::connect(runner, &QObject::destroyed, [&runners_gone] { ++runners_gone; });
        runner->start_thread();
    }
    QTRY_COMPARE_WITH_TIMEOUT(receiver.done, jobs, 120000);
    // True for 0, 4, 8 up to 996, which makes 250 of the 1000.
    EXPECT_EQ(receiver.true_results, jobs / 4);
    EXPECT_EQ(receiver.without_result, 0);
    // A runner goes after its report, so its end needs a wait of its own.
    QTRY_COMPARE_WITH_TIMEOUT(runners_gone, jobs, 30000);
}

TEST(BackgroundJobs, LauncherDeliversTheTruthValue)
{
    Receiver receiver;
    qt_async_exec<bool>::run([] { return true; }, &receiver, SLOT(jobDone(genericcontainer<std::string>)));
    qt_async_exec<bool>::run([] { return false; }, &receiver, SLOT(jobDone(genericcontainer<std::string>)));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.done, 2, 30000);
    EXPECT_EQ(receiver.true_results, 1);
}

TEST(BackgroundJobs, ThrowingWorkReportsARecordWithoutResult)
{
    Receiver receiver;
    // The return type is spelled out since a body that only throws would be deduced as void.
    qt_async_exec<bool>::run([]() -> bool { throw std::runtime_error("échec"); }, &receiver,
                             SLOT(jobDone(genericcontainer<std::string>)));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.done, 1, 30000);
    EXPECT_EQ(receiver.without_result, 1);
}

TEST(BackgroundJobs, VoidJobReportsJobDone2)
{
    Receiver receiver;
    std::atomic<int> runs{0};
    auto* runner = new qt_async_exec_object2(new VoidJob(runs), &receiver, SLOT(jobDone2()));
    runner->start_thread();
    QTRY_COMPARE_WITH_TIMEOUT(receiver.void_done, 1, 30000);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(receiver.done, 0);
}

} // namespace

#include "qt_async_exec_test.moc"
