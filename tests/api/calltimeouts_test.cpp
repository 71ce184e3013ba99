// The platform client's waits: the defaults, and the same cut to a shorter
// wait, each growing to at most twice it.
#include "api/calltimeouts.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

TEST(CallTimeouts, TheDefaultsAreTheListingsAndRequestsOwnWaits)
{
    calltimeouts::reset();
    EXPECT_FALSE(calltimeouts::installed());
    const calltimeouts::values waits = calltimeouts::current();
    EXPECT_EQ(waits.listing_first, 300u);
    EXPECT_EQ(waits.listing_step, 120u);
    EXPECT_EQ(waits.listing_most, 600u);
    EXPECT_EQ(waits.request_first, 30u);
    EXPECT_EQ(waits.request_step, 10u);
    EXPECT_EQ(waits.request_most, 120u);
    EXPECT_EQ(waits.transfer, 300u);
    EXPECT_EQ(waits.idle_deadline, 300u);
}

TEST(CallTimeouts, ACutWaitBoundsEveryWaitAndItsGrowth)
{
    const calltimeouts::values five = calltimeouts::capped(5);
    EXPECT_EQ(five.listing_first, 5u);
    EXPECT_EQ(five.listing_step, 5u);
    EXPECT_EQ(five.listing_most, 10u);
    EXPECT_EQ(five.request_first, 5u);
    EXPECT_EQ(five.request_step, 5u);
    EXPECT_EQ(five.request_most, 10u);
    EXPECT_EQ(five.transfer, 5u);
    EXPECT_EQ(five.idle_deadline, 5u);
    // A cut longer than a default leaves that default alone.
    const calltimeouts::values long_cut = calltimeouts::capped(100);
    EXPECT_EQ(long_cut.request_first, 30u);
    EXPECT_EQ(long_cut.listing_first, 100u);
    EXPECT_EQ(long_cut.listing_most, 200u);
    EXPECT_EQ(calltimeouts::capped(0).listing_first, 1u) << "never no wait at all";
}

TEST(CallTimeouts, InstalledValuesAreTheOnesReadUntilReset)
{
    calltimeouts::install(calltimeouts::capped(7));
    EXPECT_TRUE(calltimeouts::installed());
    EXPECT_EQ(calltimeouts::current().listing_first, 7u);
    calltimeouts::reset();
    EXPECT_EQ(calltimeouts::current().listing_first, 300u);
}

} // namespace

} // namespace RUVED_UNITY_ID
