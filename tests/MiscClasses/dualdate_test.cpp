/*
 * Checks a date that can be given as text or as a Boost time and read back as either. The tests
 * set one form, read both, and make sure that reading one does not alter the other. Copying,
 * moving and setting again must carry or replace the whole value, with nothing left from the
 * earlier form. Text that cannot be parsed keeps its wording and has no time, while empty text
 * reads as "not-a-date-time".
 */
#include "MiscClasses/dualdate.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using boost::posix_time::ptime;

namespace {
const ptime kMarch5(boost::gregorian::date(2024, 3, 5), boost::posix_time::time_duration(14, 7, 9));
}

TEST(DualDate, PlatformTextIsStandardisedAndParsed)
{
    dualdate d;
    // The T becomes a space and the ending +00:00 is dropped, which gives the text expected below.
    d = std::string("2024-03-05T14:07:09+00:00");
    EXPECT_EQ("2024-03-05 14:07:09", d.get_string());
    EXPECT_EQ(kMarch5, d.get_ptime());
    // The text stays the source after parsing.
    EXPECT_EQ("2024-03-05 14:07:09", d.get_string());
}

TEST(DualDate, TimeGivesBoostText)
{
    dualdate d;
    d = kMarch5;
    // A date set from a time gets Boost's month name, unlike the digits kept when the same date is
    // given as text.
    EXPECT_EQ("2024-Mar-05 14:07:09", d.get_string());
    EXPECT_EQ(kMarch5, d.get_ptime());
    // Its text parses back to the same time.
    dualdate back;
    back = d.get_string();
    EXPECT_EQ(kMarch5, back.get_ptime());

    dualdate fraction;
    fraction.set(kMarch5 + boost::posix_time::milliseconds(250));
    // Boost writes a fraction only when there is one, and then with six digits: 250 milliseconds
    // become .250000.
    EXPECT_EQ("2024-Mar-05 14:07:09.250000", fraction.get_string());
}

TEST(DualDate, TimeTextIsBoostsForEveryKindOfTime)
{
    using boost::gregorian::date;
    using boost::posix_time::time_duration;
    // The expected text comes from to_simple_string itself, so a row needs only a time. The rows
    // include the ends of Boost's year range, 1400 and 9999, and the special values that have no
    // calendar date.
    const struct
    {
        const char* name;
        ptime time;
    } cases[] = {
        {"whole seconds", kMarch5},
        {"midnight", ptime(date(2000, 1, 1), time_duration(0, 0, 0))},
        {"last second of a year", ptime(date(1999, 12, 31), time_duration(23, 59, 59))},
        {"one microsecond",
         ptime(date(2024, 2, 29), time_duration(8, 0, 0) + boost::posix_time::microseconds(1))},
        {"earliest year", ptime(date(1400, 1, 1), time_duration(1, 2, 3))},
        {"latest year",
         ptime(date(9999, 12, 31), time_duration(12, 30, 0) + boost::posix_time::microseconds(999999))},
        {"from time_t", boost::posix_time::from_time_t(1766150000)},
        {"not a date", ptime(boost::date_time::not_a_date_time)},
        {"after every date", ptime(boost::date_time::pos_infin)},
        {"before every date", ptime(boost::date_time::neg_infin)},
    };
    for (const auto& c : cases) {
        dualdate d;
        d.set(c.time);
        EXPECT_EQ(boost::posix_time::to_simple_string(c.time), d.get_string()) << c.name;
    }
}

TEST(DualDate, EmptyAndUnparsable)
{
    dualdate empty;
    EXPECT_EQ("not-a-date-time", empty.get_string());
    EXPECT_TRUE(empty.get_ptime().is_not_a_date_time());
    EXPECT_EQ("not-a-date-time", empty.get_string());

    for (const char* bad : {"garbage", "2024-13-45 99:99:99", "T+00:00"}) {
        dualdate d;
        d = std::string(bad);
        EXPECT_TRUE(d.get_ptime().is_not_a_date_time()) << bad;
        // Asked a second time because a failed parse must give the same answer when it is
        // repeated.
        EXPECT_TRUE(d.get_ptime().is_not_a_date_time()) << bad;
        EXPECT_EQ(dualdate::standardize(bad), d.get_string()) << bad;
    }
}

TEST(DualDate, SettingOneFormDropsTheOther)
{
    dualdate d(kMarch5);
    EXPECT_EQ("2024-Mar-05 14:07:09", d.get_string());
    // The time set before must not outlive the new text, and the next set() checks the opposite
    // direction.
    d.set(std::string("2020-01-02 03:04:05"));
    EXPECT_EQ(ptime(boost::gregorian::date(2020, 1, 2), boost::posix_time::time_duration(3, 4, 5)),
              d.get_ptime());
    d.set(kMarch5);
    EXPECT_EQ("2024-Mar-05 14:07:09", d.get_string());

    dualdate copy(d);
    EXPECT_EQ(kMarch5, copy.get_ptime());
    dualdate assigned;
    assigned = copy;
    // Assigning an object to itself must not clear the value it is copying from.
    assigned = assigned;
    EXPECT_EQ(kMarch5, assigned.get_ptime());
    EXPECT_EQ("2024-03-05 14:07:09", dualdate::standardize("2024-03-05T14:07:09+00:00"));
    // Only one +00:00 is removed, so a text that carries two keeps the other.
    EXPECT_EQ("a b+00:00", dualdate::standardize("aTb+00:00+00:00"));
}

// Texts the time writes back exactly are held as the time alone; every
// other text must still come back as it was given.
TEST(DualDate, EveryTextComesBackAsGiven)
{
    // Some rows parse to a time that Boost would write differently: .250 would come back as
    // .250000, and a zero fraction would vanish. Their text cannot be rebuilt from the time and
    // has to be kept.
    const struct
    {
        const char* name;
        const char* text;
    } cases[] = {
        {"digits", "2024-03-05 14:07:09"},
        {"month name", "2024-Mar-05 14:07:09"},
        {"six fraction digits", "2024-03-05 14:07:09.250000"},
        {"three fraction digits", "2024-03-05 14:07:09.250"},
        {"zero fraction", "2024-03-05 14:07:09.000000"},
        {"one-digit hour elsewhere", "2024-03-05 4:07:09"},
        {"December", "1999-Dec-31 23:59:59"},
        {"unparsable", "yesterday"},
    };
    for (const auto& c : cases) {
        dualdate d(std::string(c.text));
        EXPECT_EQ(c.text, d.get_string()) << c.name;
        // parse() gives no value for text it cannot read, where get_ptime() gives not-a-date-time,
        // so the two cases are compared separately.
        const std::optional<ptime> parsed = dualdate::parse(c.text);
        if (parsed)
            EXPECT_EQ(*parsed, d.get_ptime()) << c.name;
        else
            EXPECT_TRUE(d.get_ptime().is_not_a_date_time()) << c.name;
        // The copy is taken after get_ptime(), so it is made from an object whose time has already
        // been asked for.
        dualdate copy(d);
        EXPECT_EQ(c.text, copy.get_string()) << c.name;
        dualdate assigned;
        assigned = copy;
        EXPECT_EQ(c.text, assigned.get_string()) << c.name;
        dualdate moved(std::move(assigned));
        EXPECT_EQ(c.text, moved.get_string()) << c.name;
    }
}

TEST(DualDate, EmptyTextIsNoDate)
{
    // Starting from a real date shows that empty text also removes the time held before.
    dualdate d(kMarch5);
    d = std::string();
    EXPECT_EQ("not-a-date-time", d.get_string());
    EXPECT_TRUE(d.get_ptime().is_not_a_date_time());
    // Nothing is left once the suffix is dropped, so this must behave like empty text.
    d = std::string("+00:00");
    EXPECT_EQ("not-a-date-time", d.get_string());
}

} // namespace RUVED_UNITY_ID
