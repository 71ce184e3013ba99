// The platform client's waits: the defaults, and the same cut to a shorter
// wait, each growing to at most twice it.
#include "api/calltimeouts.h"

#include <gtest/gtest.h>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

// listing first, step, most; request first, step, most; transfer; idle deadline.
std::vector<unsigned int> figures(const calltimeouts::values& waits)
{
    return {waits.listing_first, waits.listing_step, waits.listing_most, waits.request_first,
            waits.request_step,  waits.request_most, waits.transfer,     waits.idle_deadline};
}

TEST(CallTimeouts, TheDefaultsAreTheListingsAndRequestsOwnWaits)
{
    calltimeouts::values_slot().install(nullptr);
    EXPECT_FALSE(calltimeouts::values_slot().installed());
    EXPECT_EQ(figures(calltimeouts::current()),
              (std::vector<unsigned int>{300, 120, 600, 30, 10, 120, 300, 300}));
}

TEST(CallTimeouts, ACutWaitBoundsEveryWaitAndItsGrowth)
{
    EXPECT_EQ(figures(calltimeouts::capped(5)), (std::vector<unsigned int>{5, 5, 10, 5, 5, 10, 5, 5}));
    // A cut longer than a default leaves that default alone.
    EXPECT_EQ(figures(calltimeouts::capped(100)),
              (std::vector<unsigned int>{100, 100, 200, 30, 10, 120, 100, 100}));
    EXPECT_EQ(calltimeouts::capped(0).listing_first, 1u) << "never no wait at all";
}

TEST(CallTimeouts, InstalledValuesAreTheOnesReadUntilReset)
{
    calltimeouts::values_slot().install(
        std::make_shared<const calltimeouts::values>(calltimeouts::capped(7)));
    EXPECT_TRUE(calltimeouts::values_slot().installed());
    EXPECT_EQ(calltimeouts::current().listing_first, 7u);
    calltimeouts::values_slot().install(nullptr);
    EXPECT_EQ(calltimeouts::current().listing_first, 300u);
}

} // namespace

} // namespace RUVED_UNITY_ID
