/*
 * Pins which sender addresses the LAN code accepts and how many requests it takes from each
 * sender. The address checks are plain lookups, one on text and one on 32-bit numbers. The bucket
 * tests hand take their own time points, all derived from one t0, so the refill is checked at
 * exact moments and no test has to sleep.
 */
#include "tests/support/case_name.h"
#include "transfer/lan/lan_sources.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

struct SourceCase
{
    std::string name;
    std::string address;
    bool accepted;
};

class LanSources : public ::testing::TestWithParam<SourceCase>
{
};

TEST_P(LanSources, OnlyOnLinkPrivateSourcesAreTaken)
{
    EXPECT_EQ(GetParam().accepted, lan::is_on_link_private_source(GetParam().address));
}

INSTANTIATE_TEST_SUITE_P(Table, LanSources,
                         ::testing::Values(SourceCase{"Loopback", "127.0.0.1", true},
                                           SourceCase{"OtherLoopback", "127.4.5.6", true},
                                           SourceCase{"Public", "8.8.8.8", false},
                                           SourceCase{"Multicast", "239.255.0.1", false},
                                           SourceCase{"Broadcast", "255.255.255.255", false},
                                           SourceCase{"NotAnAddress", "host.example", false},
                                           SourceCase{"Ipv6", "::1", false}),
                         ruvedtest::CaseName());

TEST(LanSourcesPrivate, PrivateRangesAreKnown)
{
    EXPECT_TRUE(lan::is_private_ipv4(0x0a000001u));  // 10.0.0.1
    EXPECT_TRUE(lan::is_private_ipv4(0xac1f0001u));  // 172.31.0.1
    EXPECT_FALSE(lan::is_private_ipv4(0xac200001u)); // 172.32.0.1
    EXPECT_TRUE(lan::is_private_ipv4(0xc0a80101u));  // 192.168.1.1
    EXPECT_TRUE(lan::is_private_ipv4(0xa9fe0101u));  // 169.254.1.1
    EXPECT_FALSE(lan::is_private_ipv4(0x08080808u));
}

TEST(LanSenderBuckets, AFloodingSenderIsHeldToItsRateOthersAreNot)
{
    lan::sender_buckets buckets(4, 2, 8);
    const auto t0 = std::chrono::steady_clock::now();
    int taken = 0;
    for (int i = 0; i < 100; ++i)
        taken += buckets.take("10.0.0.2", t0) ? 1 : 0;
    EXPECT_EQ(4, taken);
    EXPECT_TRUE(buckets.take("10.0.0.3", t0));
    // At two tokens a second the emptied bucket holds 0.8 after 400 ms, too little, and 1.2 after
    // 600 ms, enough for one.
    EXPECT_FALSE(buckets.take("10.0.0.2", t0 + std::chrono::milliseconds(400)));
    EXPECT_TRUE(buckets.take("10.0.0.2", t0 + std::chrono::milliseconds(600)));
}

TEST(LanSenderBuckets, TheTableOfSendersIsBounded)
{
    lan::sender_buckets buckets(2, 1, 2);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(buckets.take("a", t0));
    EXPECT_TRUE(buckets.take("b", t0));
    EXPECT_FALSE(buckets.take("c", t0)); // both still owe tokens
    // Five seconds at one token a second refill what a and b spent, so a place can be given to c.
    EXPECT_TRUE(buckets.take("c", t0 + std::chrono::seconds(5)));
}

} // namespace

} // namespace RUVED_UNITY_ID
