// Work handed to the coordinator's thread from many threads at once: every
// piece runs there, once, and a hand-over after a quiet spell still runs.
#include "tests/engine/engine_fixture.h"

#include <QThread>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

using namespace enginetest;

class CoordinatorHandoff : public EngineTest
{
};

TEST_F(CoordinatorHandoff, WorkFromManyThreadsAllRunsOnTheCoordinatorThread)
{
    EventManager& m = make_manager();
    QThread* coordinator = nullptr;
    m.runOnCoordinator([&] { coordinator = QThread::currentThread(); });
    ASSERT_NE(nullptr, coordinator);

    constexpr int threads = 8;
    constexpr int rounds = 300;
    int ran = 0; // only touched on the coordinator's thread
    int elsewhere = 0;
    auto all = std::async(std::launch::async, [&] {
        std::vector<std::thread> callers;
        for (int t = 0; t < threads; ++t)
            callers.emplace_back([&] {
                for (int i = 0; i < rounds; ++i)
                    m.runOnCoordinator([&] {
                        ++ran;
                        if (QThread::currentThread() != coordinator)
                            ++elsewhere;
                    });
            });
        for (std::thread& caller : callers)
            caller.join();
    });
    ASSERT_EQ(std::future_status::ready, all.wait_for(std::chrono::seconds(60)))
        << "a hand-over was left waiting";
    all.get();
    m.runOnCoordinator([] {});
    EXPECT_EQ(threads * rounds, ran);
    EXPECT_EQ(0, elsewhere);

    // After the queue ran dry, a lone hand-over is taken again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto lone = std::async(std::launch::async, [&] { m.runOnCoordinator([&] { ++ran; }); });
    ASSERT_EQ(std::future_status::ready, lone.wait_for(std::chrono::seconds(10)));
    m.runOnCoordinator([] {});
    EXPECT_EQ(threads * rounds + 1, ran);
}

} // namespace RUVED_UNITY_ID
