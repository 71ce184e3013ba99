#include "tests/engine/engine_fixture.h"

#include <set>
#include <thread>

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

// Two threads take in the same platform events at the same moment (the
// listener and a task start, say): every id is queued once.
TEST_F(EngineTest, TwoThreadsTakingInTheSameIdsQueueEachOnce)
{
    EventManager& m = in_phase(EventManager::Sync);
    constexpr int COUNT = 400;
    QList<RemoteEventEntity> batch;
    for (int i = 0; i < COUNT; ++i)
        batch.append(event(10000 + i, E::AddFile, 1 + i, 500));

    std::atomic<int> ready{0};
    const auto batchIntake = [&] {
        QList<RemoteEventEntity> mine = batch;
        ++ready;
        while (ready.load() < 3) {
        }
        m.addRemoteEventList(mine, true);
    };
    const auto singleIntake = [&] {
        ++ready;
        while (ready.load() < 3) {
        }
        for (int i = COUNT - 1; i >= 0; --i)
            m.addRemoteEvent(batch.at(i), true);
    };
    std::thread first(batchIntake);
    std::thread second(batchIntake);
    std::thread third(singleIntake);
    first.join();
    second.join();
    third.join();

    const std::vector<long long> ids = queued_ids();
    EXPECT_EQ(ids.size(), std::size_t(COUNT));
    EXPECT_EQ(std::set<long long>(ids.begin(), ids.end()).size(), std::size_t(COUNT));
    // One row per event and task.
    EXPECT_EQ(config->count("eventnumber"), COUNT);
}

} // namespace

} // namespace RUVED_UNITY_ID
