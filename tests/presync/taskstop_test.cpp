/*
 * Checks how one task is stopped and started again in the typed and raw event queues while other
 * tasks go on. Stopping drops the task's queued events without reporting their numbers; running
 * ones are interrupted and count as remaining until their holder gives them back. Most tests play
 * handler and sorter by hand on the test's thread, and the last two use real threads. Stops are
 * counted, so a task stopped twice takes new events again after the second restart. Task 7 is the
 * one stopped, and task 8 shows that others are left alone.
 */
#include "presync_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

using presynctest::PresyncTest;
using presynctest::remote;

// The test's own thread plays the handler, so an interruption aimed at the holder of an event
// shows up when should_i_stop() is called right here.
const boost::thread::id handler_id = boost::this_thread::get_id();

class TaskStop : public PresyncTest
{
protected:
    // What the task-stop routine asks while it waits.
    bool anything_left(int task)
    {
        // The raw queue answers for the typed one as well: a download held by a handler keeps this
        // true after the raw events are done.
        return raw()->remaining_events_for_sync_dir(task, true, false, true, true, true, true);
    }
};

TEST_F(TaskStop, StopDropsTheTasksQueuedEventsOnly)
{
    typed()->add_event(new evdownloadfile(1, "/b", 30, 20, 7));
    typed()->add_event(new evuploadbugreport(1, "", ""));
    typed()->add_event(new evuploadfile(2, 20, "/b/asked.txt", -7)); // asked for by the platform
    typed()->add_event(new evdownloadfile(3, "/c", 31, 20, 8));
    EXPECT_FALSE(typed()->stop_accepting_events_for_sync_dir(7)) << "nothing of task 7 runs";
    // Four went in and one was dropped, the download of task 7. The bug report belongs to no task,
    // and the upload marked -7 is not taken for one of task 7.
    EXPECT_EQ(typed()->get_events_number(true, false), 3u);
    EXPECT_FALSE(typed()->remaining_events_for_sync_dir(7, true, true));
    EXPECT_TRUE(typed()->remaining_events_for_sync_dir(8, true, true));

    raw()->add_event(remote(5, 7, 1));
    raw()->add_event(remote(5, 8, 2));
    raw()->add_event(remote(15, 0, 3));
    raw()->add_ignore_event(new rawlocalevent("/b/x", 13, 7));
    EXPECT_FALSE(raw()->stop_accepting_events_for_sync_dir(7));
    // The events of task 8 and of task 0 stay.
    EXPECT_EQ(raw()->get_events_number(true, false, false), 2u);
    EXPECT_EQ(raw()->get_ignored_events_number(), 0u);
    EXPECT_TRUE(reported().empty()) << "dropped events report no number";
}

TEST_F(TaskStop, RunningEventsAreInterruptedAndCountAsRemaining)
{
    typed()->add_event(new evdownloadfile(1, "/b", 30, 20, 7));
    // Taking the event ties it to this thread, which makes it running: the stop below can no
    // longer drop it and has to interrupt its holder.
    eventbase* running = typed()->get_event(handler_id);
    raw()->add_event(remote(5, 7, 1));
    raweventbase* sorting = raw()->get_event();

    EXPECT_TRUE(typed()->stop_accepting_events_for_sync_dir(7));
    EXPECT_THROW(threadinterruptions::get_instance()->should_i_stop(), std::exception) << "asked to stop";
    EXPECT_TRUE(raw()->stop_accepting_events_for_sync_dir(7));
    EXPECT_TRUE(anything_left(7));

    // The raw event is finished first, so that the next check rests on the typed event alone.
    raw()->mark_as_done(sorting);
    EXPECT_TRUE(anything_left(7)) << "the handler still holds its event";
    typed()->mark_as_done(running, true);
    EXPECT_FALSE(anything_left(7));
    EXPECT_TRUE(reported_handled(reported(), 7, 1)) << "finished events still report their number";
}

TEST_F(TaskStop, FailedEventsOfAStoppedTaskAreDropped)
{
    typed()->add_event(new evdownloadfile(1, "/b", 30, 20, 7));
    eventbase* download = typed()->get_event(handler_id);
    raw()->add_event(remote(5, 7, 3));
    raweventbase* sorting = raw()->get_event();
    typed()->stop_accepting_events_for_sync_dir(7);
    raw()->stop_accepting_events_for_sync_dir(7);
    // A failed event normally goes back for another try. With its task stopped it must vanish
    // instead, or the wait for the task to empty would not end.
    typed()->mark_as_failed(download);
    raw()->mark_as_failed(sorting);
    EXPECT_EQ(typed()->get_events_number(true, true), 0u);
    EXPECT_EQ(raw()->get_events_number(true, true, true), 0u);
    EXPECT_FALSE(anything_left(7));
    EXPECT_TRUE(reported().empty());
}

// Stops and restarts of task 7, then one event of task 7 into each queue.
struct AcceptCase
{
    const char* name;
    int stops;
    int restarts;
    bool accepted;
};

std::ostream& operator<<(std::ostream& out, const AcceptCase& c)
{
    return out << c.name;
}

class TaskStopAccept : public TaskStop, public ::testing::WithParamInterface<AcceptCase>
{
};

TEST_P(TaskStopAccept, NewEventsOfTheTask)
{
    const auto& c = GetParam();
    for (int i = 0; i < c.stops; ++i) {
        typed()->stop_accepting_events_for_sync_dir(7);
        raw()->stop_accepting_events_for_sync_dir(7);
    }
    for (int i = 0; i < c.restarts; ++i) {
        typed()->restart_accepting_events_for_sync_dir(7);
        raw()->restart_accepting_events_for_sync_dir(7);
    }
    typed()->add_event(new evdownloadfile(1, "/b", 30, 20, 7));
    typed()->add_event(new evdownloadfile(2, "/c", 31, 20, 8));
    typed()->add_event(new evuploadbugreport(1, "", ""));
    // The download of task 8 and the bug report are accepted in each case, which makes 2; the
    // download of task 7 adds the third.
    EXPECT_EQ(typed()->get_events_number(true, false), c.accepted ? 3u : 2u);

    raw()->add_event(remote(5, 7, 1));
    raw()->add_event(remote(5, 8, 2));
    raweventbase* first = raw()->get_event();
    // Not null even when task 7 is stopped, because the event of task 8 is accepted. The count
    // below includes the event just taken.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(raw()->get_events_number(false, true, true), c.accepted ? 2u : 1u);
    raw()->mark_as_done(first);
}

// Stops and restarts have to balance: 2 stops and 1 restart leave the task closed, 2 and 2 open
// it. A restart with no stop before it leaves the task accepting.
INSTANTIATE_TEST_SUITE_P(Sequences, TaskStopAccept,
                         ::testing::Values(AcceptCase{"NeverStopped", 0, 0, true},
                                           AcceptCase{"Stopped", 1, 0, false},
                                           AcceptCase{"StoppedThenRestarted", 1, 1, true},
                                           AcceptCase{"StoppedTwiceRestartedOnce", 2, 1, false},
                                           AcceptCase{"StoppedTwiceRestartedTwice", 2, 2, true},
                                           AcceptCase{"RestartWithoutStopIsHarmless", 0, 1, true}),
                         [](const ::testing::TestParamInfo<AcceptCase>& info) {
                             return std::string(info.param.name);
                         });

// The routine as the application runs it: stop both queues, poll until
// nothing of the task is left while a handler finishes, start again.
TEST_F(TaskStop, RoutineWaitsForTheRunningHandlerThenAcceptsAgain)
{
    typed()->add_event(new evdownloadfile(1, "/b", 30, 20, 7));
    std::atomic<bool> taken{false};
    std::atomic<bool> interrupted{false};
    // A boost::thread, since the queue identifies the holder of an event by its boost thread id.
    boost::thread handler([&] {
        eventbase* e = typed()->get_event(boost::this_thread::get_id());
        taken = true;
        // A bound, so that an interruption that does not arrive fails the test after 10 seconds
        // instead of hanging it.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            try {
                threadinterruptions::get_instance()->should_i_stop();
            } catch (const std::exception&) {
                interrupted = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        typed()->mark_as_done(e, true);
    });
    // The stop must not come before the handler has the event: still queued, it would be dropped
    // and there would be nothing to interrupt.
    while (!taken)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const bool running = typed()->stop_accepting_events_for_sync_dir(7);
    raw()->stop_accepting_events_for_sync_dir(7);
    EXPECT_TRUE(running);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (anything_left(7) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    handler.join();
    EXPECT_TRUE(interrupted);
    EXPECT_FALSE(anything_left(7));
    EXPECT_TRUE(reported_handled(reported(), 7, 1));

    raw()->restart_accepting_events_for_sync_dir(7);
    typed()->restart_accepting_events_for_sync_dir(7);
    typed()->add_event(new evdownloadfile(2, "/b", 30, 20, 7));
    // True because the new download was accepted, which shows that the restart took effect.
    EXPECT_TRUE(anything_left(7));
}

// Producers, a sorter, handlers and a stopper at once; run under the
// thread checker this is where a missed lock shows.
TEST_F(TaskStop, QueuesStayConsistentUnderConcurrentUse)
{
    constexpr int per_producer = 300;
    std::atomic<bool> producing{true};
    std::vector<boost::thread> threads;
    for (int p = 0; p < 2; ++p)
        threads.emplace_back([&, p] {
            for (int i = 1; i <= per_producer; ++i) {
                // Odd i go to task 8 and even i to task 7, so the stopper hits half of the events.
                // Numbers run from 1 to 300 and from 1001 to 1300, so the two producers do not
                // collide.
                const int task = 7 + (i % 2);
                typed()->add_event(new evdownloadfile(static_cast<std::uint64_t>(p * 1000 + i), "/b",
                                                      p * 1000 + i, 20, task));
                raw()->add_event(remote(5, task, static_cast<std::uint64_t>(p * 1000 + i)));
                raw()->add_ignore_event(new rawlocalevent("/b/" + std::to_string(i), 13, task));
            }
        });
    for (int h = 0; h < 2; ++h)
        threads.emplace_back([&, h] {
            // Both conditions are needed: the queue can be empty for a moment while producers
            // still add to it, and events can be left when they have ended.
            while (producing || typed()->get_events_number(true, false) > 0) {
                if (eventbase* e = typed()->get_event(boost::this_thread::get_id())) {
                    // Handler 1 gives each event back failed once, so that
                    // retries mix in without an endless loop.
                    if (h == 1 && !e->get_infos()->exists("retried")) {
                        e->get_infos()->set("retried", true);
                        typed()->mark_as_failed(e);
                    } else
                        typed()->mark_as_done(e, false);
                }
                // The answers do not matter; the calls read and search the lists while other
                // threads change them.
                typed()->interrupt_download_task(1);
                typed()->download_event_exists(2);
            }
        });
    threads.emplace_back([&] {
        while (producing || raw()->get_events_number(true, true, false) > 0) {
            if (raweventbase* e = raw()->get_event())
                raw()->mark_as_done(e);
            raw()->local_event_exists("/b/1", true, true, false);
        }
    });
    threads.emplace_back([&] {
        // Each round restarts as often as it stops, so task 7 is accepted again at the end.
        for (int i = 0; i < 20; ++i) {
            typed()->stop_accepting_events_for_sync_dir(7);
            raw()->stop_accepting_events_for_sync_dir(7);
            anything_left(7);
            raw()->restart_accepting_events_for_sync_dir(7);
            typed()->restart_accepting_events_for_sync_dir(7);
        }
    });
    // Threads 0 and 1 are the producers, 2 and 3 the handlers, 4 the sorter and 5 the stopper.
    // Producers and stopper end by themselves and are joined first; the others loop while
    // producing is true, so joining them before it is cleared would hang.
    threads[0].join();
    threads[1].join();
    threads.back().join();
    producing = false;
    for (std::size_t i = 2; i + 1 < threads.size(); ++i)
        threads[i].join();
    // A retry given back after both handlers saw an empty queue.
    while (eventbase* e = typed()->get_event(handler_id))
        typed()->mark_as_done(e, false);
    EXPECT_EQ(typed()->get_events_number(true, true), 0u);
    EXPECT_EQ(raw()->get_events_number(true, true, true), 0u);
    EXPECT_FALSE(anything_left(8));
    // The test does not empty the ignore list itself, so it checks the cap and not an exact
    // number.
    EXPECT_LE(raw()->get_ignored_events_number(), raweventsmanager::MAX_IGNORED_EVENTS);
}

} // namespace

} // namespace RUVED_UNITY_ID
