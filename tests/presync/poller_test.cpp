// The remote event poller against the fake platform: the event list read
// into the raw-event queue, one copy per task that takes remote changes,
// tasks added and removed while it runs, failures answered by waits that
// grow, and a stop that ends the thread.

#include "MiscClasses/stoprequest.h"
#include "presync/pipelinewait.h"
#include "tests/presync/pipeline_fixture.h"

#include <algorithm>
#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>
#include <future>
#include <mutex>
#include <set>

namespace RUVED_UNITY_ID {

using namespace pipelinetest;

class PresyncPoller : public PipelineScenario
{
protected:
    // The poller's pauses last a tenth of what it asks; each is recorded.
    static constexpr int PACE = 10;

    // Replaces the shared pauser with one that notes the requested wait and then sleeps a tenth of
    // it, so 500 ms asked costs 50 ms of test time. The tests can then check the waits themselves,
    // not just elapsed time.
    void SetUp() override
    {
        PipelineScenario::SetUp();
        saved_pauser = pipelinewait::pauser_slot().get();
        pipelinewait::pauser_slot().install(std::make_shared<const pipelinewait::pauser>([this](int ms) {
            {
                // Held for the note, not for the sleep: pauses() on the test's thread takes the
                // same mutex and would otherwise be stuck for the whole pause.
                std::lock_guard<std::mutex> lock(pauses_mutex);
                asked_pauses.push_back(ms);
            }
            // Boost's sleep is an interruption point, so interrupting a boost thread ends the
            // pause early; the std one would sleep on.
            boost::this_thread::sleep_for(boost::chrono::milliseconds(ms / PACE));
        }));
    }

    void TearDown() override
    {
        fake.clear_faults();
        PipelineScenario::TearDown();
        // Must not be left out: the recording pauser captures this fixture, which is gone once the
        // case ends.
        pipelinewait::pauser_slot().install(saved_pauser);
    }

    std::vector<int> pauses()
    {
        std::lock_guard<std::mutex> lock(pauses_mutex);
        return asked_pauses;
    }

    // A failed ASSERT in this helper leaves only the helper; the calling test still goes on.
    // Events up to and including last count as seen, so a test that passes the latest number gets
    // later events only.
    void start(std::uint64_t last, std::vector<syncjob> tasks)
    {
        ASSERT_TRUE(
            pollermanager::get_instance()->start_poller(apimanager::get_instance()->get_api(), last, tasks));
    }

    // The fake platform logs one event for the new file, so a test reads its number from
    // events().latest() straight afterwards. The returned id is the target of that event.
    std::uint64_t new_file(const std::string& name)
    {
        return fake.tree().add_file(static_cast<std::uint64_t>(root), name, "content", account.id);
    }

    // "task:type:event:target" of every raw event the queue holds, taken from it.
    static std::multiset<std::string> taken()
    {
        // A creation of file 42 as event 7 for task 1 reads 1:3:7:42. Whatever isn't a remote
        // event becomes the word local, so a stray one fails the comparison instead of being
        // dereferenced as null.
        const auto described = take_raw([](raweventbase* e) {
            const auto* r = dynamic_cast<const rawremoteevent*>(e);
            return r ? std::to_string(r->task_id) + ":" + std::to_string(r->type) + ":" +
                           std::to_string(r->event_id) + ":" + std::to_string(r->target_id)
                     : std::string("local");
        });
        // A multiset leaves the order open but still counts copies, so an event queued twice for
        // one task is noticed.
        return std::multiset<std::string>(described.begin(), described.end());
    }

    static unsigned int queued() { return raw()->get_events_number(true, true, true); }

    std::vector<std::chrono::steady_clock::time_point> event_request_times()
    {
        std::vector<std::chrono::steady_clock::time_point> out;
        for (const auto& request : fake.requests())
            if (request.target.rfind("/api/sync/event/", 0) == 0)
                out.push_back(request.received);
        return out;
    }

    std::shared_ptr<const pipelinewait::pauser> saved_pauser;
    std::mutex pauses_mutex;
    std::vector<int> asked_pauses;
};

TEST_F(PresyncPoller, ReportsStoppedBeforeItStartsAndStartsOnlyOnce)
{
    EXPECT_EQ(pollerstatus::stopped, pollermanager::get_instance()->get_poller_status());
    EXPECT_FALSE(pollermanager::get_instance()->poller_started());
    start(fake.events().latest(), {});
    EXPECT_TRUE(pollermanager::get_instance()->poller_started());
    std::uint64_t other = 0;
    std::vector<syncjob> none;
    EXPECT_FALSE(
        pollermanager::get_instance()->start_poller(apimanager::get_instance()->get_api(), other, none));
}

// Tasks 1 and 3 each get their own copy; task 2 only sends, so it gets neither an event nor a
// number. Type 3 is a remote file creation.
TEST_F(PresyncPoller, APlatformEventBecomesOneRawEventPerTaskThatTakesRemoteChanges)
{
    start(fake.events().latest(),
          {job_of(1, base_ + "/a", syncmode::OneWayFromServer),
           job_of(2, base_ + "/b", syncmode::OneWayFromClient), job_of(3, base_ + "/c", syncmode::TwoWays)});
    const std::uint64_t file = new_file("a.txt");
    const std::uint64_t number = fake.events().latest();
    ASSERT_TRUE(eventually([] { return queued() >= 2; }));
    // Nothing more arrives for the one-way-to-platform task.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));

    // The number is already entered for each receiving task, marked false until that task's copy
    // is handled. The count checks are fatal because at() would throw on a missing task.
    const eventnumbersmap pending = numbers();
    ASSERT_EQ(1u, pending.count(1));
    ASSERT_EQ(1u, pending.count(3));
    EXPECT_EQ(0u, pending.count(2));
    EXPECT_FALSE(pending.at(1).at(number));
    EXPECT_FALSE(pending.at(3).at(number));
    const std::string tail = ":3:" + std::to_string(number) + ":" + std::to_string(file);
    EXPECT_EQ((std::multiset<std::string>{"1" + tail, "3" + tail}), taken());
}

// Unlike a file event, this one isn't multiplied: two tasks run, yet a single raw event of type 15
// comes, with task, number and target all 0. Without a number there is nothing to keep account of,
// so the numbers stay empty.
TEST_F(PresyncPoller, AReportRequestGoesOutOnceWithoutTaskOrNumber)
{
    start(fake.events().latest(),
          {job_of(1, base_ + "/a", syncmode::TwoWays), job_of(3, base_ + "/c", syncmode::TwoWays)});
    fake.events().append("UPLOAD_REPORT", "SupportTolvane", 0, 0, account.id);
    ASSERT_TRUE(eventually([] { return queued() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(std::multiset<std::string>{"0:15:0:0"}, taken());
    EXPECT_TRUE(numbers().empty());
}

// The poller starts behind both files, so task 1 gets neither. If before is 10, the files are
// events 11 and 12: task 2 joins from 10 and gets both, task 3 joins from 12 and gets none.
TEST_F(PresyncPoller, TasksAddedLaterCatchUpAndRemovedTasksGetNothingMore)
{
    const std::uint64_t before = fake.events().latest();
    const std::uint64_t first = new_file("one.txt");
    const std::uint64_t second = new_file("two.txt");
    const std::uint64_t e1 = fake.events().latest() - 1, e2 = fake.events().latest();
    start(e2, {job_of(1, base_ + "/a", syncmode::TwoWays)});
    // One task from before the two events, one from now (its catch-up page is empty).
    pollermanager::get_instance()->add_new_task(job_of(2, base_ + "/b", syncmode::TwoWays), before);
    pollermanager::get_instance()->add_new_task(job_of(3, base_ + "/c", syncmode::TwoWays), e2);
    ASSERT_TRUE(eventually([] { return queued() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ((std::multiset<std::string>{"2:3:" + std::to_string(e1) + ":" + std::to_string(first),
                                          "2:3:" + std::to_string(e2) + ":" + std::to_string(second)}),
              taken());

    // A file made after the catch-up reaches all three tasks once, which shows that the late ones
    // have joined the common stream and that task 2 isn't served twice.
    const std::uint64_t third = new_file("three.txt");
    const std::uint64_t e3 = fake.events().latest();
    ASSERT_TRUE(eventually([] { return queued() >= 3; }));
    const std::string tail = ":3:" + std::to_string(e3) + ":" + std::to_string(third);
    EXPECT_EQ((std::multiset<std::string>{"1" + tail, "2" + tail, "3" + tail}), taken());

    // The doubled slash must still find the folder of task 2, and a folder without a task must
    // leave the others alone.
    pollermanager::get_instance()->remove_task(base_ + "//b");
    pollermanager::get_instance()->remove_task(base_ + "/nobody");
    // Taken in after the next answer of the platform.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const std::uint64_t fourth = new_file("four.txt");
    const std::uint64_t e4 = fake.events().latest();
    ASSERT_TRUE(eventually([] { return queued() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const std::string last = ":3:" + std::to_string(e4) + ":" + std::to_string(fourth);
    EXPECT_EQ((std::multiset<std::string>{"1" + last, "3" + last}), taken());
}

// Both mismatches are covered: task 2 is registered without the slash and removed with it, task 3
// the other way round. Only task 1 remains to get the new file.
TEST_F(PresyncPoller, ARemovedFolderFindsItsTaskWithOrWithoutATrailingSlash)
{
    start(fake.events().latest(),
          {job_of(1, base_ + "/a", syncmode::TwoWays), job_of(2, base_ + "/b", syncmode::TwoWays),
           job_of(3, base_ + "/c/", syncmode::TwoWays)});
    pollermanager::get_instance()->remove_task(base_ + "/b/");
    pollermanager::get_instance()->remove_task(base_ + "/c");
    // Taken in after the next answer of the platform.
    ASSERT_TRUE(eventually([this] { return requests_to_events() >= 2; }));
    const std::uint64_t file = new_file("after.txt");
    const std::uint64_t number = fake.events().latest();
    ASSERT_TRUE(eventually([] { return queued() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(std::multiset<std::string>{"1:3:" + std::to_string(number) + ":" + std::to_string(file)},
              taken());
}

TEST_F(PresyncPoller, MakesNoRequestWhileTheApplicationIsPaused)
{
    apimanager::get_instance()->set_paused(true);
    start(fake.events().latest(), {job_of(1, base_ + "/a", syncmode::TwoWays)});
    // The poller looks at the pause again and again, half a second apart.
    ASSERT_TRUE(eventually([this] { return pauses().size() >= 3; }));
    EXPECT_EQ(0u, requests_to_events());
    // The wait stays at 500 ms here; it doesn't grow as it does after failures.
    for (int ms : pauses())
        EXPECT_EQ(ms, 500);
    EXPECT_EQ(pollerstatus::waiting, pollermanager::get_instance()->get_poller_status());
    apimanager::get_instance()->set_paused(false);
    EXPECT_TRUE(eventually([this] { return requests_to_events() > 0; }));
}

TEST_F(PresyncPoller, AFailingPlatformIsAskedLessAndLessOften)
{
    fake.script_always("GET", "/api/sync/event/{id}", ruvedtest::FaultStep::answer(500));
    start(fake.events().latest(), {job_of(1, base_ + "/a", syncmode::TwoWays)});
    ASSERT_TRUE(eventually([this] { return pauses().size() >= 3; }));
    // Stopped before the lists are read, so that both are final and can be compared.
    pollermanager::get_instance()->stop_poller();
    const auto times = event_request_times();
    const std::vector<int> asked = pauses();
    // Waits of 0.5 s, 1 s, 2 s; every request after a wait: a loop without
    // waits would have asked hundreds of times.
    ASSERT_GE(asked.size(), 3u);
    EXPECT_EQ(std::vector<int>(asked.begin(), asked.begin() + 3), (std::vector<int>{500, 1000, 2000}));
    // One wait follows each failed request, and a wait is noted before it is slept, so stopping in
    // the middle of a pause leaves the counts equal.
    EXPECT_EQ(times.size(), asked.size());
    // The gap after request i - 1 must cover its shortened wait: 50, 100 and 200 ms for the first
    // three. The second condition keeps asked[i - 1] in range should the counts differ.
    for (std::size_t i = 1; i < times.size() && i <= asked.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(asked[i - 1] / PACE)) << i;
}

TEST_F(PresyncPoller, AFullPlatformIsProbedFromTheFirstEventWithGrowingWaits)
{
    // A 503 with this message is treated differently from the plain 500 above: the waits grow by
    // 500 ms instead of doubling, and the connection is dropped.
    fake.script_always("GET", "/api/sync/event/{id}",
                       ruvedtest::FaultStep::answer(503, "{\"error\":\"Nombre maximal de connexions\"}"));
    // A poller that has seen no event yet: the probe must not ask for event -1.
    start(0, {job_of(1, base_ + "/a", syncmode::TwoWays)});
    ASSERT_TRUE(eventually([this] { return event_request_times().size() >= 5; }, std::chrono::seconds(8)));
    std::vector<std::string> targets;
    for (const auto& request : fake.requests())
        if (request.target.rfind("/api/sync/event/", 0) == 0)
            targets.push_back(request.target);
    EXPECT_EQ("/api/sync/event/1", targets.at(0));
    // The first request and the probes share one address: after event 0 comes event 1, and the
    // probe stays there too, since the number is unsigned and counting back from 0 would wrap
    // around.
    for (std::size_t i = 1; i < targets.size(); ++i)
        EXPECT_EQ("/api/sync/event/1", targets[i]) << i;
    const auto times = event_request_times();
    // Probes after 500, 1000 and 1500 ms.
    const std::vector<int> asked = pauses();
    ASSERT_GE(asked.size(), 3u);
    EXPECT_EQ(std::vector<int>(asked.begin(), asked.begin() + 3), (std::vector<int>{500, 1000, 1500}));
    // Request 0 is the refused poll and request 1 the first probe; the gap between them isn't
    // measured. From there, i = 2, 3 and 4 must follow their predecessors by at least 50, 100 and
    // 150 ms.
    for (std::size_t i = 2; i < 5; ++i)
        EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(500 * static_cast<int>(i - 1) / PACE))
            << i;
    // The connection was dropped, without signing out, and nothing else happened to it.
    EXPECT_EQ(brinx::connectionstate::disconnected, apimanager::get_instance()->get_connection_state());
}

TEST_F(PresyncPoller, AStopEndsTheReconnectionOnceTheFullPlatformHasRoomAgain)
{
    fake.script_always("GET", "/api/sync/event/{id}",
                       ruvedtest::FaultStep::answer(503, "{\"error\":\"Nombre maximal de connexions\"}"));
    start(0, {job_of(1, base_ + "/a", syncmode::TwoWays)});
    ASSERT_TRUE(eventually([this] { return event_request_times().size() >= 2; }, std::chrono::seconds(8)));
    // The platform has room again, but the stored settings hold no token:
    // the poller's probe passes and it keeps trying to sign in again.
    const std::size_t refused = event_request_times().size();
    fake.clear_faults();
    // One more event request is the probe that passes. The sleep after it lets the poller get into
    // its sign-in attempts, which is where the stop must reach it.
    ASSERT_TRUE(eventually([&] { return event_request_times().size() > refused; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(brinx::connectionstate::disconnected, apimanager::get_instance()->get_connection_state());

    const auto asked = std::chrono::steady_clock::now();
    // Run on a thread of its own, so that a stop that hangs is noticed after 5 s. The future of
    // std::async waits in its destructor, so the call has to be brought to an end below even in
    // the failing case.
    auto stopping = std::async(std::launch::async, [] { pollermanager::get_instance()->stop_poller(); });
    if (stopping.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the poller's reconnection ignored the stop";
        // The program's own stop ends it, so that the case ends.
        stoprequest::instance().request();
        stopping.wait();
        // Reset only once the poller has ended; left standing, the program-wide request would
        // reach the cases that follow.
        stoprequest::instance().reset();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    EXPECT_FALSE(pollermanager::get_instance()->poller_started());
    // Nothing was fetched after the probe: the stop came during the reconnection.
    EXPECT_EQ(refused + 1, event_request_times().size());
}

TEST_F(PresyncPoller, AStopRequestEndsTheThreadWithinTheLongPoll)
{
    start(fake.events().latest(), {job_of(1, base_ + "/a", syncmode::TwoWays)});
    // Makes sure the stop meets a poller that is already asking, not one that is still starting.
    ASSERT_TRUE(eventually([this] { return requests_to_events() > 0; }));
    const auto asked = std::chrono::steady_clock::now();
    pollermanager::get_instance()->stop_poller();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    EXPECT_EQ(pollerstatus::stopped, pollermanager::get_instance()->get_poller_status());
    EXPECT_FALSE(pollermanager::get_instance()->poller_started());
    // A new poller can start after it.
    start(fake.events().latest(), {});
    EXPECT_TRUE(pollermanager::get_instance()->poller_started());
}

} // namespace RUVED_UNITY_ID
