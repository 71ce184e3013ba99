#include "model/node_memory.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

TEST(HeapReturnPacer, DueOnceEverySoManyUnits)
{
    heap_return_pacer pacer(3);
    EXPECT_FALSE(pacer.due());
    pacer.note_done();
    pacer.note_done();
    EXPECT_FALSE(pacer.due());
    pacer.note_done();
    EXPECT_TRUE(pacer.due());
    EXPECT_FALSE(pacer.due()) << "one return per stretch";
    for (int i = 0; i < 2; ++i)
        pacer.note_done();
    EXPECT_FALSE(pacer.due()) << "the count starts again after a return";
    pacer.note_done();
    EXPECT_TRUE(pacer.due());
}

TEST(HeapReturnPacer, ABacklogIsCoveredByOneReturn)
{
    heap_return_pacer pacer(2);
    for (int i = 0; i < 7; ++i)
        pacer.note_done();
    EXPECT_TRUE(pacer.due());
    EXPECT_FALSE(pacer.due());
    pacer.set_every(1);
    pacer.note_done();
    EXPECT_TRUE(pacer.due());
}

TEST(HeapReturnPacer, UnitsCountedFromSeveralThreadsAreAllSeen)
{
    heap_return_pacer pacer(4000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&pacer] {
            for (int i = 0; i < 1000; ++i)
                pacer.note_done();
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(pacer.due());
    EXPECT_FALSE(pacer.due());
}

} // namespace

} // namespace RUVED_UNITY_ID
