/*
 * Checks the conversions between text and numbers, bytes, sizes, durations, paths and dates,
 * mostly by comparing exact output. Several tests walk a table of inputs chosen on both sides of a
 * unit boundary, and print the failing input. The size and estimate texts depend on the loaded
 * language, so that test sets the locale and loads the languages first. The others need no setup.
 */
#include "MiscClasses/conversions.h"
#include "MiscClasses/internationalizationmanager.h"
#include "tests/support/temp_env.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace RUVED_UNITY_ID {

TEST(Conversions, NumbersFromText)
{
    // Parsing skips leading blanks and stops at the first character that is no digit, so " 12abc"
    // gives 12. Text without a leading number throws instead of giving 0, as the loop below shows.
    EXPECT_EQ(12u, conversions::string_to_uint(" 12abc"));
    // The product, 12000000000, does not fit in 32 bits, so a narrower parse would fail here.
    EXPECT_EQ(3000000000ull * 4, conversions::string_to_uintmax("12000000000"));
    EXPECT_DOUBLE_EQ(2.5, conversions::string_to_double("2.5x"));
    for (const char* bad : {"", "abc", "   "}) {
        EXPECT_THROW(conversions::string_to_uint(bad), std::exception) << bad;
        EXPECT_THROW(conversions::string_to_uintmax(bad), std::exception) << bad;
        EXPECT_THROW(conversions::string_to_double(bad), std::exception) << bad;
    }
}

TEST(Conversions, ValuesToText)
{
    EXPECT_EQ("18446744073709551615", conversions::uint_to_string(18446744073709551615ull));
    EXPECT_EQ("-42", conversions::int_to_string(-42));
    EXPECT_EQ("3.14", conversions::double_to_string(3.14159, 2));
    EXPECT_EQ("3", conversions::double_to_string(2.5001, 0));
    // Rounding may carry into the whole part: 0.96 to one decimal becomes 1.0.
    EXPECT_EQ("1.0", conversions::double_to_string(0.96, 1));
    EXPECT_EQ("true", conversions::bool_to_string(true));
    EXPECT_EQ("false", conversions::bool_to_string(false));
    EXPECT_EQ("2.1.25", conversions::version_to_string(version_tuple(2, 1, 25)));
}

TEST(Conversions, Hexadecimal)
{
    // The explicit length keeps the leading zero byte; built from the bare literal, the string
    // would end before it and be empty.
    EXPECT_EQ("007fff", conversions::bytes_string_to_hex_string(std::string("\x00\x7f\xff", 3)));
    const unsigned char bytes[] = {0xde, 0xad, 0x01};
    EXPECT_EQ("dead01", conversions::array_to_hex_string(bytes, 3));

    unsigned char out[2] = {0xff, 0xff};
    // With an odd number of digits the first one stands alone as the low half of its byte: "abc"
    // gives 0a, bc. The 0xff filling shows that both bytes are written.
    conversions::hex_string_to_array("abc", out);
    EXPECT_EQ(0x0a, out[0]);
    EXPECT_EQ(0xbc, out[1]);
    conversions::hex_string_to_array("A0zz", out);
    EXPECT_EQ(0xa0, out[0]);
    EXPECT_EQ(0x00, out[1]); // characters outside the digits count as 0

    // Without an output buffer the function returns a new array that the caller must free with
    // delete[], hence the array form of unique_ptr.
    std::unique_ptr<unsigned char[]> owned(conversions::hex_string_to_array("0102ff"));
    EXPECT_EQ(0x01, owned[0]);
    EXPECT_EQ(0xff, owned[2]);
}

TEST(Conversions, BigEndianArrays)
{
    unsigned char out[8] = {};
    // 16909060 is 0x01020304, so each byte shows its own position, most significant first.
    conversions::uint32_to_array(16909060u, out);
    EXPECT_EQ(1, out[0]);
    EXPECT_EQ(2, out[1]);
    EXPECT_EQ(3, out[2]);
    EXPECT_EQ(4, out[3]);
    EXPECT_EQ(16909060u, conversions::array_to_uint32(out));
    conversions::uint16_to_array(0xabcd, out);
    EXPECT_EQ(0xab, out[0]);
    EXPECT_EQ(0xabcd, conversions::array_to_uint16(out));
    conversions::uint64_to_array(0x0102030405060708ull, out);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(i + 1, out[i]);
    std::unique_ptr<unsigned char[]> owned(conversions::uint32_to_array(0xffeeddccu));
    EXPECT_EQ(0xffeeddccu, conversions::array_to_uint32(owned.get()));
}

TEST(Conversions, SpeedTexts)
{
    // The unit is chosen before rounding: 1023.9 is below 1024 and stays in o/sec, yet prints as
    // 1024. Ko/s has no decimals, so 1536 / 1024 = 1.5 prints as 2, while Mo and Go keep one.
    const std::pair<double, const char*> cases[] = {{0, "0 o/sec"},
                                                    {1023.9, "1024 o/sec"},
                                                    {1024, "1 Ko/s"},
                                                    {1536, "2 Ko/s"},
                                                    {1048576, "1.0 Mo/sec"},
                                                    {1048576 * 2.25, "2.2 Mo/sec"},
                                                    {1073741824.0, "1.0 Go/sec"},
                                                    {1073741824.0 * 3.5, "3.5 Go/sec"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.second, conversions::connection_speed_double_to_string(c.first)) << c.first;
}

TEST(Conversions, SizeAndEstimateTexts)
{
    // The expected texts are English, so the locale is set before the languages are loaded.
    ruvedtest::ScopedEnv all("LC_ALL", std::string("en_US"));
    internationalizationmanager::get_instance()->load_static_langs();
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 bytes"},      {1023, "1023 bytes"},      {1024, "1 KB"},           {1048575, "1024 KB"},
        {1048576, "1.0 MB"}, {1073741824ull, "1.0 GB"}, {5368709120ull, "5.0 GB"}};
    for (const auto& c : sizes)
        EXPECT_EQ(c.second, conversions::data_size_uintmax_to_string(c.first)) << c.first;

    // Minutes and hours are cut, not rounded: 119 s is 1 min and 7300 s is 2 h. Estimates too
    // large for a 64-bit count stop at its maximum, 18446744073709551615 hours, and negative ones
    // count as no time left.
    const std::pair<double, const char*> estimates[] = {
        {0, "A few seconds left"},
        {59.9, "A few seconds left"},
        {60, "About 1 min left"},
        {119, "About 1 min left"},
        {3599, "About 59 min left"},
        {3600, "About 1 h left"},
        {7300, "About 2 h left"},
        {7.2e18, "About 2000000000000000 h left"},
        // A stalled transfer (infinite or huge estimate) must not hang the caller.
        {1e300, "About 18446744073709551615 h left"},
        {std::numeric_limits<double>::infinity(), "About 18446744073709551615 h left"},
        {-5, "A few seconds left"}};
    for (const auto& c : estimates)
        EXPECT_EQ(c.second, conversions::time_double_to_estimate_string(c.first)) << c.first;
}

TEST(Conversions, DurationTexts)
{
    // Zero parts are dropped, except minutes between hours and seconds: 3600 gives 1h, but 3605
    // gives 1h0min5. Here the seconds are what is capped at the 64-bit maximum: 5124095576030431 *
    // 3600 + 15 = 18446744073709551615. NaN and negative values give 0s.
    const std::pair<double, const char*> cases[] = {
        {0, "0s"},
        {45, "45s"},
        {45.9, "45s"},
        {60, "1min"},
        {90, "1min30"},
        {3600, "1h"},
        {3660, "1h1"},
        {3605, "1h0min5"},
        {3665, "1h1min5"},
        {90061, "25h1min1"},
        {-3, "0s"},
        {std::nan(""), "0s"},
        {std::numeric_limits<double>::infinity(), "5124095576030431h0min15"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.second, conversions::time_double_to_string(c.first)) << c.first;
}

TEST(Conversions, NormalisationFormC)
{
    const std::string decomposed = "e\xCC\x81t\xC3\xA9"; // e + combining acute, then precomposed é
    const std::string composed = "\xC3\xA9t\xC3\xA9";
    EXPECT_EQ(composed, conversions::utf8_to_utf8formc(decomposed));
    EXPECT_EQ(composed, conversions::utf8_to_utf8formc(composed));
    EXPECT_EQ(composed, conversions::utf8_to_platform_encoding(decomposed));
    EXPECT_EQ("/a/" + composed, conversions::path_to_utf8(conversions::utf8_to_path("/a/" + decomposed)));
    // Turning text into a path keeps its bytes as given; composing happens on the way back to
    // text. Composing here could miss a file on a volume that compares names byte by byte.
    EXPECT_EQ("/a/" + decomposed, conversions::utf8_to_path("/a/" + decomposed).string());
    EXPECT_EQ("/x/" + composed,
              conversions::generic_path_to_utf8(boost::filesystem::path("/x/" + decomposed)));
    EXPECT_EQ("/x/y", conversions::preferred_path_to_utf8(boost::filesystem::path("/x/y")));
}

TEST(Conversions, UrlEncodeCaseAndDates)
{
    EXPECT_EQ("a-._~Z9%20%2F%3F%26%3D%C3%A9", conversions::url_encode("a-._~Z9 /?&=\xC3\xA9"));
    // Case changes touch ASCII letters alone; the bytes of an accented letter pass through
    // unchanged.
    EXPECT_EQ("abc\xC3\x89z", conversions::to_lower("ABC\xC3\x89Z"));
    EXPECT_EQ("ABC\xC3\xA9Z", conversions::to_upper("abc\xC3\xA9z"));
    const boost::posix_time::ptime t(boost::gregorian::date(2024, 3, 5),
                                     boost::posix_time::time_duration(14, 7, 9));
    EXPECT_EQ("05.03.2024 14.07.09", conversions::date_to_string(t, "%d.%m.%Y %H.%M.%S"));
}

} // namespace RUVED_UNITY_ID
