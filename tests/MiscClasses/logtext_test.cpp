/*
 * Feeds a table of byte strings to logtext::has_controls and logtext::escaped and compares both
 * answers with the row. The rows mix bytes that must turn into visible escapes with text that must
 * come back unchanged.
 */
#include "MiscClasses/logtext.h"

#include "MiscClasses/logger.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

struct EscapeCase
{
    std::string name;
    std::string text;
    // False in the rows where text and escaped are equal, so both functions are held to the same
    // idea of a control.
    bool controls;
    std::string escaped;
};

class LogText : public ::testing::TestWithParam<EscapeCase>
{
};

TEST_P(LogText, ControlsAreWrittenAsVisibleEscapes)
{
    const EscapeCase& c = GetParam();
    EXPECT_EQ(logtext::has_controls(c.text), c.controls);
    EXPECT_EQ(logtext::escaped(c.text), c.escaped);
}

// The NUL row passes the length 3, since a string built from the bare literal would end at the
// zero byte as "a".
INSTANTIATE_TEST_SUITE_P(
    Table, LogText,
    ::testing::Values(EscapeCase{"PlainTextStays", "caf\xc3\xa9 report.pdf", false, "caf\xc3\xa9 report.pdf"},
                      EscapeCase{"TabStays", "a\tb", false, "a\tb"},
                      EscapeCase{"LineBreaks", "a\nb\rc", true, "a\\nb\\rc"},
                      EscapeCase{"TerminalEscapeAndDel", "\x1b[31mred\x7f", true, "\\x1b[31mred\\x7f"},
                      EscapeCase{"Nul", std::string("a\0b", 3), true, "a\\x00b"},
                      EscapeCase{"C1Control", "a\xc2\x85z", true, "a\\u0085z"},
                      EscapeCase{"LineAndParagraphSeparators", "a\xe2\x80\xa8z\xe2\x80\xa9", true,
                                 "a\\u2028z\\u2029"},
                      EscapeCase{"OtherThreeByteCharactersStay", "\xe2\x80\x94", false, "\xe2\x80\x94"},
                      EscapeCase{"CutSequenceAtTheEnd", "a\xc2", false, "a\xc2"}),
    ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
