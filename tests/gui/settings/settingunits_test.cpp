/*
 * Checks the rules behind the settings pages without building a page: reading and writing a proxy
 * address, deciding whether it may be saved, converting limits between bytes and kilobytes, and
 * keeping an empty date in a date field. Most checks are tables of named cases that run through
 * one short test body, so a new edge case is a new row. The conversions are tested in both
 * directions, because the pages show a stored value and later write it back.
 */
#include "gui/settings/bandwidthunits.h"
#include "gui/settings/dateedits.h"
#include "gui/settings/proxyaddress.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace RUVED_UNITY_ID {

namespace {

// The port is a plain unsigned int and not a 16-bit type, so that a number such as 99999 can be
// expected back unchanged and be refused only when saving.
struct AddressCase
{
    std::string name;
    QString text;
    QString host;
    unsigned int port;
    bool saveInManualMode;
};

// Lets GoogleTest print a failing case by its name; the other case types below have the same
// operator for the same reason.
std::ostream& operator<<(std::ostream& out, const AddressCase& c)
{
    return out << c.name;
}

class ProxyAddress : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(ProxyAddress, ParsesHostAndPortAndDecidesSave)
{
    const AddressCase& c = GetParam();
    const proxyaddress::address parsed = proxyaddress::parse(c.text);
    EXPECT_EQ(parsed.host, c.host);
    EXPECT_EQ(parsed.port, c.port);
    // The first argument is the mode, and 2 is the manual one. Authentication is off and both
    // names are empty, so the address alone decides.
    EXPECT_EQ(proxyaddress::save_allowed(2, parsed, false, QString(), QString()), c.saveInManualMode);
    // No proxy and automatic never depend on the fields.
    EXPECT_TRUE(proxyaddress::save_allowed(0, parsed, false, QString(), QString()));
    // Authentication is on with empty names, which manual mode would refuse. Passing here shows
    // that automatic mode ignores the names as well as the address.
    EXPECT_TRUE(proxyaddress::save_allowed(1, parsed, true, QString(), QString()));
}

// Without brackets the host is what stands before the first colon and the port is what follows the
// last: "a:b:8080" gives a and 8080, and "::1" gives an empty host and port 1. Brackets keep the
// colons of an IPv6 address together. Text that is no number gives port 0, and saving needs a host
// and a port from 1 to 65535.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyAddress,
    ::testing::Values(AddressCase{"HostAndPort", "10.0.0.1:3128", "10.0.0.1", 3128, true},
                      AddressCase{"NoColonGivesPortZero", "10.0.0.1", "10.0.0.1", 0, false},
                      AddressCase{"LeadingColonGivesEmptyHost", ":3128", "", 3128, false},
                      AddressCase{"LettersForPort", "10.0.0.1:abc", "10.0.0.1", 0, false},
                      AddressCase{"FirstPartHostLastPartPort", "a:b:8080", "a", 8080, true},
                      AddressCase{"PortAboveRangeIsKeptButRefused", "10.0.0.1:99999", "10.0.0.1", 99999,
                                  false},
                      AddressCase{"PortOne", "proxy.lan:1", "proxy.lan", 1, true},
                      AddressCase{"Port65535", "proxy.lan:65535", "proxy.lan", 65535, true},
                      AddressCase{"Port65536", "proxy.lan:65536", "proxy.lan", 65536, false},
                      AddressCase{"PortZero", "proxy.lan:0", "proxy.lan", 0, false},
                      AddressCase{"BracketedIpv6WithPort", "[::1]:1080", "::1", 1080, true},
                      AddressCase{"BracketedIpv6Full", "[2001:db8::7]:3128", "2001:db8::7", 3128, true},
                      AddressCase{"BracketedIpv6WithoutPort", "[fe80::1]", "fe80::1", 0, false},
                      AddressCase{"BareIpv6IsNotUnderstood", "::1", "", 1, false},
                      AddressCase{"Empty", "", "", 0, false}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

struct AuthCase
{
    std::string name;
    bool authentication;
    QString user;
    QString password;
    bool allowed;
};

std::ostream& operator<<(std::ostream& out, const AuthCase& c)
{
    return out << c.name;
}

class ProxyAuthentication : public ::testing::TestWithParam<AuthCase>
{
};

TEST_P(ProxyAuthentication, ManualSaveNeedsBothNamesOnlyWithAuthentication)
{
    const AuthCase& c = GetParam();
    // An address that can be saved, so that only the authentication arguments decide the result.
    const proxyaddress::address where{QStringLiteral("10.0.0.1"), 3128};
    EXPECT_EQ(proxyaddress::save_allowed(2, where, c.authentication, c.user, c.password), c.allowed);
}

// With the box off, empty names do no harm. With it on, one empty field out of the two is enough
// to refuse the save.
INSTANTIATE_TEST_SUITE_P(Cases, ProxyAuthentication,
                         ::testing::Values(AuthCase{"OffWithNothing", false, "", "", true},
                                           AuthCase{"OnWithBoth", true, "bob", "pw", true},
                                           AuthCase{"OnWithEmptyPassword", true, "bob", "", false},
                                           AuthCase{"OnWithEmptyUser", true, "", "pw", false},
                                           AuthCase{"OnWithNothing", true, "", "", false}),
                         [](const ::testing::TestParamInfo<AuthCase>& info) { return info.param.name; });

// The brackets are what makes the round trip work. Written bare, 2001:db8::7 with a port would be
// split at its first and last colon, and the host would come back as 2001.
TEST(ProxyAddressText, ShowsIpv6InBracketsSoItReadsBack)
{
    EXPECT_EQ(proxyaddress::format("10.0.0.1", 0), "10.0.0.1:0");
    EXPECT_EQ(proxyaddress::format("::1", 1080), "[::1]:1080");
    const proxyaddress::address back = proxyaddress::parse(proxyaddress::format("2001:db8::7", 3128));
    EXPECT_EQ(back.host, "2001:db8::7");
    EXPECT_EQ(back.port, 3128u);
}

// Holds a stored limit as the flag and the bytes, with the whole number of kilobytes the field is
// to show. Zero stands for no limit.
struct ShownCase
{
    std::string name;
    bool limited;
    double bytes;
    int kilobytes;
};

std::ostream& operator<<(std::ostream& out, const ShownCase& c)
{
    return out << c.name;
}

class BandwidthShown : public ::testing::TestWithParam<ShownCase>
{
};

TEST_P(BandwidthShown, StoredBytesBecomeWholeKilobytes)
{
    const ShownCase& c = GetParam();
    EXPECT_EQ(bandwidthunits::to_kilobytes(c.limited, c.bytes), c.kilobytes);
}

// 150000 / 1024 is 146.48 and becomes 146, and 1000 / 1024 is below one and becomes 0. The value
// 1e300 does not fit an int, and converting such a double is undefined in C++, so the cap has to
// be applied before the conversion.
INSTANTIATE_TEST_SUITE_P(Cases, BandwidthShown,
                         ::testing::Values(ShownCase{"Exact100", true, 102400, 100},
                                           ShownCase{"RoundedDown146", true, 150000, 146},
                                           ShownCase{"BelowOneKilobyteIsOff", true, 1000, 0},
                                           ShownCase{"LimitOffIsZero", false, 102400, 0},
                                           ShownCase{"OneKilobyte", true, 1024, 1},
                                           ShownCase{"HugeIsCappedAtTheFieldMaximum", true, 1e300,
                                                     std::numeric_limits<int>::max()}),
                         [](const ::testing::TestParamInfo<ShownCase>& info) { return info.param.name; });

// The opposite direction of ShownCase: the number from the field, with the flag and the bytes
// expected in the record afterwards.
struct WrittenCase
{
    std::string name;
    int kilobytes;
    bool limited;
    double bytes;
};

std::ostream& operator<<(std::ostream& out, const WrittenCase& c)
{
    return out << c.name;
}

class BandwidthWritten : public ::testing::TestWithParam<WrittenCase>
{
};

TEST_P(BandwidthWritten, KilobytesBecomeBytesAndZeroTurnsTheLimitOff)
{
    const WrittenCase& c = GetParam();
    // Both start values differ from what an off case would leave by chance: the flag must go from
    // true to false, while 4096 must survive.
    bool limited = true;
    double bytes = 4096;
    bandwidthunits::apply_kilobytes(c.kilobytes, limited, bytes);
    EXPECT_EQ(limited, c.limited);
    EXPECT_DOUBLE_EQ(bytes, c.bytes);
}

// Zero and negative numbers clear the flag and keep the old bytes, so the former limit is not
// lost. The largest int times 1024 is 2199023254528, too much for a 32-bit int, so the product has
// to be formed as a double.
INSTANTIATE_TEST_SUITE_P(Cases, BandwidthWritten,
                         ::testing::Values(WrittenCase{"Typed250", 250, true, 256000},
                                           WrittenCase{"Typed146", 146, true, 149504},
                                           WrittenCase{"ZeroIsOffAndKeepsTheValue", 0, false, 4096},
                                           WrittenCase{"NegativeIsOff", -5, false, 4096},
                                           WrittenCase{"FieldMaximum", std::numeric_limits<int>::max(), true,
                                                       2147483647.0 * 1024.0}),
                         [](const ::testing::TestParamInfo<WrittenCase>& info) { return info.param.name; });

struct DateCase
{
    std::string name;
    QDate given;
    bool readsNull;
};

std::ostream& operator<<(std::ostream& out, const DateCase& c)
{
    return out << c.name;
}

class NullDateRoundTrip : public ::testing::TestWithParam<DateCase>
{
};

TEST_P(NullDateRoundTrip, SetThenRead)
{
    const DateCase& c = GetParam();
    // Starts on a real date, so that the null cases have to replace something and cannot pass on
    // an untouched field.
    NullDateEdit edit(QDate(2030, 1, 1), nullptr);
    edit.setDate(c.given);
    // A null date is held as the minimum date and shown as one space. Qt takes an empty special
    // value text to mean that there is none, so a blank field needs at least a space.
    if (c.readsNull) {
        EXPECT_TRUE(edit.nullDate().isNull());
        EXPECT_EQ(edit.date(), edit.minimumDate());
        EXPECT_EQ(edit.text(), QStringLiteral(" "));
    } else {
        EXPECT_EQ(edit.nullDate(), c.given);
    }
    // The property reads the same as the operation.
    EXPECT_EQ(edit.property("nullDate").toDate(), edit.nullDate());
}

// 30 February 2024 does not exist, so Qt makes it an invalid date, which must end up like a null
// one. 29 February 2028 does exist and must come back unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, NullDateRoundTrip,
                         ::testing::Values(DateCase{"NullDate", QDate(), true},
                                           DateCase{"InvalidDate", QDate(2024, 2, 30), true},
                                           DateCase{"OrdinaryDate", QDate(2026, 12, 13), false},
                                           DateCase{"LeapDay", QDate(2028, 2, 29), false}),
                         [](const ::testing::TestParamInfo<DateCase>& info) { return info.param.name; });

TEST(NullDateEdit, ClearAndSteppingToTheMinimumBlankTheField)
{
    NullDateEdit edit(QDate(2026, 5, 4), nullptr);
    edit.clear();
    EXPECT_TRUE(edit.nullDate().isNull());

    // One day above the minimum is still a real date. Stepping the day section down once lands on
    // the minimum, which reads as null, so the arrow keys can empty the field too.
    edit.setDate(edit.minimumDate().addDays(1));
    EXPECT_FALSE(edit.nullDate().isNull());
    edit.setCurrentSection(QDateTimeEdit::DaySection);
    edit.stepDown();
    EXPECT_TRUE(edit.nullDate().isNull());
    EXPECT_EQ(edit.text(), QStringLiteral(" "));
}

} // namespace

} // namespace RUVED_UNITY_ID
