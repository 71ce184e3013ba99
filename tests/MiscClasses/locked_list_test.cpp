/*
 * Checks that a locked_list keeps appends from several threads and that copy gives an independent
 * snapshot. Changes go through the object lock() returns, a temporary that lives until the end of
 * its statement.
 */
#include "MiscClasses/locked_list.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

TEST(LockedList, WritesFromSeveralThreadsAreAllKept)
{
    locked_list<int> list;
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&list, w] {
            // Writer w adds w * 1000 to w * 1000 + 999, so the four cover 0 to 3999 once each.
            // After sorting, a lost or doubled value shows as copy[i] differing from i.
            for (int i = 0; i < 1000; ++i)
                list.lock()->append(w * 1000 + i);
        });
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(list.size(), 4000);
    EXPECT_FALSE(list.empty());
    QList<int> copy = list.copy();
    std::sort(copy.begin(), copy.end());
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ(copy[i], i);
}

TEST(LockedList, ACopyDoesNotFollowLaterChanges)
{
    locked_list<int> list;
    list.lock()->append(1);
    const QList<int> before = list.copy();
    list.lock()->clear();
    EXPECT_EQ(before.size(), 1);
    EXPECT_TRUE(list.empty());
}

} // namespace RUVED_UNITY_ID
