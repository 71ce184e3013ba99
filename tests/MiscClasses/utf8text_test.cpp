/*
 * Runs UTF-8 validation and repair over one table of texts. Bytes outside a valid sequence are
 * read as Latin-1 and rewritten as two bytes, while valid sequences pass through unchanged.
 */
#include "MiscClasses/utf8text.h"

#include "tests/support/case_name.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

struct Utf8Case
{
    const char* name;
    std::string text;
    bool valid;
    std::string repaired;
};

class Utf8Text : public ::testing::TestWithParam<Utf8Case>
{
};

} // namespace

TEST_P(Utf8Text, ChecksAndRepairsAsLatin1)
{
    const Utf8Case& c = GetParam();
    EXPECT_EQ(utf8text::is_valid(c.text), c.valid);
    EXPECT_EQ(utf8text::repaired(c.text), c.repaired);
    // Repaired text has to pass the same check, even where the input was cut short, overlong or
    // out of range.
    EXPECT_TRUE(utf8text::is_valid(utf8text::repaired(c.text)));
}

// In MixedValidAndLatin1 the pair c3 a9 is kept and only the final e9 becomes c3 a9. In
// CutSequence the lone c3 has no continuation byte, so it becomes c3 83.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Text,
    ::testing::Values(
        Utf8Case{"Empty", "", true, ""}, Utf8Case{"Ascii", "[API] x", true, "[API] x"},
        Utf8Case{"FrenchUtf8", "d\xc3\xa9j\xc3\xa0 trait\xc3\xa9", true, "d\xc3\xa9j\xc3\xa0 trait\xc3\xa9"},
        Utf8Case{"FourBytes", "\xf0\x9f\x93\x81 dossier", true, "\xf0\x9f\x93\x81 dossier"},
        Utf8Case{"Latin1Word", "d\xe9j\xe0 trait\xe9", false, "d\xc3\xa9j\xc3\xa0 trait\xc3\xa9"},
        Utf8Case{"Latin1AtTheEnd", "caf\xe9", false, "caf\xc3\xa9"},
        Utf8Case{"CutSequence", "a\xc3", false, "a\xc3\x83"},
        Utf8Case{"OverlongSlash", "\xc0\xaf", false, "\xc3\x80\xc2\xaf"},
        Utf8Case{"Surrogate", "\xed\xa0\x80", false, "\xc3\xad\xc2\xa0\xc2\x80"},
        Utf8Case{"AboveUnicode", "\xf4\x90\x80\x80", false, "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
        Utf8Case{"MixedValidAndLatin1", "\xc3\xa9t\xe9", false, "\xc3\xa9t\xc3\xa9"}),
    ruvedtest::CaseName());

} // namespace RUVED_UNITY_ID
