// The gate of the transfer pool: at most its capacity inside, the others let
// in the order they came, a waiter that gives up leaves without a turn.
#include "engine/transfer_gate.h"
#include "tests/support/reached.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

// Threads waiting at the gate, each noting when it got in.
class GateWaiters
{
public:
    explicit GateWaiters(transfer_gate& gate) : gate_(gate) {}
    ~GateWaiters()
    {
        for (std::thread& t : threads_)
            t.join();
    }
    // Starts waiter `name`, once the earlier ones are all in line.
    void add(int name, std::atomic<bool>* give_up = nullptr)
    {
        const int ahead = gate_.waiting();
        threads_.emplace_back([this, name, give_up] {
            const bool in = gate_.enter([give_up] { return give_up != nullptr && give_up->load(); });
            std::lock_guard<std::mutex> lock(mutex_);
            (in ? entered_ : gave_up_).push_back(name);
        });
        ASSERT_TRUE(ruvedtest::reached([&] { return gate_.waiting() > ahead; }));
    }
    std::vector<int> entered()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return entered_;
    }
    std::vector<int> gave_up()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return gave_up_;
    }

private:
    transfer_gate& gate_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::vector<int> entered_;
    std::vector<int> gave_up_;
};

const auto never = [] { return false; };

TEST(TransferGate, AtMostTheCapacityIsInsideAndTheOthersGetInInTheOrderTheyCame)
{
    transfer_gate gate(2);
    ASSERT_TRUE(gate.enter(never));
    ASSERT_TRUE(gate.enter(never));
    GateWaiters waiters(gate);
    waiters.add(1);
    waiters.add(2);
    waiters.add(3);
    EXPECT_TRUE(waiters.entered().empty());
    gate.leave();
    ASSERT_TRUE(ruvedtest::reached([&] { return waiters.entered().size() == 1; }));
    gate.leave();
    ASSERT_TRUE(ruvedtest::reached([&] { return waiters.entered().size() == 2; }));
    EXPECT_EQ(gate.inside(), 2);
    EXPECT_EQ(gate.waiting(), 1);
    gate.leave();
    ASSERT_TRUE(ruvedtest::reached([&] { return waiters.entered().size() == 3; }));
    EXPECT_EQ(waiters.entered(), (std::vector<int>{1, 2, 3}));
    gate.leave();
    gate.leave();
    EXPECT_EQ(gate.inside(), 0);
}

// The turn that frees up is the front waiter's from that moment: it is
// counted inside before its thread wakes, and one arriving meanwhile queues
// behind the others instead of taking it.
TEST(TransferGate, ALeavingTurnGoesToTheFrontWaiterBeforeItWakes)
{
    transfer_gate gate(1);
    ASSERT_TRUE(gate.enter(never));
    GateWaiters waiters(gate);
    waiters.add(1);
    waiters.add(2);

    gate.leave();

    EXPECT_EQ(gate.inside(), 1) << "the turn left counted as the front waiter's";
    EXPECT_EQ(gate.waiting(), 1);
    waiters.add(3);
    ASSERT_TRUE(ruvedtest::reached([&] { return waiters.entered().size() == 1; }));
    gate.leave();
    ASSERT_TRUE(ruvedtest::reached([&] { return waiters.entered().size() == 2; }));
    gate.leave();
    ASSERT_TRUE(ruvedtest::reached([&] { return waiters.entered().size() == 3; }));
    EXPECT_EQ(waiters.entered(), (std::vector<int>{1, 2, 3}));
    gate.leave();
    EXPECT_EQ(gate.inside(), 0);
}

// A gate of one turn, taken, with waiter 1 (told to give up) in front of
// waiter 2.
class GateWithAQuitter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gate.enter(never));
        waiters.add(1, &give_up);
        waiters.add(2);
        give_up = true;
    }

    transfer_gate gate{1};
    std::atomic<bool> give_up{false};
    GateWaiters waiters{gate};
};

// A waiter handed a turn just as it is told to give up passes the turn on.
TEST_F(GateWithAQuitter, ATurnHandedToAWaiterThatGaveUpGoesToTheNext)
{
    gate.leave();

    ASSERT_TRUE(
        ruvedtest::reached([&] { return waiters.entered().size() == 1 && waiters.gave_up().size() == 1; }));
    EXPECT_EQ(waiters.entered(), std::vector<int>{2});
    EXPECT_EQ(waiters.gave_up(), std::vector<int>{1});
    EXPECT_EQ(gate.inside(), 1);
    gate.leave();
}

TEST_F(GateWithAQuitter, AWaiterThatGivesUpLeavesWithoutATurnAndTheNextMovesUp)
{
    gate.wake();
    ASSERT_TRUE(ruvedtest::reached([&] { return waiters.gave_up().size() == 1; }));
    EXPECT_EQ(gate.inside(), 1);
    EXPECT_TRUE(waiters.entered().empty());
    gate.leave();
    ASSERT_TRUE(ruvedtest::reached([&] { return waiters.entered().size() == 1; }));
    EXPECT_EQ(waiters.entered(), std::vector<int>{2});
    EXPECT_EQ(waiters.gave_up(), std::vector<int>{1});
    gate.leave();
}

// Waiters asked to look again with nothing to give up stay in line: the
// turns still go one at a time, in order, as they free up.
TEST(TransferGate, WakeUpsWithNothingToGiveUpLeaveTheWaitersInLine)
{
    transfer_gate gate(1);
    ASSERT_TRUE(gate.enter(never));
    GateWaiters waiters(gate);
    waiters.add(1);
    waiters.add(2);
    gate.wake();
    gate.wake();
    EXPECT_EQ(gate.waiting(), 2);
    EXPECT_EQ(gate.inside(), 1);

    gate.leave();
    ASSERT_TRUE(ruvedtest::reached([&] { return waiters.entered().size() == 1; }));
    gate.wake();
    EXPECT_EQ(gate.inside(), 1);
    EXPECT_EQ(gate.waiting(), 1);
    EXPECT_EQ(waiters.entered(), std::vector<int>{1});
    gate.leave();
    ASSERT_TRUE(ruvedtest::reached([&] { return waiters.entered().size() == 2; }));
    EXPECT_EQ(waiters.entered(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(waiters.gave_up().empty());
    gate.leave();
    EXPECT_EQ(gate.inside(), 0);
}

TEST(TransferGate, ALowerCapacityLetsNoneInUntilEnoughHaveLeftAndAHigherOneLetsTheNextIn)
{
    transfer_gate gate(2);
    ASSERT_TRUE(gate.enter(never));
    ASSERT_TRUE(gate.enter(never));
    gate.set_capacity(1);
    GateWaiters waiters(gate);
    waiters.add(1);
    waiters.add(2);
    gate.leave();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(waiters.entered().empty()) << "one still inside fills a capacity of one";
    gate.leave();
    ASSERT_TRUE(ruvedtest::reached([&] { return waiters.entered().size() == 1; }));
    gate.set_capacity(2);
    ASSERT_TRUE(ruvedtest::reached([&] { return waiters.entered().size() == 2; }));
    gate.leave();
    gate.leave();
}

} // namespace

} // namespace RUVED_UNITY_ID
