// Texts of the command server's replies: menu items, JSON strings, request lines.
#include "ipc/commandserver/commandtext.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

// Feeds one run of the test below. Only name labels the instance, both in the printed parameter
// and in the test's suffix; the other fields are input and expected text.
struct ChoiceCase
{
    const char* name;
    QString title;
    bool enabled;
    QString icon;
    QString expected;
};
// GoogleTest finds this by argument-dependent lookup, so a failure shows the case name instead of
// the raw bytes of the struct.
[[maybe_unused]] void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class MenuChoice : public ::testing::TestWithParam<ChoiceCase>
{
};

// The item begins as an empty string, so the comparison covers the whole text, including the
// closing semicolon.
TEST_P(MenuChoice, WritesOneItemThatCannotBeSplitByItsTitle)
{
    QString menu;
    commandtext::add_choice(menu, 3, GetParam().title, GetParam().enabled, GetParam().icon);
    EXPECT_EQ(menu, GetParam().expected);
}

// A title sits between single quotes, so a quote, semicolon, bar or backslash inside it gets a
// backslash. In the last row the title is a\' and each of its two special characters is escaped,
// giving a\\\' before the closing quote.
INSTANTIATE_TEST_SUITE_P(
    Table, MenuChoice,
    ::testing::Values(ChoiceCase{"OrdinaryTitle", "Share by link", true, "dlink_icon",
                                 "choice 3 'Share by link' icon dlink_icon;"},
                      ChoiceCase{"DisabledWithoutIcon", "Lock", false, "", "choice 3 'Lock' disabled;"},
                      ChoiceCase{"Quote", "quelqu'un d'autre", true, "", "choice 3 'quelqu\\'un d\\'autre';"},
                      ChoiceCase{"SemicolonAndBar", "a;b|c", true, "", "choice 3 'a\\;b\\|c';"},
                      ChoiceCase{"Backslash", "a\\'", true, "", "choice 3 'a\\\\\\'';"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MenuSeparator, IsOneItem)
{
    QString menu;
    commandtext::add_separator(menu);
    EXPECT_EQ(menu, "separator;");
}

struct JsonCase
{
    const char* name;
    std::string text;
    std::string expected;
};
[[maybe_unused]] void PrintTo(const JsonCase& c, std::ostream* os)
{
    *os << c.name;
}

class JsonString : public ::testing::TestWithParam<JsonCase>
{
};

TEST_P(JsonString, IsQuotedAndEscaped)
{
    EXPECT_EQ(commandtext::json_string(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, JsonString,
                         ::testing::Values(JsonCase{"Ordinary", "/home/u/Sync", "\"/home/u/Sync\""},
                                           JsonCase{"Accents", "Dossier \xc3\xa9t\xc3\xa9",
                                                    "\"Dossier \xc3\xa9t\xc3\xa9\""},
                                           JsonCase{"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
                                           JsonCase{"ControlCharacters", "a\nb\x01", "\"a\\nb\\u0001\""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RequestLine, Utf8UpToTheFirstNul)
{
    // The explicit length keeps the NUL and bytes after it in the array; without it the
    // constructor would stop there itself.
    EXPECT_EQ(commandtext::decode_line(QByteArray("get_root|\xc3\xa9\0tail", 15)),
              QString::fromUtf8("get_root|\xc3\xa9"));
}

TEST(RequestLine, InvalidUtf8IsReadInTheLocalEncoding)
{
    // Byte 0xff never occurs in valid UTF-8, which forces the fallback.
    const QByteArray bytes("a\xff");
    EXPECT_EQ(commandtext::decode_line(bytes), QString::fromLocal8Bit(bytes));
}

TEST(Numbers, TextThatIsNotANumberReadsAsZero)
{
    EXPECT_EQ(commandtext::to_number("42"), 42);
    EXPECT_EQ(commandtext::to_number("-3"), -3);
    EXPECT_EQ(commandtext::to_number("abc"), 0);
    // Trailing letters void the whole number: the result is 0, not 12.
    EXPECT_EQ(commandtext::to_number("12abc"), 0);
    EXPECT_EQ(commandtext::to_unsigned("18446744073709551615"), 18446744073709551615ULL);
    // A minus sign gives 0 instead of wrapping to a huge value.
    EXPECT_EQ(commandtext::to_unsigned("-1"), 0u);
}

} // namespace

} // namespace RUVED_UNITY_ID
