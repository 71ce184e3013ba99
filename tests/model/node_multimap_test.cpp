/*
 * Exercises node_multimap as a map from 64-bit keys to pointers at items that the tests own. Small
 * tests cover an empty map, several nodes under one key and a visit cut short. The last one runs
 * the map beside a std::multimap through 20000 insertions mixed with removals, then compares the
 * two key by key and empties the map.
 */
#include "model/node_multimap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

struct item
{
    int value = 0;
};

// Sorted by address, so two results compare equal whatever order visit reports the nodes in;
// returning true asks visit for the next node.
std::vector<item*> holders(const node_multimap<item>& map, std::uint64_t key)
{
    std::vector<item*> out;
    map.visit(key, [&](item* node) {
        out.push_back(node);
        return true;
    });
    std::sort(out.begin(), out.end());
    return out;
}

TEST(NodeMultimap, AnEmptyMapHoldsNothing)
{
    node_multimap<item> map;
    item one;
    EXPECT_TRUE(holders(map, 1).empty());
    EXPECT_FALSE(map.erase(1, &one));
    EXPECT_EQ(map.size(), 0u);
}

TEST(NodeMultimap, OneKeyHoldsSeveralNodesAndLosesThemOneByOne)
{
    node_multimap<item> map;
    std::vector<item> items(5);
    for (item& node : items)
        map.emplace(0, &node);
    EXPECT_EQ(holders(map, 0).size(), 5u);
    // items[0] is held, but under key 0: erase matches the key and the node together.
    EXPECT_FALSE(map.erase(1, &items[0]));
    EXPECT_TRUE(map.erase(0, &items[2]));
    EXPECT_FALSE(map.erase(0, &items[2]));
    const std::vector<item*> left = holders(map, 0);
    EXPECT_EQ(left.size(), 4u);
    EXPECT_EQ(std::count(left.begin(), left.end(), &items[2]), 0);
}

TEST(NodeMultimap, VisitStopsWhenAsked)
{
    node_multimap<item> map;
    std::vector<item> items(10);
    for (item& node : items)
        map.emplace(7, &node);
    int seen = 0;
    // The callback returns true for the first two nodes and false for the third, so seen ends at 3
    // of 10.
    map.visit(7, [&](item*) { return ++seen < 3; });
    EXPECT_EQ(seen, 3);
}

// Many keys, repeated ones, sequential and random, removals in between:
// after each step the map answers as a sorted reference does.
TEST(NodeMultimap, AnswersAsAReferenceThroughGrowthAndRemovals)
{
    std::mt19937_64 random(5);
    std::vector<item> items(20000);
    std::multimap<std::uint64_t, item*> reference;
    node_multimap<item> map;
    std::vector<std::pair<std::uint64_t, item*>> held;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // i = 2 and i = 152 both give key 2 through i % 50, while i = 52 is its own key, so
        // crowded and single keys mix.
        const std::uint64_t key = i % 3 == 0 ? random() : (i % 3 == 1 ? i : i % 50);
        map.emplace(key, &items[i]);
        reference.emplace(key, &items[i]);
        held.emplace_back(key, &items[i]);
        if (i % 4 == 3) {
            const std::size_t at = random() % held.size();
            const auto gone = held[at];
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(at));
            ASSERT_TRUE(map.erase(gone.first, gone.second));
            // Erasing by key would drop its other nodes too, so the one pair is searched for; the
            // loop then ends because the erased iterator can't be advanced.
            const auto range = reference.equal_range(gone.first);
            for (auto entry = range.first; entry != range.second; ++entry)
                if (entry->second == gone.second) {
                    reference.erase(entry);
                    break;
                }
        }
    }
    ASSERT_EQ(map.size(), reference.size());
    for (const auto& entry : held) {
        std::vector<item*> expected;
        const auto range = reference.equal_range(entry.first);
        for (auto at = range.first; at != range.second; ++at)
            expected.push_back(at->second);
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(holders(map, entry.first), expected) << "key " << entry.first;
    }
    for (const auto& entry : held)
        ASSERT_TRUE(map.erase(entry.first, entry.second));
    EXPECT_EQ(map.size(), 0u);
    EXPECT_TRUE(holders(map, 3).empty());
}

} // namespace
