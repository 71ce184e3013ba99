/*
 * Checks that strictnumber::read gives a number only when the whole text is decimal digits and the
 * value is no larger than the limit passed with it; otherwise it gives an empty optional. A table
 * of named rows feeds one parameterised test, which compares the result with the row's expected
 * value.
 */
#include "app/maintenance/strictnumber.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace RUVED_UNITY_ID {

namespace {

// The limit is inclusive, and an empty value means that the text must be refused.
struct NumberCase
{
    const char* name;
    std::string text;
    std::uint64_t largest;
    std::optional<std::uint64_t> value;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name
// instead of its raw bytes.
[[maybe_unused]] void PrintTo(const NumberCase& c, std::ostream* os)
{
    *os << c.name;
}

class StrictNumberTest : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P(StrictNumberTest, ReadsOnlyWholeDecimalNumbersInRange)
{
    EXPECT_EQ(strictnumber::read(GetParam().text, GetParam().largest), GetParam().value);
}

constexpr std::uint64_t i32 = 2147483647;
constexpr std::uint64_t i64 = 9223372036854775807ULL;
constexpr std::uint64_t u64 = 18446744073709551615ULL;

// Each limit is tried at its value and one above. 18446744073709551616 is 2^64, which unsigned
// arithmetic would wrap to 0, a value within range, so the overflow has to be noticed while
// reading. The row with limit 0 shows that zero is a real limit and does not mean unlimited.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrictNumberTest,
    ::testing::Values(
        NumberCase{"Zero", "0", i32, 0}, NumberCase{"LeadingZeros", "0042", i32, 42},
        NumberCase{"LargestInt", "2147483647", i32, i32},
        NumberCase{"BeyondInt", "2147483648", i32, std::nullopt},
        NumberCase{"LargestLongLong", "9223372036854775807", i64, i64},
        NumberCase{"BeyondLongLong", "9223372036854775808", i64, std::nullopt},
        NumberCase{"LargestUnsigned", "18446744073709551615", u64, u64},
        NumberCase{"WrapsPastUnsigned", "18446744073709551616", u64, std::nullopt},
        NumberCase{"FarPastUnsigned", "99999999999999999999999", u64, std::nullopt},
        NumberCase{"LargestZero", "5", 0, std::nullopt}, NumberCase{"Empty", "", i32, std::nullopt},
        NumberCase{"Minus", "-1", i32, std::nullopt}, NumberCase{"Plus", "+1", i32, std::nullopt},
        NumberCase{"LeadingSpace", " 1", i32, std::nullopt},
        NumberCase{"TrailingSpace", "1 ", i32, std::nullopt},
        NumberCase{"TrailingLetter", "12a", i32, std::nullopt},
        NumberCase{"Hexadecimal", "0x10", i32, std::nullopt},
        NumberCase{"Exponent", "1e3", i32, std::nullopt}, NumberCase{"Letters", "abc", i32, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace RUVED_UNITY_ID
