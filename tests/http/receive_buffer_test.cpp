/*
 * Checks how much memory reserve_for sets aside for an announced body length: at least the length
 * itself, nothing for zero or a negative number, and a bounded amount for a huge one.
 */
#include "http/receive_buffer.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

TEST(ReceiveBuffer, AnnouncedLengthIsReserved)
{
    std::string body;
    receive_buffer::reserve_for(5'000'000, body);
    EXPECT_GE(body.capacity(), 5'000'000u);
    EXPECT_TRUE(body.empty());
}

TEST(ReceiveBuffer, UnannouncedLengthReservesNothing)
{
    std::string body;
    // An empty string may already have some capacity, so this is compared instead of zero.
    const std::size_t initial = body.capacity();
    receive_buffer::reserve_for(-1, body);
    receive_buffer::reserve_for(0, body);
    EXPECT_EQ(body.capacity(), initial);
}

TEST(ReceiveBuffer, HostileLengthIsCapped)
{
    std::string body;
    receive_buffer::reserve_for(1LL << 50, body);
    EXPECT_GE(body.capacity(), receive_buffer::reserve_cap);
    EXPECT_LT(body.capacity(), 2 * receive_buffer::reserve_cap);
}

} // namespace

} // namespace RUVED_UNITY_ID
