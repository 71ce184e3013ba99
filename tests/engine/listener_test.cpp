// The event-stream listener against the fake platform: where each poll
// starts, what it hands to the intake, and the restart loop after each run
// (402 stops and tells the user until a reconnection, 503 waits 10 s, other
// failures back off from 1 s doubling up to 60 s) on a hand-fired scheduler.
#include "MiscClasses/internationalizationmanager.h"
#include "engine/EventListenerThread.h"
#include "engine/connection_keeper.h"
#include "engine/enginelog.h"
#include "engine/listener_loop.h"
#include "resources/resources_init.h"
#include "storage/databasesynchronisation.h"
#include "tests/engine/fake_stream.h"
#include "tests/engine/thread_doubles.h"
#include "tests/support/fake_platform_client.h"
#include "tests/support/temp_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <unistd.h>

using namespace enginetest;

namespace {

// Route pattern under which statuses and faults are scripted; polls() and requests_to() match
// concrete targets such as "/api/sync/event/9", so a change of path has to be made in both forms.
const char* const poll_route = "/api/sync/event/{id}";

// What the log observer keeps of a line; the logging level is dropped because the tests look at
// the text and the GUI kind.
struct LogLine
{
    std::string text;
    guilogging::guilogging gui;
};

// The platform client's headers cannot share a file with the task
// registry's, so this fixture stands without the engine fixture.
class Listener : public ::testing::Test
{
protected:
    void SetUp() override
    {
        init_ruved_resources();
        // The 402 test looks for a translated message in the log and requires it to differ from
        // its key, so the languages must be loaded before the engine logs.
        internationalizationmanager::get_instance()->load_static_langs();
        // The observer captures the fixture and may be called off the test thread: hence the lock
        // here, and the empty observer set in TearDown.
        enginelog::set_observer([this](const std::string& text, LoggingLevel, guilogging::guilogging gui) {
            std::lock_guard<std::mutex> lock(log_mutex);
            log.push_back({text, gui});
        });
        ruvedtest::FakeAccount wanted;
        wanted.login = "alice";
        wanted.password = "s3cret pass";
        client = ruvedtest::sign_in_new_account(platform, wanted);
        // A short hold lets a quiet poll end soon; the test that stops during a poll raises it to
        // 1500 ms.
        platform.events().set_poll_hold(std::chrono::milliseconds(100));
    }
    void TearDown() override
    {
        // On the coordinator's thread, so none of its queued work outlives it.
        if (manager)
            manager->runOnCoordinator([this] { loop.reset(); });
        // The loop was built on a raw pointer to this manager, so it has to be gone first. Tests
        // that never call make_loop have neither.
        manager.reset();
        keeper.reset();
        // Removed after the manager, so lines logged while it shuts down still reach a living
        // fixture.
        enginelog::set_observer({});
        databasesynchronisation::dispose();
    }
    // Checks the condition about every 2 ms and runs the test thread's pending Qt events in
    // between. Gives up with false after 20 s, so callers assert the result. The condition is
    // called many times and must bear repetition.
    template <typename Condition> bool eventually(Condition condition)
    {
        QElapsedTimer waited;
        waited.start();
        while (!condition()) {
            if (waited.elapsed() > 20000)
                return false;
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        return true;
    }
    // Sends an empty job through the coordinator, so that what was queued ahead of it is done
    // before the test looks at the result. Needs the manager, hence a prior make_loop.
    void settle()
    {
        manager->runOnCoordinator([] {});
    }

    listener_api_source api_source()
    {
        // The settings are captured by value, so the returned source does not refer to the
        // fixture; later changes to client.api do not reach it.
        const apifunctions copy = *client.api;
        return [copy] { return copy; };
    }
    listener_event_sink recording_sink()
    {
        // Adds one inner list per call, even for an empty hand-over, so the number of lists equals
        // the number of calls. It runs on the polling thread while the test reads, hence the lock.
        return [this](QList<RemoteEventEntity>& events) {
            std::lock_guard<std::mutex> lock(sink_mutex);
            handed.push_back({});
            for (const RemoteEventEntity& event : events)
                handed.back().push_back(event.getEventId());
        };
    }
    std::vector<std::vector<long long>> handed_lists()
    {
        std::lock_guard<std::mutex> lock(sink_mutex);
        return handed;
    }
    // Appends events under parent 500 with the client's own account as their author; a count of 3
    // gives targets 7000, 7001 and 7002.
    void add_events(int count)
    {
        for (int i = 0; i < count; ++i)
            platform.events().append("NEW", "Fichier", 7000 + static_cast<unsigned>(i), 500,
                                     client.account.id);
    }
    // Long polls made so far (not the catch-up reads).
    std::size_t polls() const
    {
        // A poll counts as soon as the platform has recorded its request, even while it is still
        // held open; polled() is the way to wait for its end.
        std::size_t n = 0;
        for (const ruvedtest::RecordedRequest& request : platform.requests())
            if (request.target.rfind("/api/sync/event/", 0) == 0 &&
                request.target.find("non-blocking") == std::string::npos)
                ++n;
        return n;
    }

    // A loop on a coordinator, with the keeper over a scripted connection.
    listener_loop& make_loop(listener_event_sink sink = {})
    {
        keeper = std::make_shared<connection_keeper>(scripted, scheduler, [] { return false; });
        engine_neighbours n;
        n.connection = keeper;
        n.scheduler = scheduler;
        // The coordinator and the loop share one keeper and one scheduler, so a reconnection or a
        // wait fired by the test concerns both. The manager comes first because the loop takes its
        // address.
        manager = std::make_unique<EventManager>(n);
        EventManager& m = *manager;
        auto thread =
            std::make_unique<EventListenerThread>(nullptr, api_source(), sink ? sink : recording_sink());
        listener_loop::hooks hooks;
        // Marks the connection as down, so that the later when_connected call has to reconnect
        // before listening can resume.
        hooks.sign_out = [this] {
            ++sign_outs;
            scripted->connected = false;
        };
        hooks.clear_stopping = [this] { ++stop_clears; };
        loop = std::make_unique<listener_loop>(&m, std::move(thread), keeper, scheduler, hooks);
        return *loop;
    }
    // Waits asked for, the periodic connection check left out.
    std::vector<int> listener_waits()
    {
        // The scheduler also records the coordinator's periodic check, which is told apart by its
        // length alone.
        std::vector<int> waits;
        for (int ms : scheduler->recorded())
            if (ms != EventManager::CONNECTION_CHECK_MS)
                waits.push_back(ms);
        return waits;
    }
    bool polled(std::size_t n)
    {
        // Each poll ends by handing its list over, empty or not.
        return eventually([&] { return polls() >= n && handed_lists().size() >= n; });
    }

    // Declared first, so it is set up before the other members and outlives them.
    ruvedtest::FakeHome home;
    ruvedtest::FakePlatform platform;
    ruvedtest::FakePlatformClient client;
    std::mutex sink_mutex;
    std::vector<std::vector<long long>> handed;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<ScriptedConnection> scripted = std::make_shared<ScriptedConnection>();
    std::shared_ptr<connection_keeper> keeper;
    std::unique_ptr<listener_loop> loop;
    std::atomic<int> sign_outs{0};
    std::atomic<int> stop_clears{0};
    // Declared after the loop, so it would be destroyed before it; TearDown therefore resets the
    // two by hand in the opposite order.
    std::unique_ptr<EventManager> manager;
    std::mutex log_mutex;
    std::vector<LogLine> log;
};

// Two events are ready, so an empty result comes from the zero start id and not from a lack of
// events.
TEST_F(Listener, StartIdZeroPollsNothingAndHandsNothing)
{
    add_events(2);
    EventListenerThread thread(nullptr, api_source(), recording_sink());
    thread.start();
    ASSERT_TRUE(thread.wait(20000));
    EXPECT_EQ(polls(), 0u);
    EXPECT_TRUE(handed_lists().empty());
    EXPECT_EQ(thread.getLastEventId(), 0);
}

// Ids 2 to 5 at two a page take more than one read, yet reach the sink as a single list. The last
// id is 5, so the next start is 5 + 1 = 6.
TEST_F(Listener, EventsEndingThePageMoveTheStartPastTheLastOne)
{
    add_events(5);
    platform.events().set_page_size(2);
    EventListenerThread thread(nullptr, api_source(), recording_sink());
    thread.setLastEventId(2);
    thread.start();
    ASSERT_TRUE(thread.wait(20000));
    EXPECT_EQ(handed_lists(), (std::vector<std::vector<long long>>{{2, 3, 4, 5}}));
    EXPECT_EQ(thread.getLastEventId(), 6);
    EXPECT_EQ(thread.getError().code, 200);
}

TEST_F(Listener, QuietPollAndFailedPollKeepTheStartAndHandAnEmptyList)
{
    EventListenerThread thread(nullptr, api_source(), recording_sink());
    thread.setLastEventId(9);
    thread.start();
    ASSERT_TRUE(thread.wait(20000));
    // Scripted after the first run, so the first poll is a quiet one and the second gets the 500;
    // each hands over one empty list and the start stays at 9.
    platform.script_statuses("GET", poll_route, {500});
    thread.start();
    ASSERT_TRUE(thread.wait(20000));
    EXPECT_EQ(handed_lists(), (std::vector<std::vector<long long>>{{}, {}}));
    EXPECT_EQ(thread.getLastEventId(), 9);
    EXPECT_EQ(thread.getError().code, 500);
}

TEST_F(Listener, SuccessivePollsGoOverOneConnection)
{
    EventListenerThread thread(nullptr, api_source(), recording_sink());
    thread.setLastEventId(9);
    for (int run = 0; run < 3; ++run) {
        thread.start();
        ASSERT_TRUE(thread.wait(20000));
    }
    std::vector<int> connections;
    for (const ruvedtest::RecordedRequest& request : platform.requests_to("/api/sync/event/9"))
        connections.push_back(request.connection);
    // Must be an assertion that ends the test: front() below is undefined on an empty vector.
    ASSERT_EQ(connections.size(), 3u);
    EXPECT_EQ(connections, std::vector<int>(3, connections.front()));
}

// The start id is inclusive: with events 1 to 3, reading from 2 returns 2 and 3. Passing false
// selects the non-blocking route.
TEST_F(Listener, CatchUpReadsFromTheIdWithoutBlocking)
{
    add_events(3);
    EventListener reader(nullptr, api_source());
    const QList<RemoteEventEntity> events = reader.getEventSince(2, false);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].getEventId(), 2);
    EXPECT_EQ(platform.requests_to("/api/sync/event/2/non-blocking").size(), 1u);
}

TEST_F(Listener, StopWaitsForThePollInFlightAndStartsNoOther)
{
    platform.events().set_poll_hold(std::chrono::milliseconds(1500));
    listener_loop& l = make_loop();
    l.start(9);
    ASSERT_TRUE(eventually([&] { return polls() == 1; }));
    EXPECT_TRUE(l.stop(20000));
    EXPECT_FALSE(l.thread()->isRunning());
    EXPECT_EQ(handed_lists().size(), 1u) << "the poll in flight ended and handed its list over";
    const std::size_t made = polls();
    // The end of the poll reaches the coordinator after the stop: it must not
    // start the next one.
    settle();
    // The second pass covers work that the first one may itself have queued.
    settle();
    EXPECT_FALSE(l.thread()->isRunning());
    EXPECT_EQ(polls(), made);
}

TEST_F(Listener, PollsFollowingEachOtherRunOnOneThread)
{
    std::mutex mutex;
    std::set<pid_t> threads;
    const listener_event_sink record = recording_sink();
    listener_loop& l = make_loop([&, record](QList<RemoteEventEntity>& events) {
        {
            // The sink runs on the thread that polled, so the set gathers one id per distinct
            // polling thread.
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(gettid());
        }
        record(events);
    });
    l.start(9);
    ASSERT_TRUE(polled(4));
    // The sink refers to the mutex and set local to this test, so the thread must have ended
    // before they go out of scope.
    EXPECT_TRUE(l.stop(20000));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(threads.size(), 1u);
}

TEST_F(Listener, StopEndsTheThreadWaitingBetweenPollsAtOnce)
{
    platform.script_statuses("GET", poll_route, {503});
    listener_loop& l = make_loop();
    l.start(1);
    // The thread waits for the next poll, ten seconds away.
    ASSERT_TRUE(eventually([&] { return scheduler->pending(listener_loop::UNAVAILABLE_WAIT_MS); }));
    ASSERT_TRUE(l.thread()->isRunning());
    EXPECT_FALSE(l.thread()->polling());
    EXPECT_TRUE(l.stop(20000));
    EXPECT_FALSE(l.thread()->isRunning());
    // The wait's end after the stop starts no poll.
    ASSERT_TRUE(scheduler->fire(listener_loop::UNAVAILABLE_WAIT_MS, *manager));
    settle();
    EXPECT_FALSE(l.thread()->isRunning());
    EXPECT_EQ(polls(), 1u);
}

TEST_F(Listener, PaymentRequiredStopsListeningTellsTheUserAndResumesAfterReconnection)
{
    platform.script_statuses("GET", poll_route, {402});
    listener_loop& l = make_loop();
    l.start(1);
    ASSERT_TRUE(eventually([&] { return l.stopped(); }));
    // Lets the coordinator finish the step in which the loop stopped before the counters and the
    // log are read.
    settle();
    EXPECT_EQ(sign_outs.load(), 1);
    EXPECT_EQ(stop_clears.load(), 1);
    const std::string limit = enginelog::tr("TV_GUI_CONNECTION_LIMIT");
    // Getting the key back would mean that no translation was found.
    EXPECT_NE(limit, "TV_GUI_CONNECTION_LIMIT");
    {
        std::lock_guard<std::mutex> lock(log_mutex);
        const auto line =
            std::find_if(log.begin(), log.end(), [&](const LogLine& x) { return x.text == limit; });
        ASSERT_NE(line, log.end());
        EXPECT_EQ(line->gui, guilogging::ERROR);
    }
    EXPECT_TRUE(listener_waits().empty()) << "no wait and no new poll after a 402";
    EXPECT_FALSE(l.thread()->polling());
    EXPECT_EQ(polls(), 1u);

    // The account is accepted again: the next reconnection resumes listening.
    scripted->reconnect_succeeds = true;
    // The action is empty because asking for a connection is enough to trigger the reconnection
    // that wakes the loop.
    manager->runOnCoordinator([&] { keeper->when_connected(manager.get(), [] {}); });
    ASSERT_TRUE(polled(2));
    EXPECT_FALSE(l.stopped());
}

TEST_F(Listener, UnavailablePlatformWaitsTenSecondsBeforeTheNextPoll)
{
    platform.script_statuses("GET", poll_route, {503});
    listener_loop& l = make_loop();
    l.start(1);
    ASSERT_TRUE(eventually([&] { return scheduler->pending(listener_loop::UNAVAILABLE_WAIT_MS); }));
    EXPECT_EQ(polls(), 1u);
    ASSERT_TRUE(scheduler->fire(listener_loop::UNAVAILABLE_WAIT_MS, *manager));
    ASSERT_TRUE(polled(2));
    (void)l;
}

// Each wait doubles until 32000 ms; the next would be 64000 and is capped at 60000. In round i, i
// + 1 polls have been made, since each fired wait allows exactly one more.
TEST_F(Listener, FailuresBackOffFromOneSecondDoublingUpToAMinuteAndSuccessRestartsAtOnce)
{
    platform.script_always("GET", poll_route, ruvedtest::FaultStep::answer(500));
    listener_loop& l = make_loop();
    l.start(1);
    const std::vector<int> expected{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int wait = expected[i];
        ASSERT_TRUE(eventually([&] { return scheduler->pending(wait); })) << "round " << i;
        EXPECT_EQ(polls(), i + 1);
        ASSERT_TRUE(scheduler->fire(wait, *manager));
    }
    // The ninth failure waits a minute again.
    ASSERT_TRUE(eventually([&] { return scheduler->pending(60000); }));
    EXPECT_EQ(polls(), expected.size() + 1);
    // The platform answers again: polls follow each other without a wait.
    platform.clear_faults();
    ASSERT_TRUE(scheduler->fire(60000, *manager));
    // Nine polls have failed by now; the tenth comes from the fired wait and the eleventh must
    // follow by itself. The recorded waits therefore stay at nine.
    ASSERT_TRUE(eventually([&] { return polls() >= expected.size() + 3; }));
    std::vector<int> all = expected;
    all.push_back(60000);
    EXPECT_EQ(listener_waits(), all);
    (void)l;
}

} // namespace

namespace enginetest {

namespace {

// Runs the real listener loop against the fake platform behind the FakeStream interface, handing
// what it reads to the intake of the manager it is given.
class PlatformStream : public FakeStream
{
public:
    PlatformStream()
    {
        ruvedtest::FakeAccount wanted;
        wanted.login = "bob";
        wanted.password = "an0ther pass";
        client = ruvedtest::sign_in_new_account(platform, wanted);
        platform.events().set_poll_hold(std::chrono::milliseconds(100));
    }
    void add_file_event(unsigned long long target, unsigned long long parent) override
    {
        // The author differs from the signed-in account, unlike in the fixture's add_events.
        platform.events().append("NEW", "Fichier", target, parent, "someone-else");
    }
    std::shared_ptr<event_listener_control> listener(EventManager& manager,
                                                     std::shared_ptr<connection_watch> connection,
                                                     std::shared_ptr<engine_scheduler> scheduler) override
    {
        const apifunctions copy = *client.api;
        // Held as a raw pointer by both the sink and the loop, so the manager must outlive the
        // listener's polls.
        EventManager* target = &manager;
        auto thread = std::make_unique<EventListenerThread>(
            nullptr, [copy] { return copy; },
            [target](QList<RemoteEventEntity>& events) { target->addRemoteEventList(events, true); });
        return std::make_shared<listener_loop>(target, std::move(thread), std::move(connection),
                                               std::move(scheduler), listener_loop::hooks{});
    }
    std::size_t polls() const override
    {
        // Catch-up reads count here too, unlike in the fixture's polls().
        std::size_t n = 0;
        for (const ruvedtest::RecordedRequest& request : platform.requests())
            if (request.target.rfind("/api/sync/event/", 0) == 0)
                ++n;
        return n;
    }

    ruvedtest::FakePlatform platform;
    ruvedtest::FakePlatformClient client;
};

} // namespace

// Callers receive the interface alone and so need none of the platform client's headers.
std::unique_ptr<FakeStream> make_fake_stream()
{
    return std::make_unique<PlatformStream>();
}

} // namespace enginetest
