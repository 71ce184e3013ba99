/*
 * Surrounds each queue test with new singletons, a clock that stands still until told otherwise
 * and a recorder for badge states. SetUp clears out what an earlier test left, plugs in the fakes
 * and only then creates the queues; TearDown disposes of the queues before it unplugs the fakes.
 * In between, a test adds events, moves the clock past a deadline instead of sleeping, and reads
 * the results from the badge recorder and the event numbers.
 */
#pragma once

#include "MiscClasses/threadinterruptions.h"
#include "model/brindlecovelocks.h"
#include "model/internal_locks.h"
#include "presync/badgestateservice.h"
#include "presync/eventsmanager.h"
#include "model/presyncclock.h"
#include "presync/raweventsmanager.h"
#include "storage/eventnumbersmanager.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace presynctest {

// A remote raw event of a task with its platform event number.
inline rawremoteevent* remote(int type, int task, std::uint64_t id, long long target = 0,
                              const std::string& author = "")
{
    // Allocated for the queue to take over; the tests don't delete it.
    auto* e = new rawremoteevent();
    e->type = type;
    e->task_id = task;
    e->event_id = id;
    e->target_id = target;
    e->author = author;
    return e;
}

// A local clock that moves only when told to.
class FakeClock
{
public:
    // A fixed start keeps the deadlines independent of the machine's clock.
    FakeClock() : now_(boost::posix_time::time_from_string("2026-03-01 10:00:00.000")) {}
    boost::posix_time::ptime now()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return now_;
    }
    void advance(boost::posix_time::time_duration by)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        now_ += by;
    }

private:
    std::mutex mutex_;
    boost::posix_time::ptime now_;
};

struct BadgeCall
{
    int task;
    std::string path;
    FileStatus::FileStatus state;
    LockType::LockType lock;
    bool notify;
};

class RecordingBadges : public badgestateservice
{
public:
    void set_state(int task, const std::string& path, FileStatus::FileStatus state, bool notify) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // This call carries no lock state; Unset marks that, so a test can tell it from an entry
        // of set_states that has one.
        calls.push_back({task, path, state, LockType::Unset, notify});
    }
    void set_states(int task, const state_map& states, bool notify) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& entry : states)
            calls.push_back({task, entry.first, entry.second.first, entry.second.second, notify});
    }
    std::vector<BadgeCall> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A copy, and the list is kept: a second look shows the earlier calls again.
        return calls;
    }

private:
    std::mutex mutex;
    std::vector<BadgeCall> calls;
};

// Fresh queues, bookkeeping and registries around every test, on a fake clock.
class PresyncTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dispose_all();
        // The source captures this fixture, so it must be unplugged before the fixture is
        // destroyed, as TearDown does.
        presyncclock::source_slot().install(
            std::make_shared<const presyncclock::source>([this] { return clock.now(); }));
        badgestateservice_slot().install(badges);
        // As at start-up: the queues exist before any other thread runs.
        raweventsmanager::get_instance();
        eventsmanager::get_instance();
        eventnumbersmanager::get_instance();
        internal_locks::get_instance();
        threadinterruptions::get_instance();
    }
    void TearDown() override
    {
        dispose_all();
        presyncclock::source_slot().install(nullptr);
        badgestateservice_slot().install(nullptr);
    }
    static void dispose_all()
    {
        raweventsmanager::dispose();
        eventsmanager::dispose();
        eventnumbersmanager::dispose();
        internal_locks::dispose();
        brindlecovelocks::dispose();
        threadinterruptions::dispose();
    }

    raweventsmanager* raw() { return raweventsmanager::get_instance(); }
    eventsmanager* typed() { return eventsmanager::get_instance(); }

    // The numbers reported so far: task -> number -> handled.
    static eventnumbersmap reported()
    {
        auto numbers = eventnumbersmanager::get_instance()->get_events_numbers();
        // Null is turned into an empty map, so tests can look things up without a check of their
        // own.
        return numbers ? *numbers : eventnumbersmap{};
    }
    // An unknown task, an unknown number and a number not handled yet all answer false.
    static bool reported_handled(const eventnumbersmap& numbers, int task, unsigned long long number)
    {
        const auto t = numbers.find(task);
        if (t == numbers.end())
            return false;
        const auto n = t->second.find(number);
        return n != t->second.end() && n->second;
    }

    FakeClock clock;
    std::shared_ptr<RecordingBadges> badges = std::make_shared<RecordingBadges>();
};

} // namespace presynctest
