/*
 * Keeps a date as a time point and adds the source text only where the time cannot reproduce it.
 * Setting a text standardizes and parses it, then writes the time back in two formats; a match
 * lets the text go, and the slot records which format to return. get_string() and get_ptime()
 * rebuild the form asked for. The slot tells how time_ is to be read, so the two must change
 * together.
 */
#include "MiscClasses/dualdate.h"

#include <algorithm>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <utility>

dualdate::dualdate(const boost::posix_time::ptime& time)
{
    set(time);
}

dualdate::dualdate(const std::string& text)
{
    set(text);
}

// An owned text is copied deeply because each slot deletes its own; null and the shared marker are
// copied as plain pointers.
dualdate::text_slot::text_slot(const text_slot& other)
    : held_(other.owned() ? new other_text(*other.held_) : other.held_)
{
}

dualdate::text_slot& dualdate::text_slot::operator=(const text_slot& other)
{
    if (this != &other) {
        // Copying first means that a failed allocation leaves this slot as it was; the old text is
        // freed with `copy`.
        text_slot copy(other);
        std::swap(held_, copy.held_);
    }
    return *this;
}

dualdate::text_slot::text_slot(text_slot&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}

dualdate::text_slot& dualdate::text_slot::operator=(text_slot&& other) noexcept
{
    // Without this test a self-move would delete the text and end up null.
    if (this != &other) {
        reset();
        held_ = std::exchange(other.held_, nullptr);
    }
    return *this;
}

void dualdate::text_slot::reset()
{
    // The marker is a static object and must never reach delete.
    if (owned())
        delete held_;
    held_ = nullptr;
}

void dualdate::text_slot::set_iso()
{
    reset();
    held_ = iso_marker();
}

void dualdate::text_slot::set_other(std::string text)
{
    // reset() leaves null behind, so if the allocation below throws, no pointer to the deleted
    // text remains.
    reset();
    held_ = new other_text{std::move(text), false};
}

dualdate::other_text* dualdate::text_slot::iso_marker()
{
    // Only its address is used: nothing reads or writes it.
    static other_text marker;
    return &marker;
}

// A plain move of a ptime leaves its value in place, and the source would then hold a time without
// its text; the exchange puts not-a-date-time there.
dualdate::dualdate(dualdate&& other) noexcept
    : text_(std::move(other.text_)), time_(std::exchange(other.time_, boost::posix_time::ptime()))
{
}

dualdate& dualdate::operator=(dualdate&& other) noexcept
{
    if (this != &other) {
        text_ = std::move(other.text_);
        time_ = std::exchange(other.time_, boost::posix_time::ptime());
    }
    return *this;
}

void dualdate::set(const boost::posix_time::ptime& time)
{
    time_ = time;
    // With the slot empty, a time set directly reads back with the month's name, as in 2024-Mar-05
    // 14:07:09.
    text_.reset();
}

dualdate& dualdate::operator=(const boost::posix_time::ptime& time)
{
    set(time);
    return *this;
}

void dualdate::set(const std::string& text)
{
    // Done before anything is cleared, so a failed allocation here leaves the date unchanged.
    std::string standard = standardize(text);
    text_.reset();
    time_ = boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    if (standard.empty())
        return;
    const std::optional<boost::posix_time::ptime> parsed = parse(standard);
    if (parsed) {
        time_ = *parsed;
        // Only a text the time writes back byte for byte goes without its copy.
        text_buffer written;
        // "2024-03-05 14:07:09" matches on the first pass and sets the marker; "2024-Mar-05
        // 14:07:09" matches on the second and leaves the slot null. "2024-03-05 14:07:09.5" is
        // written back with ".500000", matches neither, and is kept as text.
        for (const bool month_name : {false, true}) {
            if (standard.compare(0, std::string::npos, written.data(),
                                 write_text(*parsed, month_name, written)) == 0) {
                if (!month_name)
                    text_.set_iso();
                return;
            }
        }
    }
    text_.set_other(std::move(standard));
    // For an unreadable text time_ is still not-a-date-time, and a false flag keeps get_ptime()
    // from taking it as the answer.
    text_.other()->has_time = parsed.has_value();
}

dualdate& dualdate::operator=(const std::string& text)
{
    set(text);
    return *this;
}

std::string dualdate::standardize(const std::string& text)
{
    std::string result = text;
    // Only a zero offset is dropped. A text with "+02:00" keeps it, fails to parse and is stored
    // as other text, so no time is ever read with its offset ignored.
    const std::string::size_type zone = result.find("+00:00");
    if (zone != std::string::npos)
        result.erase(zone, 6);
    const std::string::size_type t = result.find('T');
    if (t != std::string::npos)
        result[t] = ' ';
    return result;
}

namespace {

char* put_digits(char* out, long value, int width)
{
    // Fills from the right and pads with zeros: 7 in width 2 gives "07". Digits beyond the width
    // are dropped, so callers pass values that fit.
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

} // namespace

std::size_t dualdate::write_text(const boost::posix_time::ptime& time, bool month_name, text_buffer& out)
{
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A special time has no calendar fields to write.
    if (time.is_special())
        return 0;
    // Written by hand: every tree node's dates go through here when a listing
    // is read and when the cache is written.
    const boost::gregorian::date::ymd_type ymd = time.date().year_month_day();
    const boost::posix_time::time_duration of_day = time.time_of_day();
    char* at = put_digits(out.data(), static_cast<long>(ymd.year), 4);
    *at++ = '-';
    if (month_name) {
        // Months count from 1, the table from 0.
        const char* const name = names[ymd.month - 1];
        at = std::copy(name, name + 3, at);
    } else {
        at = put_digits(at, static_cast<long>(ymd.month), 2);
    }
    *at++ = '-';
    at = put_digits(at, static_cast<long>(ymd.day), 2);
    *at++ = ' ';
    at = put_digits(at, static_cast<long>(of_day.hours()), 2);
    *at++ = ':';
    at = put_digits(at, static_cast<long>(of_day.minutes()), 2);
    *at++ = ':';
    at = put_digits(at, static_cast<long>(of_day.seconds()), 2);
    // fractional_seconds() counts ticks, and six digits are right only while a tick is a
    // microsecond.
    static_assert(boost::posix_time::time_duration::num_fractional_digits() == 6, "microseconds");
    const long long fraction = of_day.fractional_seconds();
    if (fraction != 0) {
        *at++ = '.';
        // Leading zeros matter here: 50 microseconds become ".000050". The longest text is 27
        // characters, and no terminator is written, so callers need the returned length.
        at = put_digits(at, static_cast<long>(fraction), 6);
    }
    return static_cast<std::size_t>(at - out.data());
}

std::string dualdate::text_of(const boost::posix_time::ptime& time, bool month_name)
{
    text_buffer out;
    return std::string(out.data(), write_text(time, month_name, out));
}

std::string dualdate::get_string()
{
    // A kept text goes first, even when its time is known, because the time would write it
    // differently.
    if (const other_text* other = text_.other())
        return other->text;
    if (text_.is_iso())
        return text_of(time_, false);
    // Boost's own text by hand (its streams cost more than the row the date
    // goes into); the special values, the empty date's among them, keep
    // Boost's words.
    return time_.is_special() ? boost::posix_time::to_simple_string(time_) : text_of(time_, true);
}

boost::posix_time::ptime dualdate::get_ptime()
{
    other_text* other = text_.other();
    // Without another text time_ is the whole answer, which for an empty date is not-a-date-time.
    if (other == nullptr || other->has_time)
        return time_;
    const std::optional<boost::posix_time::ptime> parsed = parse(other->text);
    if (!parsed)
        // Unreadable: keep nothing so a later call tries again.
        return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    time_ = *parsed;
    other->has_time = true;
    return time_;
}

namespace {

// Reads `count` digits (count 0: one or more) at `at` into `out`, within [0, max].
bool read_field(const std::string& text, std::size_t& at, std::size_t count, long max, long& out)
{
    // `at` may have moved even when the read fails, so a caller must give up then rather than try
    // another field from there.
    const std::size_t start = at;
    out = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && (count == 0 || at - start < count)) {
        out = out * 10 + (text[at] - '0');
        // Tested after each digit, so a long run of digits cannot overflow `out`; with max 59,
        // "75" fails at its second digit.
        if (out > max)
            return false;
        ++at;
    }
    // Too few digits fail: "7:" does not pass for a count of 2. Extra digits are left for the next
    // expect() to refuse.
    return at > start && (count == 0 || at - start == count);
}

// A month as digits ("03") or as boost writes it ("Mar").
bool read_month(const std::string& text, std::size_t& at, long& out)
{
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (long i = 0; i < 12; ++i) {
        // `at` may equal the text's size, which compare() takes as an empty piece; beyond that it
        // would throw. Case counts, so "mar" is refused.
        if (text.compare(at, 3, names[i]) == 0) {
            at += 3;
            out = i + 1;
            return true;
        }
    }
    // read_field() checks only the upper bound, so month 0 is turned away here.
    return read_field(text, at, 2, 12, out) && out >= 1;
}

bool expect(const std::string& text, std::size_t& at, char c)
{
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    return true;
}

} // namespace

std::optional<boost::posix_time::ptime> dualdate::parse(const std::string& text)
{
    // "YYYY-MM-DD HH:MM:SS[.fraction]"; every field is range-checked, so the
    // moment always turns back into text (boost would accept hour 24 or
    // second 60 and carry them past the year 9999).
    std::size_t at = 0;
    long year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, fraction = 0;
    // The chain stops at the first mismatch, and each reader starts where the one before it ended.
    if (!read_field(text, at, 4, 9999, year) || !expect(text, at, '-') || !read_month(text, at, month) ||
        !expect(text, at, '-') || !read_field(text, at, 2, 31, day) || !expect(text, at, ' ') ||
        !read_field(text, at, 2, 23, hour) || !expect(text, at, ':') ||
        !read_field(text, at, 2, 59, minute) || !expect(text, at, ':') ||
        !read_field(text, at, 2, 59, second))
        return std::nullopt;
    std::size_t digits = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Digits after the sixth are passed over, not rounded: ".1234567" gives 123456.
            if (at - start < 6)
                fraction = fraction * 10 + (text[at] - '0');
            ++at;
        }
        digits = at - start;
        if (digits == 0)
            return std::nullopt;
        // Scales a short fraction to microseconds: ".5" is 5 with one digit, and five steps make
        // it 500000.
        for (std::size_t i = digits; i < 6; ++i)
            fraction *= 10;
    }
    // Text left over makes the whole date unreadable, and Boost's calendar begins in 1400.
    if (at != text.size() || year < 1400)
        return std::nullopt;
    try {
        // Day 0 passed the range check above; the constructor throws for it too.
        const boost::gregorian::date date(static_cast<unsigned short>(year),
                                          static_cast<unsigned short>(month),
                                          static_cast<unsigned short>(day));
        return boost::posix_time::ptime(
            date, boost::posix_time::hours(hour) + boost::posix_time::minutes(minute) +
                      boost::posix_time::seconds(second) + boost::posix_time::microseconds(fraction));
    } catch (const std::exception&) {
        return std::nullopt; // such as 31 February
    }
}
