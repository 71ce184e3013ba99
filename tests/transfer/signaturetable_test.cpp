// The signature table's key filter: it never hides a key with an entry left
// to find, whatever the number of keys, and a small file's table keeps a
// small filter (one table is made for every block download).

#include "tests/support/case_name.h"
#include "transfer/signaturetable.h"

#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

struct table_case
{
    const char* name;
    std::size_t keys;
    // Keys one filter size apart, sharing a slot of the first filter.
    bool sharing_slots;
};

const table_case table_cases[] = {
    {"OneKey", 1, false},
    {"JustUnderTheFirstGrowth", 127, false},
    {"JustOverTheFirstGrowth", 129, false},
    {"ManyKeys", 5000, false},
    {"KeysSharingSlots", 300, true},
    {"MoreKeysThanTheLargestFilterHolds", 40000, false},
};

std::vector<std::uint32_t> keys_for(const table_case& c)
{
    std::mt19937 random(7);
    std::vector<std::uint32_t> keys;
    std::set<std::uint32_t> taken;
    while (keys.size() < c.keys) {
        const std::uint32_t key =
            c.sharing_slots ? 0x5a5u + static_cast<std::uint32_t>(keys.size()) * 4096u : random();
        if (key != 0 && taken.insert(key).second)
            keys.push_back(key);
    }
    return keys;
}

class SignatureTableFilter : public ::testing::TestWithParam<table_case>
{
};

TEST_P(SignatureTableFilter, NeverHidesAKeyLeftToFind)
{
    const std::vector<std::uint32_t> keys = keys_for(GetParam());
    signaturetable table;
    for (std::size_t i = 0; i < keys.size(); ++i)
        table.add(keys[i], filepart("md5", static_cast<std::uint32_t>(i)));
    ASSERT_EQ(keys.size(), table.size());
    for (const std::uint32_t key : keys)
        EXPECT_TRUE(table.may_have_unfound(key)) << key;

    // Every second key found: the others stay visible, the found ones whose
    // slot holds nothing else left are passed over.
    for (std::size_t i = 0; i < keys.size(); i += 2)
        for (filepart& part : *table.find(keys[i]))
            table.mark_found(keys[i], part, 10 * i);
    for (std::size_t i = 1; i < keys.size(); i += 2)
        EXPECT_TRUE(table.may_have_unfound(keys[i])) << keys[i];
    EXPECT_EQ(keys.size() > 1, table.any_unfound());

    for (std::size_t i = 1; i < keys.size(); i += 2)
        for (filepart& part : *table.find(keys[i]))
            table.mark_found(keys[i], part, 10 * i);
    EXPECT_FALSE(table.any_unfound());
    for (const std::uint32_t key : keys)
        EXPECT_FALSE(table.may_have_unfound(key)) << key;
}

TEST_P(SignatureTableFilter, GrowsWithItsKeysOnly)
{
    const std::vector<std::uint32_t> keys = keys_for(GetParam());
    signaturetable table;
    for (std::size_t i = 0; i < keys.size(); ++i)
        table.add(keys[i], filepart("md5", static_cast<std::uint32_t>(i)));
    // 32 slots a key at most, never under 4096 slots nor over 2^20.
    std::size_t wanted = 4096;
    while (wanted < keys.size() * 32 && wanted < (std::size_t{1} << 20))
        wanted *= 2;
    EXPECT_EQ(wanted, table.filter_slots());
}

INSTANTIATE_TEST_SUITE_P(Cases, SignatureTableFilter, ::testing::ValuesIn(table_cases),
                         ruvedtest::CaseName());

TEST(SignatureTable, SmallFileTableIsSmall)
{
    // A file of a few blocks: the filter is tens of kilobytes, not megabytes.
    signaturetable table;
    for (std::uint32_t i = 1; i <= 16; ++i)
        table.add(i * 2654435761u, filepart("md5", i));
    EXPECT_LE(table.filter_slots() * sizeof(std::uint32_t), std::size_t{16} * 1024);
}

} // namespace

} // namespace RUVED_UNITY_ID
