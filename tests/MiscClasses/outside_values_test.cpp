/*
 * Checks how dates and unsigned numbers are read from text when the values lie outside what the
 * program can hold. Unreadable dates do not throw: they become boost's not_a_date_time, which must
 * still turn into text. Unreadable numbers do throw. Plain tests beside the tables pin the nearest
 * input that is still accepted.
 */
#include "MiscClasses/conversions.h"
#include "MiscClasses/dualdate.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

struct DateCase
{
    // Becomes part of the test's name, where gtest takes only letters, digits and underscores, so
    // the date text itself could not serve.
    const char* name;
    const char* text;
};

class ImpossibleDate : public ::testing::TestWithParam<DateCase>
{
};

} // namespace

TEST_P(ImpossibleDate, IsRefusedAsUnreadable)
{
    // Nothing may be carried over into the next unit: 10:60 is not read as 11:00, nor February 30
    // as March 1. At the end of 9999 a carry would also leave the range of boost's dates, as would
    // 300000000 hours, some 34000 years.
    dualdate date{std::string(GetParam().text)};
    EXPECT_TRUE(date.get_ptime().is_not_a_date_time()) << GetParam().text;
    // Whatever was read turns back into text without throwing.
    dualdate copy(date.get_ptime());
    EXPECT_NO_THROW(copy.get_string());
}

INSTANTIATE_TEST_SUITE_P(Dates, ImpossibleDate,
                         ::testing::Values(DateCase{"Hour24AtTheEnd", "9999-12-31 24:00:00"},
                                           DateCase{"Second60AtTheEnd", "9999-12-31 23:59:60"},
                                           DateCase{"HugeHour", "2024-01-01 300000000:00:00"},
                                           DateCase{"Minute60", "2024-01-01 10:60:00"},
                                           DateCase{"February30", "2024-02-30 10:00:00"},
                                           DateCase{"TrailingText", "2024-01-01 10:00:00 and more"}),
                         [](const ::testing::TestParamInfo<DateCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PossibleDate, LastMomentAndFractionsAreRead)
{
    dualdate last{std::string("9999-12-31T23:59:59+00:00")};
    EXPECT_EQ(last.get_ptime(), boost::posix_time::time_from_string("9999-12-31 23:59:59"));
    // The digits after the point are a decimal fraction, so .25 is 250000 microseconds and not 25.
    dualdate fraction{std::string("2024-03-05 14:07:09.25")};
    EXPECT_EQ(fraction.get_ptime(), boost::posix_time::time_from_string("2024-03-05 14:07:09.250000"));
}

namespace {

struct NumberCase
{
    const char* name;
    std::string text;
};

class NotAnUnsignedNumber : public ::testing::TestWithParam<NumberCase>
{
};

} // namespace

TEST_P(NotAnUnsignedNumber, IsRefused)
{
    // The standard unsigned conversions accept a minus sign and wrap around, so in 32 bits "-1"
    // would come out as 4294967295 and "-4294967295" as 1. Even a zero with a minus is refused,
    // also behind a blank.
    EXPECT_ANY_THROW(conversions::string_to_uint(GetParam().text));
    EXPECT_ANY_THROW(conversions::string_to_uintmax(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Numbers, NotAnUnsignedNumber,
                         ::testing::Values(NumberCase{"MinusOne", "-1"}, NumberCase{"MinusZero", " -0"},
                                           NumberCase{"MinusLarge", "-4294967295"}, NumberCase{"Empty", ""}),
                         [](const ::testing::TestParamInfo<NumberCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(UnsignedNumber, BlanksAroundAreAllowed)
{
    EXPECT_EQ(conversions::string_to_uint(" 443\n"), 443u);
    EXPECT_EQ(conversions::string_to_uint("+7"), 7u);
    // This is 2^64 - 1, the largest value 64 bits can hold.
    EXPECT_EQ(conversions::string_to_uintmax("18446744073709551615"), 18446744073709551615ull);
}

} // namespace RUVED_UNITY_ID
