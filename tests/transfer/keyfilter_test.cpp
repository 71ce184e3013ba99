// The key bytes and the key prefilter of the window search: no start whose
// key is in the table is ever passed over, whatever the table holds.

#include "tests/support/case_name.h"
#include "tests/transfer/delta_support.h"
#include "transfer/keyfilter.h"

#include <gtest/gtest.h>
#include <set>

namespace RUVED_UNITY_ID {

using namespace deltatest;

namespace {

const unsigned char* bytes_of(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::vector<unsigned char> key_bytes_of(const std::string& data, std::size_t starts)
{
    std::vector<unsigned char> out(starts + 3);
    window_key_bytes(bytes_of(data), starts + 3, out.data());
    return out;
}

std::uint32_t big_endian(const unsigned char* b)
{
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

TEST(WindowKeyBytes, GiveEveryStartsXorKey)
{
    // Lengths below, at and past the width of one wide step.
    for (const std::size_t starts : {std::size_t{1}, std::size_t{13}, std::size_t{16}, std::size_t{37}}) {
        const std::string data = random_bytes(starts + 40, starts);
        const std::vector<unsigned char> keys = key_bytes_of(data, starts);
        for (std::size_t i = 0; i < starts; ++i)
            ASSERT_EQ(window_xor_key(bytes_of(data) + i), big_endian(keys.data() + i))
                << "start " << i << " of " << starts;
    }
}

struct filter_case
{
    const char* name;
    std::size_t starts;
    // Starts whose keys the table is given.
    std::vector<std::size_t> keyed;
    // Keys that share the table bit of the first keyed start's key.
    int neighbours;
};

void PrintTo(const filter_case& c, std::ostream* os)
{
    *os << c.name;
}

const filter_case filter_cases[] = {
    {"EmptyTableHoldsNothing", 5000, {}, 0},  {"KeyAtTheFirstStart", 5000, {0}, 0},
    {"KeyAtTheLastStart", 5003, {5002}, 0},   {"KeysInOneGroupOfEight", 64, {8, 9, 15}, 0},
    {"FewerStartsThanAGroup", 5, {4}, 0},     {"RepeatedKeys", 4096, {100, 100, 2000}, 0},
    {"KeysSharingATableBit", 4096, {777}, 3}, {"ManyKeys", 70000, {1, 7, 65535, 65536, 69999}, 0},
};

class KeyPrefilter : public ::testing::TestWithParam<filter_case>
{
};

TEST_P(KeyPrefilter, ListsEveryStartWhoseKeyIsInTheTable)
{
    const filter_case& c = GetParam();
    const std::string data = random_bytes(c.starts + 40, 99);
    const std::vector<unsigned char> keys = key_bytes_of(data, c.starts);
    signaturetable table;
    std::set<std::uint32_t> in_table;
    for (const std::size_t at : c.keyed) {
        const std::uint32_t key = big_endian(keys.data() + at);
        table.add(key, filepart("d", static_cast<std::uint32_t>(at)));
        in_table.insert(key);
    }
    for (int k = 1; k <= c.neighbours; ++k) {
        // Same 14 word bits and 5 bit-select bits, other middle bits.
        const std::uint32_t key =
            big_endian(keys.data() + c.keyed.front()) ^ (static_cast<std::uint32_t>(k) << 16);
        table.add(key, filepart("n", 0));
        in_table.insert(key);
    }
    const key_prefilter filter(table);

    std::vector<std::uint32_t> out(c.starts);
    const std::size_t n = filter.candidates(keys.data(), c.starts, out.data());
    out.resize(n);

    std::vector<std::uint32_t> expected;
    for (std::size_t i = 0; i < c.starts; ++i)
        if (filter.may_hold(keys.data() + i))
            expected.push_back(static_cast<std::uint32_t>(i));
    EXPECT_EQ(expected, out) << "the listed starts are those the filter lets through, in order";
    for (std::size_t i = 0; i < c.starts; ++i) {
        if (in_table.count(big_endian(keys.data() + i)) != 0) {
            EXPECT_TRUE(std::binary_search(out.begin(), out.end(), static_cast<std::uint32_t>(i)))
                << "start " << i << " holds a key of the table";
        }
    }
    for (const std::size_t at : c.keyed)
        EXPECT_TRUE(std::binary_search(out.begin(), out.end(), static_cast<std::uint32_t>(at)));
    if (c.keyed.empty()) {
        EXPECT_EQ(0u, n);
    }
    // A handful of keys lets few random starts through.
    EXPECT_LT(n, c.keyed.size() * 4 + 8 + c.starts / 100);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyPrefilter, ::testing::ValuesIn(filter_cases), ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
