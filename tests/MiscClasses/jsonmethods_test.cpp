/*
 * Checks the validation of JSON objects against a list of member names and type codes, and the
 * reading of an object into name and value pairs. The names and types are parallel arrays with a
 * count, so entry i of one belongs to entry i of the other. Malformed input is reported as false
 * or as an empty result rather than by an exception.
 */
#include "MiscClasses/jsonmethods.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

// Codes go in as plain int so that the table can also try values such as 42 and -1; another case
// passes jsontype values instead.
bool check(const std::string& json, int type)
{
    const char* names[] = {"v"};
    const int types[] = {type};
    return jsonmethods::verify_json_data(json, names, types, 1);
}

} // namespace

TEST(JsonMethods, TypeCodes)
{
    struct Case
    {
        const char* value;
        int type;
        bool accepted;
    };
    // The number rows sit at the range limits. 3000000000 exceeds 2147483647, so code 3 refuses it
    // while code 5 takes it; 4294967296 is one past the 32-bit unsigned maximum, so code 5 refuses
    // it. 1e2 is refused by code 3 although its value is whole, because RapidJSON parses an
    // exponent as a double. Codes 42 and -1 accept whatever the member holds.
    const Case cases[] = {{"\"s\"", 0, true}, {"null", 0, false},
                          {"\"s\"", 1, true}, {"null", 1, true},
                          {"1", 1, false},    {"true", 2, true},
                          {"1", 2, false},    {"5", 3, true},
                          {"-5", 3, true},    {"3000000000", 3, false},
                          {"1.5", 3, false},  {"1e2", 3, false},
                          {"null", 3, false}, {"null", 4, true},
                          {"7", 4, true},     {"3000000000", 5, true},
                          {"-1", 5, false},   {"4294967296", 5, false},
                          {"null", 6, true},  {"3000000000", 7, true},
                          {"-1", 7, false},   {"18446744073709551615", 7, true},
                          {"null", 8, true},  {"\"x\"", 8, false},
                          {"[1]", 9, true},   {"{}", 9, false},
                          {"{}", 10, true},   {"[]", 10, false},
                          {"[]", 42, true},   {"null", -1, true}};
    for (const Case& c : cases)
        EXPECT_EQ(c.accepted, check(std::string("{\"v\":") + c.value + "}", c.type))
            << c.value << " as " << c.type;
}

TEST(JsonMethods, MissingMembersAndMalformedInput)
{
    const char* names[] = {"id", "name"};
    const jsontype::jsontype types[] = {jsontype::Uint64, jsontype::String};
    EXPECT_TRUE(jsonmethods::verify_json_data("{\"id\":1,\"name\":\"a\",\"x\":0}", names, types, 2));
    EXPECT_FALSE(jsonmethods::verify_json_data("{\"id\":1}", names, types, 2));
    // The count decides how many entries are looked at: with 1 the absent name is never asked for,
    // and with 0 even an empty object passes.
    EXPECT_TRUE(jsonmethods::verify_json_data("{\"id\":1}", names, types, 1));
    // Any type code still needs the member.
    const int any[] = {42};
    const char* missing[] = {"absent"};
    EXPECT_FALSE(jsonmethods::verify_json_data("{\"id\":1}", missing, any, 1));
    EXPECT_TRUE(jsonmethods::verify_json_data("{}", names, types, 0));
    // Malformed documents and roots that are not objects fail without a crash.
    for (const char* bad : {"", "{", "{\"id\":1,", "[1,2]", "\"id\"", "42", "null", "{\"id\":1}}"})
        EXPECT_FALSE(jsonmethods::verify_json_data(bad, names, types, 2)) << bad;

    rapidjson::Document array;
    array.Parse("[{\"id\":1}]");
    // verify_node_data takes an already parsed value, which lets a caller check the elements of an
    // array one by one. The array itself is refused, its first element accepted.
    EXPECT_FALSE(jsonmethods::verify_node_data(array, names, types, 1));
    EXPECT_TRUE(jsonmethods::verify_node_data(array[0], names, types, 1));
}

TEST(JsonMethods, NameValuePairs)
{
    auto pairs = jsonmethods::get_name_value_pairs("{\"a\":\"x\",\"b\":1}");
    // The size is checked first because a map's operator[] would itself give "" for a missing b.
    // The member is kept although its value is a number; only its text is empty.
    ASSERT_EQ(2u, pairs.size());
    EXPECT_EQ("x", pairs["a"]);
    EXPECT_EQ("", pairs["b"]);
    EXPECT_TRUE(jsonmethods::get_name_value_pairs("[1,2]").empty());
    EXPECT_TRUE(jsonmethods::get_name_value_pairs("not json").empty());
    EXPECT_TRUE(jsonmethods::get_name_value_pairs("").empty());

    // A leading byte order mark is skipped, the later of two equal keys wins, and UTF-8 bytes come
    // through unchanged in names and values.
    pairs = jsonmethods::get_name_value_pairs(
        "\xEF\xBB\xBF{\"k\":\"first\",\"k\":\"second\",\"\xC3\xA9\":\"\xC3\xA0\"}");
    EXPECT_EQ("second", pairs["k"]);
    EXPECT_EQ("\xC3\xA0", pairs["\xC3\xA9"]);
}

} // namespace RUVED_UNITY_ID
