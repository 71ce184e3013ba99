/*
 * Exercises the cron tasks, the loop that runs them, the manager that owns the loop's thread, and
 * the aggregator that merges repeated timer events. Test tasks write their runs and deletions to a
 * shared journal, which the tests read to check order, counts and ownership. Some tests call a
 * single pass directly; others start a real thread and wait on the journal. The manager is a
 * singleton, so each test that uses it disposes of it before ending, which lets the next one start
 * a thread again.
 */
#include "MiscClasses/BaseAggregator.h"
#include "MiscClasses/cronmanager.h"
#include "MiscClasses/cronthread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

namespace pt = boost::posix_time;

namespace {

// Tasks write here from the cron thread while the test reads, so the mutex guards runs and the
// deletion count is atomic. Tasks share ownership of it, so it is still there when the last
// destructor counts itself.
struct Journal
{
    std::mutex mutex;
    std::vector<std::string> runs;
    std::atomic<int> deleted{0};

    void add(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        runs.push_back(name);
    }
    // Returns a copy, so the caller can inspect it without the lock while tasks go on adding.
    std::vector<std::string> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return runs;
    }
};

class RecordingTask : public crontask
{
public:
    RecordingTask(std::shared_ptr<Journal> journal, std::string name, pt::time_duration period, int runs,
                  bool throws = false)
        : crontask(period, runs), journal_(std::move(journal)), name_(std::move(name)), throws_(throws)
    {
    }
    // Counting deletions is how the tests see who frees a task, and when.
    ~RecordingTask() override { ++journal_->deleted; }
    void exec() override
    {
        // Noted before the throw, so a failing run is counted too.
        journal_->add(name_);
        if (throws_)
            throw std::runtime_error("task failure");
    }

private:
    std::shared_ptr<Journal> journal_;
    std::string name_;
    bool throws_;
};

// Waits, without assuming any timing, until cond holds or a generous limit passes.
template <typename Cond> bool wait_for(Cond cond)
{
    // At most 1000 sleeps of 10 ms, so about ten seconds before giving up.
    for (int i = 0; i < 1000; ++i) {
        if (cond())
            return true;
        boost::this_thread::sleep_for(boost::chrono::milliseconds(10));
    }
    // One last look, for a condition that came true during the final sleep.
    return cond();
}

} // namespace

TEST(CronTask, RunsAndRescheduling)
{
    auto journal = std::make_shared<Journal>();
    RecordingTask once(journal, "once", pt::minutes(5), 1);
    // A task has no due time until init() sets it to now plus the period.
    EXPECT_TRUE(once.next_execution().is_not_a_date_time());
    const pt::ptime before = pt::microsec_clock::local_time();
    once.init();
    // The exact due time is unknown, so it is bracketed by clock readings taken before and after
    // init().
    EXPECT_GE(once.next_execution(), before + pt::minutes(5));
    EXPECT_LE(once.next_execution(), pt::microsec_clock::local_time() + pt::minutes(5));
    // The result tells whether the task has runs left: false after the single run here, true then
    // false for two runs, and always true below for a count of 0, which means endless.
    EXPECT_FALSE(once.notify_executed());

    RecordingTask twice(journal, "twice", pt::minutes(1), 2);
    twice.init();
    EXPECT_TRUE(twice.notify_executed());
    EXPECT_FALSE(twice.notify_executed());

    RecordingTask endless(journal, "forever", pt::hours(3), 0);
    endless.init();
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(endless.notify_executed());
    EXPECT_GE(endless.next_execution(), before + pt::hours(3));
    EXPECT_TRUE(crontask::task_sorter(&once, &endless));
    EXPECT_FALSE(crontask::task_sorter(&endless, &once));
}

TEST(CronThread, OnePassRunsDueTasksInOrder)
{
    auto journal = std::make_shared<Journal>();
    {
        cronthread cron;
        cron.add_task(nullptr);
        cron.add_task(new RecordingTask(journal, "later", pt::hours(1), 0));
        // A zero period makes a task due at once and due again right after its run, so each pass
        // below can be checked without waiting.
        cron.add_task(new RecordingTask(journal, "one-shot", pt::seconds(0), 1));
        cron.add_task(new RecordingTask(journal, "thrower", pt::seconds(0), 2, true));
        cron.add_task(new RecordingTask(journal, "repeating", pt::seconds(0), 0));

        cron.run_due_tasks();
        // The thrower's exception does not end the pass: the repeating task behind it still runs.
        // "later" is not due for an hour.
        EXPECT_EQ(journal->snapshot(), (std::vector<std::string>{"one-shot", "thrower", "repeating"}));
        EXPECT_EQ(journal->deleted.load(), 1); // the one-shot is finished

        // A task due again during a pass waits for the next pass.
        cron.run_due_tasks();
        EXPECT_EQ(journal->snapshot(),
                  (std::vector<std::string>{"one-shot", "thrower", "repeating", "thrower", "repeating"}));
        EXPECT_EQ(journal->deleted.load(), 2); // the thrower's two runs are done

        cron.run_due_tasks();
        // Three runs, then two, then one make six: the endless task is the only one still due.
        EXPECT_EQ(journal->snapshot().size(), 6u);
        EXPECT_EQ(journal->snapshot().back(), "repeating");
    }
    // Destroying the cronthread frees the two tasks it still held, "later" and "repeating".
    EXPECT_EQ(journal->deleted.load(), 4);
}

TEST(CronManager, TasksBeforeStartAreIgnoredAndOneThreadRuns)
{
    auto journal = std::make_shared<Journal>();
    cronmanager* manager = cronmanager::get_instance();
    // Before the start the manager does not take ownership, so the test keeps the task in a
    // unique_ptr. Tasks added after the start belong to the manager and are passed as plain new.
    auto ignored = std::make_unique<RecordingTask>(journal, "ignored", pt::seconds(0), 1);
    manager->add_task(ignored.get());

    EXPECT_TRUE(manager->start_cron_thread());
    EXPECT_FALSE(manager->start_cron_thread());

    manager->add_task(new RecordingTask(journal, "failing", pt::milliseconds(1), 3, true));
    manager->add_task(new RecordingTask(journal, "once", pt::milliseconds(1), 1));
    // Waits for deletions rather than runs: a task is freed after its last run, so both are
    // finished when the journal is read.
    ASSERT_TRUE(wait_for([&] { return journal->deleted.load() == 2; }));

    const auto runs = journal->snapshot();
    EXPECT_EQ(std::count(runs.begin(), runs.end(), "failing"), 3);
    EXPECT_EQ(std::count(runs.begin(), runs.end(), "once"), 1);
    EXPECT_EQ(std::count(runs.begin(), runs.end(), "ignored"), 0);
    cronmanager::dispose();
    EXPECT_EQ(cronmanager::me.load(), nullptr);
}

TEST(CronManager, StopEndsAndJoinsTheThreadAfterItsTasks)
{
    auto journal = std::make_shared<Journal>();
    cronmanager* manager = cronmanager::get_instance();
    manager->stop_cron_thread(); // nothing runs yet: nothing to do
    ASSERT_TRUE(manager->start_cron_thread());
    manager->add_task(new RecordingTask(journal, "every", pt::milliseconds(1), 0));
    ASSERT_TRUE(wait_for([&] { return journal->snapshot().size() >= 2; }));
    manager->stop_cron_thread(); // returns once the thread has ended
    // No waiting is needed, as the thread was joined before the stop returned.
    EXPECT_EQ(journal->deleted.load(), 1) << "the thread's tasks go with it";
    EXPECT_FALSE(manager->start_cron_thread()) << "one cron thread per process";
    manager->add_task(new RecordingTask(journal, "too late", pt::milliseconds(1), 0));
    // Unlike a task added before the start, which stays with the caller, this one is taken and
    // deleted at once.
    EXPECT_EQ(journal->deleted.load(), 2) << "a task given after the stop is freed unrun";
    cronmanager::dispose();
    const auto runs = journal->snapshot();
    EXPECT_EQ(std::count(runs.begin(), runs.end(), "too late"), 0);
}

TEST(CronManager, DisposingARunningManagerEndsItsThreadAndFreesItsTasks)
{
    auto journal = std::make_shared<Journal>();
    cronmanager* manager = cronmanager::get_instance();
    ASSERT_TRUE(manager->start_cron_thread());
    manager->add_task(new RecordingTask(journal, "hourly", pt::hours(1), 0));
    manager->add_task(new RecordingTask(journal, "daily", pt::hours(24), 0));
    cronmanager::dispose();
    // Neither task was due, so both are freed without having run, and dispose() does not wait for
    // their hour to come.
    EXPECT_EQ(journal->deleted.load(), 2);
    EXPECT_TRUE(journal->snapshot().empty());
}

TEST(CronThread, AStoppedLoopReturnsAfterOnePass)
{
    auto journal = std::make_shared<Journal>();
    cronthread cron;
    cron.add_task(new RecordingTask(journal, "due", pt::milliseconds(0), 1));
    // The stop comes before the loop starts, on the same thread. The loop must keep the request
    // and test it after a pass; clearing it on entry would hang the test.
    cron.request_stop();
    cron.start_working();
    EXPECT_EQ(journal->snapshot(), std::vector<std::string>{"due"});
}

TEST(CronThread, SleepsUntilItsFirstTaskIsDue)
{
    auto journal = std::make_shared<Journal>();
    cronthread cron;
    EXPECT_EQ(cron.sleep_after_pass(), cronthread::LONGEST_SLEEP);
    cron.add_task(new RecordingTask(journal, "hourly", pt::hours(1), 0));
    // A first task an hour away does not lengthen the sleep beyond the cap, just as an empty list
    // does not.
    EXPECT_EQ(cron.sleep_after_pass(), cronthread::LONGEST_SLEEP);
    cron.add_task(new RecordingTask(journal, "soon", pt::seconds(5), 1));
    const int soon = cron.sleep_after_pass();
    // The remaining time is measured from now, so it is a little under 5000 ms; the lower bound
    // leaves room for a slow machine.
    EXPECT_GT(soon, 4000);
    EXPECT_LE(soon, 5000);
    cron.add_task(new RecordingTask(journal, "due", pt::seconds(0), 1));
    EXPECT_EQ(cron.sleep_after_pass(), cronthread::TIME_BETWEEN_LOOPS);
}

TEST(CronThread, ASleepingLoopRunsATaskAddedMeanwhileAndStops)
{
    auto journal = std::make_shared<Journal>();
    cronthread cron;
    cron.add_task(new RecordingTask(journal, "hourly", pt::hours(1), 0));
    std::thread loop([&] { cron.start_working(); });
    // The loop sleeps towards the hourly task; the new one wakes it.
    cron.add_task(new RecordingTask(journal, "added", pt::milliseconds(1), 1));
    // EXPECT rather than ASSERT: returning early would destroy a thread not yet joined, which ends
    // the process.
    EXPECT_TRUE(wait_for([&] { return journal->deleted.load() == 1; }));
    EXPECT_EQ(journal->snapshot(), std::vector<std::string>{"added"});
    cron.request_stop();
    // The loop uses the local cron by reference, so it must end before cron goes out of scope.
    loop.join();
}

namespace {

// Runs the event loop until pred holds or the limit passes.
template <typename Cond> void spin_until(Cond cond, int limit_ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!cond() && clock.elapsed() < limit_ms) {
        // Timers fire only while events are processed. The call can return at once when nothing is
        // pending, so the short sleep below avoids a busy loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        boost::this_thread::sleep_for(boost::chrono::milliseconds(2));
    }
}

} // namespace

TEST(BaseAggregator, EventsOfOneIdMergeAndIdsAreIndependent)
{
    BaseAggregator aggregator(100);
    std::vector<int> fired;
    QObject::connect(&aggregator, &BaseAggregator::timeOut, [&](int id) { fired.push_back(id); });

    // No event loop runs between these calls, so nothing can fire in between.
    aggregator.lauchTimer(7);
    aggregator.lauchTimer(7);
    aggregator.lauchTimer(8);
    aggregator.lauchTimer(7);
    spin_until([&] { return fired.size() >= 2; }, 10000);
    // Give a wrongly kept second timer every chance to fire as well.
    spin_until([] { return false; }, 400);

    // Four launches give two signals: the three for 7 merge into one, and 8 has its own.
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_NE(std::find(fired.begin(), fired.end(), 7), fired.end());
    EXPECT_NE(std::find(fired.begin(), fired.end(), 8), fired.end());

    // An id that has fired can be launched again and fires once more.
    aggregator.lauchTimer(7);
    spin_until([&] { return fired.size() >= 3; }, 10000);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired.back(), 7);
}

TEST(BaseAggregator, ForeignSenderEmitsNothing)
{
    BaseAggregator aggregator(50);
    int fired = 0;
    QObject::connect(&aggregator, &BaseAggregator::timeOut, [&](int) { ++fired; });
    QTimer foreign;
    foreign.setSingleShot(true);
    QObject::connect(&foreign, &QTimer::timeout, &aggregator, &BaseAggregator::timerEnded);
    aggregator.lauchTimer(1);
    // Due at once, well before the 50 ms timer, so its call to timerEnded comes from a sender the
    // aggregator did not create. Counting that as an event would make fired reach 2.
    foreign.start(0);
    spin_until([&] { return fired >= 1; }, 10000);
    spin_until([] { return false; }, 200);
    EXPECT_EQ(fired, 1);
}

} // namespace RUVED_UNITY_ID
