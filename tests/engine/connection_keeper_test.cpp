// The connection watch over a scripted platform: reconnection rounds every
// 60 s that never block the coordinator, the 5-minute check's answers, and
// the wait for the platform after a presync batch lost its connection.
#include "engine/connection_keeper.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/thread_doubles.h"
#include "tests/support/case_name.h"

#include "api/accountinfos.h"

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

// Fixture that joins a real keeper to a scripted platform and a scheduler fired by hand, so that
// rounds of a minute or more pass without waiting.
class Keeper : public EngineTest
{
protected:
    EventManager& with_keeper()
    {
        // The keeper and the event manager share one scheduler, which lets a test fire the timers
        // of either. The stop lambda reads a member of this fixture, so the keeper must not
        // outlive it.
        keeper = std::make_shared<connection_keeper>(platform, scheduler, [this] { return stop.load(); });
        engine_neighbours n;
        n.connection = keeper;
        n.scheduler = scheduler;
        n.listener = std::make_shared<RecordingListener>();
        return make_manager(n);
    }
    void TearDown() override
    {
        // The manager was handed the keeper, so it goes first. Both are released before the base
        // class takes down the rest.
        manager.reset();
        keeper.reset();
        EngineTest::TearDown();
    }

    std::shared_ptr<ScriptedConnection> platform = std::make_shared<ScriptedConnection>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<connection_keeper> keeper;
    std::atomic<bool> stop{false};
};

TEST_F(Keeper, ConnectedClientGoesOnAtOnce)
{
    EventManager& m = with_keeper();
    bool ran = false;
    // The callback runs within the call itself, without a round or a reconnection, so a plain bool
    // can be checked straight afterwards.
    m.runOnCoordinator([&] { keeper->when_connected(&m, [&] { ran = true; }); });
    EXPECT_TRUE(ran);
    EXPECT_EQ(platform->reconnects.load(), 0);
}

TEST_F(Keeper, DisconnectedClientRetriesEveryMinuteWithoutBlockingAndReleasesEveryWaiter)
{
    EventManager& m = with_keeper();
    platform->connected = false;
    std::atomic<int> ran{0};
    m.runOnCoordinator([&] {
        // Two waiters register while disconnected. They share one attempt and one log line, and
        // both are released by the same reconnection.
        keeper->when_connected(&m, [&] { ++ran; });
        keeper->when_connected(&m, [&] { ++ran; });
    });
    ASSERT_TRUE(eventually([&] { return scheduler->pending(connection_keeper::RECONNECT_ROUND_MS); }));
    EXPECT_EQ(platform->reconnects.load(), 1) << "one attempt for both waiters";
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(lines_with("[DBG] No connection found...").size(), 1u);

    int observed = 0;
    keeper->on_reconnected([&] { ++observed; });
    // Set before the round is fired, since the attempt made in that round reads it.
    platform->reconnect_succeeds = true;
    ASSERT_TRUE(scheduler->fire(connection_keeper::RECONNECT_ROUND_MS, m));
    ASSERT_TRUE(eventually([&] { return ran.load() == 2; }));
    // One attempt was made at once and one by the fired round. The observer is called once per
    // reconnection, not once per waiter.
    EXPECT_EQ(platform->reconnects.load(), 2);
    EXPECT_EQ(observed, 1);
}

TEST_F(Keeper, StopRequestEndsTheRounds)
{
    EventManager& m = with_keeper();
    platform->connected = false;
    std::atomic<int> ran{0};
    m.runOnCoordinator([&] { keeper->when_connected(&m, [&] { ++ran; }); });
    ASSERT_TRUE(eventually([&] { return scheduler->pending(connection_keeper::RECONNECT_ROUND_MS); }));
    // The stop is noticed at the next round: the waiter is released (ran is 1) rather than left
    // hanging, and no further attempt is made, so reconnects stays at 1.
    stop = true;
    ASSERT_TRUE(scheduler->fire(connection_keeper::RECONNECT_ROUND_MS, m));
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(platform->reconnects.load(), 1);
}

// One platform answer and its expected effects. An empty line means that neither the token message
// nor the disconnection message may be logged.
struct PingCase
{
    const char* name;
    int answer;
    int signOuts;
    bool reconnects;
    const char* line;
};

class PingAnswer : public Keeper, public ::testing::WithParamInterface<PingCase>
{
};

TEST_P(PingAnswer, ActsOnTheAnswer)
{
    const PingCase c = GetParam();
    EventManager& m = with_keeper();
    platform->ping_answer = c.answer;
    m.runOnCoordinator([&] { m.checkConnectionStateSlot(); });
    ASSERT_TRUE(eventually([&] { return platform->pings.load() == 1; }));
    // The scripted platform still refuses to reconnect, so a retry round must end up waiting in
    // the scheduler.
    if (c.reconnects) {
        ASSERT_TRUE(eventually([&] { return scheduler->pending(connection_keeper::RECONNECT_ROUND_MS); }));
    }
    // The answer is acted on by the keeper's own thread.
    ASSERT_TRUE(eventually([&] { return platform->sign_outs.load() >= c.signOuts; }));
    // For rows that expect no sign-out the wait above is true at once. Passing an empty piece of
    // work through the coordinator lets work queued there earlier finish before the exact counts
    // are checked.
    m.runOnCoordinator([] {});
    EXPECT_EQ(platform->sign_outs.load(), c.signOuts);
    EXPECT_EQ(platform->reconnects.load() > 0, c.reconnects);
    if (std::string(c.line).empty()) {
        EXPECT_FALSE(logged("[DBG] Le token"));
        EXPECT_FALSE(logged("Passage en mode Disconnected"));
    } else {
        EXPECT_TRUE(logged(c.line));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PingAnswer,
    ::testing::Values(
        PingCase{"InvalidTokenSignsOutAndReconnects", accountreturntype::InvalidToken, 1, true,
                 "[DBG] Le token semble invalide. Impossible de traiter les evenements. Brindlecove "
                 "Ruved va tenter de se reconnecter."},
        PingCase{"UnavailableSignsOutOnly", accountreturntype::Unavailable, 1, false,
                 "Passage en mode Disconnected."},
        PingCase{"NoAnswerSignsOutOnly", accountreturntype::NoAnswer, 1, false,
                 "Passage en mode Disconnected."},
        PingCase{"PaymentRequiredChangesNothing", accountreturntype::PaymentRequired, 0, false, ""},
        PingCase{"ConnectedChangesNothing", accountreturntype::Ok, 0, false, ""}),
    ruvedtest::CaseName());

// The check has to schedule itself again after each run; if it did not, the connection would be
// watched only once.
TEST_F(Keeper, ConnectionCheckIsScheduledEveryFiveMinutes)
{
    EventManager& m = with_keeper();
    ASSERT_TRUE(eventually([&] { return scheduler->pending(EventManager::CONNECTION_CHECK_MS); }));
    ASSERT_TRUE(scheduler->fire(EventManager::CONNECTION_CHECK_MS, m));
    ASSERT_TRUE(eventually([&] { return platform->pings.load() == 1; }));
    EXPECT_TRUE(eventually([&] { return scheduler->pending(EventManager::CONNECTION_CHECK_MS); }));
}

TEST_F(Keeper, PresyncConnectionProblemWaitsUntilOneRoundAfterThePlatformAnswers)
{
    EventManager& m = with_keeper();
    std::atomic<int> ran{0};
    // The first argument says that the batch met a connection problem. The platform is then asked
    // at once and gives no answer, which accounts for the first account read.
    m.runOnCoordinator([&] { keeper->when_platform_answers(true, &m, [&] { ++ran; }); });
    EXPECT_TRUE(logged("[DBG] Un probleme de stabilite de connexion a ete detecte."));
    ASSERT_TRUE(eventually([&] { return scheduler->pending(connection_keeper::PLATFORM_ROUND_MS); }));
    EXPECT_EQ(platform->account_reads.load(), 1);
    platform->answering = true;
    ASSERT_TRUE(scheduler->fire(connection_keeper::PLATFORM_ROUND_MS, m));
    ASSERT_TRUE(eventually([&] { return scheduler->pending(connection_keeper::PLATFORM_ROUND_MS); }));
    EXPECT_EQ(ran.load(), 0) << "the round after the answer still waits";
    ASSERT_TRUE(scheduler->fire(connection_keeper::PLATFORM_ROUND_MS, m));
    EXPECT_EQ(ran.load(), 1);
    // The second read, in the first fired round, got the answer. The round after it just lets the
    // waiter go on without asking again, so the count stays at 2.
    EXPECT_EQ(platform->account_reads.load(), 2);
}

} // namespace

} // namespace RUVED_UNITY_ID
