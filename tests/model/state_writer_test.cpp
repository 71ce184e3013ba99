#include "model/state_manager.h"

#include "tests/support/manual_state_clock.h"
#include "tests/support/state_doubles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

using ruvedtest::ManualStateClock;
using ruvedtest::RecordingRefresher;
using ruvedtest::RecordingStateStore;

namespace {

const std::string T = "/srv/tasks/T";

class StateWriter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path_state_store_slot().install(store);
        told = RecordingRefresher::install();
        told->now = [this] { return clock->steady_ms(); };
        manager = std::make_unique<state_manager>(clock);
        manager->register_task(1, T);
        ASSERT_TRUE(clock->settle());
    }
    void TearDown() override
    {
        manager.reset();
        path_state_store_slot().install(nullptr);
        explorer_refresher::maker_slot().install(nullptr);
    }

    // Advances in 100 ms steps up to `until`, letting each due pass run;
    // returns the clock readings at which the store received a batch.
    std::vector<std::int64_t> run_until(std::int64_t until)
    {
        std::vector<std::int64_t> writes;
        while (clock->steady_ms() < until) {
            EXPECT_TRUE(clock->advance_and_settle(100));
            if (!store->take().empty())
                writes.push_back(clock->steady_ms());
        }
        return writes;
    }
    // The clock readings at which path was told, in order.
    std::vector<long long> told_at(std::string const& path)
    {
        std::lock_guard<std::mutex> guard(told->mutex);
        std::vector<long long> times;
        for (const auto& entry : told->told)
            if (entry.second == path)
                times.push_back(entry.first);
        return times;
    }

    std::shared_ptr<RecordingStateStore> store = std::make_shared<RecordingStateStore>();
    std::shared_ptr<RecordingRefresher::log> told;
    std::shared_ptr<ManualStateClock> clock = std::make_shared<ManualStateClock>();
    std::unique_ptr<state_manager> manager;
};

TEST_F(StateWriter, PassesThatWriteAreAtLeastOneSecondApart)
{
    manager->set_state(1, T + "/a", FileStatus::Ok, false);
    store->take(); // nothing yet: the construction counts as the last write
    std::vector<std::int64_t> writes = run_until(1000);
    EXPECT_EQ(std::vector<std::int64_t>{1000}, writes);
    manager->set_state(1, T + "/b", FileStatus::Ok, false);
    writes = run_until(1900);
    EXPECT_TRUE(writes.empty());
    writes = run_until(2000);
    EXPECT_EQ(std::vector<std::int64_t>{2000}, writes);
}

TEST_F(StateWriter, RepeatedChangesOfAPathCostOneRowWithTheLastValues)
{
    manager->set_state(1, T + "/f", FileStatus::Synchronizing, false);
    manager->set_state(1, T + "/f", FileStatus::Offline, false);
    manager->set_lock_type(1, T + "/f", LockType::LockedBySomeoneElse, false);
    run_until(1000);
    std::lock_guard<std::mutex> guard(store->mutex);
    ASSERT_EQ(1u, store->table.count(T + "/f"));
    EXPECT_EQ(FileStatus::Offline, store->table.at(T + "/f").get<0>());
    EXPECT_EQ(LockType::LockedBySomeoneElse, store->table.at(T + "/f").get<1>());
    EXPECT_EQ(2u, store->table.size()); // the path and the task folder
}

TEST_F(StateWriter, ChangedPathIsToldAfterItsWriteAndAgainAfterTheQuietPeriod)
{
    // The first notifying pass re-notifies at once (nothing was re-notified yet).
    manager->set_state(1, T + "/x", FileStatus::Ok, true);
    run_until(1000);
    EXPECT_EQ((std::vector<long long>{1000, 1000}), told_at(T + "/x"));
    manager->set_state(1, T + "/y", FileStatus::Ok, true);
    run_until(2000);
    EXPECT_EQ(std::vector<long long>{2000}, told_at(T + "/y"));
    // Told again at the first pass later than 2000 + 30000.
    run_until(32000);
    EXPECT_EQ(std::vector<long long>{2000}, told_at(T + "/y"));
    run_until(32100);
    EXPECT_EQ((std::vector<long long>{2000, 32100}), told_at(T + "/y"));
}

TEST_F(StateWriter, APathChangedInSeveralPassesIsToldAgainOnceEachRound)
{
    manager->set_state(1, T + "/x", FileStatus::Ok, true);
    run_until(1000); // the first re-notification goes at once
    manager->set_state(1, T + "/y", FileStatus::Ok, true);
    run_until(2000);
    manager->set_state(1, T + "/y", FileStatus::Synchronizing, true);
    run_until(3000);
    run_until(33100);
    EXPECT_EQ((std::vector<long long>{2000, 3000, 33100}), told_at(T + "/y"));
    // Listed afresh once told again: told at its write, then once more after
    // the quiet period.
    run_until(34000);
    manager->set_state(1, T + "/y", FileStatus::Ok, true);
    run_until(70000);
    const std::vector<long long> times = told_at(T + "/y");
    ASSERT_EQ(5u, times.size());
    EXPECT_GE(times[3], 34000);
    EXPECT_LE(times[3], 34100) << "written at the first pass";
    EXPECT_GT(times[4], times[3] + 30000);
}

TEST_F(StateWriter, ReNotificationComesAfterTheCapWhileChangesKeepComing)
{
    manager->set_state(1, T + "/p0", FileStatus::Ok, true);
    run_until(1000); // told and re-notified at 1000
    // A new notifying change every second keeps pushing the quiet period.
    for (int i = 1; clock->steady_ms() < 125000; ++i) {
        manager->set_state(1, T + "/p" + std::to_string(i), FileStatus::Ok, true);
        run_until(clock->steady_ms() + 1000);
    }
    // p1 was told at 2000; the list goes out again at the first pass later
    // than 1000 + 120000.
    EXPECT_EQ((std::vector<long long>{2000, 122000}), told_at(T + "/p1"));
}

TEST_F(StateWriter, FlushReturnsAfterAPassWithoutWaitingForTheSecond)
{
    manager->set_state(1, T + "/a", FileStatus::Ok, false);
    manager->flush_database_writes();
    EXPECT_EQ(0u, manager->pending_writes());
    std::lock_guard<std::mutex> guard(store->mutex);
    EXPECT_EQ(1u, store->table.count(T + "/a"));
    EXPECT_EQ(0, clock->steady_ms());
}

TEST_F(StateWriter, StopRightAfterAChangeLosesNothing)
{
    manager->set_state(1, T + "/late", FileStatus::Offline, false);
    manager.reset();
    std::lock_guard<std::mutex> guard(store->mutex);
    EXPECT_EQ(1u, store->table.count(T + "/late"));
    EXPECT_EQ(1, told->disposed);
}

TEST_F(StateWriter, RefusedWritesAreKeptForTheNextPass)
{
    store->refuse(true);
    manager->set_state(1, T + "/a", FileStatus::Ok, true);
    run_until(1000);
    EXPECT_EQ(2u, manager->pending_writes());
    EXPECT_EQ((std::vector<long long>{1000, 1000}), told_at(T + "/a")); // badges come from memory
    // A newer change of the path wins over the kept entry.
    manager->set_state(1, T + "/a", FileStatus::Offline, false);
    store->refuse(false);
    run_until(2000);
    EXPECT_EQ(0u, manager->pending_writes());
    std::lock_guard<std::mutex> guard(store->mutex);
    ASSERT_EQ(1u, store->table.count(T + "/a"));
    EXPECT_EQ(FileStatus::Offline, store->table.at(T + "/a").get<0>());
    EXPECT_EQ(1u, store->table.count(T));
}

TEST_F(StateWriter, EachFlushReturnsWithWhatItsCallerQueuedWritten)
{
    // Flushers racing each other: a pass that began before a flush does not
    // serve it.
    auto flusher = [this](std::string const& prefix, int rounds, bool& all_written) {
        all_written = true;
        for (int i = 0; i < rounds; ++i) {
            const std::string path = T + "/" + prefix + std::to_string(i);
            manager->set_state(1, path, FileStatus::Ok, false);
            manager->flush_database_writes();
            std::lock_guard<std::mutex> guard(store->mutex);
            all_written = all_written && store->table.count(path) == 1;
        }
    };
    bool first = false;
    bool second = false;
    std::thread other([&] { flusher("a", 50, first); });
    flusher("b", 50, second);
    other.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

TEST_F(StateWriter, IdleWriterSleepsUntilAChangeIsQueuedAndWritesItAtOnce)
{
    // Nothing queued, nothing to tell again: no deadline at all.
    EXPECT_EQ(-1, clock->asked());
    ASSERT_TRUE(clock->advance_and_settle(10000));
    EXPECT_TRUE(store->take().empty());
    EXPECT_EQ(-1, clock->asked());
    // Long after the last write, a change is written without any time passing.
    manager->set_state(1, T + "/woken", FileStatus::Ok, false);
    ASSERT_TRUE(clock->advance_and_settle(0));
    {
        std::lock_guard<std::mutex> guard(store->mutex);
        EXPECT_EQ(1u, store->table.count(T + "/woken"));
    }
    // Its folder's row may follow a second later; then nothing is due.
    run_until(12000);
    EXPECT_EQ(0u, manager->pending_writes());
    EXPECT_EQ(-1, clock->asked());
}

TEST_F(StateWriter, WriterWithAPathToTellAgainSleepsUntilThatTime)
{
    manager->set_state(1, T + "/x", FileStatus::Ok, true);
    run_until(1000); // told and re-notified at once
    manager->set_state(1, T + "/y", FileStatus::Ok, true);
    run_until(2000); // told, to be told again after 2000 + 30000
    EXPECT_EQ(30001, clock->asked());
    ASSERT_TRUE(clock->advance_and_settle(30001));
    EXPECT_EQ((std::vector<long long>{2000, 32001}), told_at(T + "/y"));
    EXPECT_EQ(-1, clock->asked());
}

TEST(StateWriterOnTheSystemClock, WritesAQueuedChangeAndStopsCleanly)
{
    auto store = std::make_shared<RecordingStateStore>();
    path_state_store_slot().install(store);
    RecordingRefresher::install();
    {
        state_manager manager;
        manager.register_task(1, T);
        manager.set_state(1, T + "/f", FileStatus::Ok, false);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool written = false;
        while (!written && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::lock_guard<std::mutex> guard(store->mutex);
            written = store->table.count(T + "/f") == 1;
        }
        EXPECT_TRUE(written);
        // Queued to a sleeping writer, kept by the stop's last pass.
        manager.set_state(1, T + "/g", FileStatus::Ok, false);
    }
    {
        std::lock_guard<std::mutex> guard(store->mutex);
        EXPECT_EQ(1u, store->table.count(T + "/g"));
    }
    path_state_store_slot().install(nullptr);
    explorer_refresher::maker_slot().install(nullptr);
}

} // namespace

} // namespace RUVED_UNITY_ID
