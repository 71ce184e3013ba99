/*
 * Checks how the factor's text is read and how a limit is stretched by it. The text cases call the
 * parser directly, because time_factor() keeps its first reading for the whole process.
 */
#include "tests/support/case_name.h"
#include "tests/support/time_factor.h"

#include <gtest/gtest.h>
#include <string>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;

struct FactorCase
{
    std::string name;
    const char* text;
    double factor;
};

class TimeFactorText : public ::testing::TestWithParam<FactorCase>
{
};

TEST_P(TimeFactorText, StretchesLimitsAndNeverShortensThem)
{
    EXPECT_DOUBLE_EQ(time_factor_from(GetParam().text), GetParam().factor);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TimeFactorText,
    ::testing::Values(FactorCase{"Unset", nullptr, 1.0}, FactorCase{"Empty", "", 1.0},
                      FactorCase{"Whole", "10", 10.0}, FactorCase{"Fraction", "2.5", 2.5},
                      FactorCase{"BelowOne", "0.5", 1.0}, FactorCase{"Zero", "0", 1.0},
                      FactorCase{"Negative", "-3", 1.0}, FactorCase{"NotANumber", "abc", 1.0},
                      FactorCase{"TrailingText", "4x", 1.0}, FactorCase{"Infinite", "inf", 1.0}),
    CaseName());

TEST(TimeFactor, ScaledLimitIsTheLimitTimesTheFactorOfThisRun)
{
    const std::chrono::milliseconds limit(1500);
    const double factor = time_factor();
    EXPECT_GE(factor, 1.0);
    // Adding 0.999 before truncating mirrors the rounding up in scaled: a factor of 1.2345 gives
    // 1851.75, then 1852.749, and so 1852.
    EXPECT_EQ(scaled(limit).count(), static_cast<long long>(1500 * factor + 0.999));
}

} // namespace RUVED_UNITY_ID
