/*
 * Stateless conversions between numbers, bytes, paths, dates and text. Number parsing goes through
 * read_number(), which throws on failure, while hex parsing never reports a bad digit. Numbers
 * with decimals are written by double_to_string(), which the speed and size texts build on. Text
 * leaving as a path passes through nfc(). The size and estimate texts take their words from
 * internationalizationmanager, so they follow its translations.
 */
#include "MiscClasses/conversions.h"

#include "MiscClasses/internationalizationmanager.h"

#include <algorithm>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <exception>
#include <iomanip>
#include <locale>
#include <memory>
#include <sstream>
#include <type_traits>

namespace {

// The leading number of the text. An unsigned number has no sign: "-1"
// would otherwise wrap to the largest value.
template <typename T> T read_number(const std::string& text)
{
    // Blank text passes this test, since no first character is found, and fails at the extraction
    // below instead.
    if (std::is_unsigned<T>::value) {
        const std::string::size_type first = text.find_first_not_of(" \t\n\v\f\r");
        if (first != std::string::npos && text[first] == '-')
            throw std::exception();
    }
    std::istringstream stream(text);
    // The classic locale fixes the point as decimal sign and allows no digit grouping, whatever
    // the global locale is.
    stream.imbue(std::locale::classic());
    T value{};
    // Overflow fails here too: "4294967296" does not fit a 32-bit unsigned int and throws. Text
    // after the number is ignored, so "12 files" gives 12.
    if (!(stream >> value))
        throw std::exception();
    return value;
}

unsigned char hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned char>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned char>(c - 'A' + 10);
    // A character that is no hex digit counts as 0 without an error, so "G1" is read as the byte
    // 0x01.
    return 0;
}

// Joins a letter and its combining mark where one code point exists for both: "e" followed by
// U+0301 becomes U+00E9.
std::string nfc(const std::string& text)
{
    // ASCII text is its own normal form: most paths skip the conversions.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return text;
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()))
        .normalized(QString::NormalizationForm_C)
        .toUtf8()
        .toStdString();
}

// How many whole units fit in value. Huge and infinite values saturate and
// NaN counts 0: counting by repeated subtraction never ends for them.
std::uint64_t whole_units(double value, double unit)
{
    // The negated test is deliberate: comparisons with NaN are false, so "value < unit" would let
    // NaN through. It also keeps negative values away from the unsigned cast.
    if (!(value >= unit))
        return 0;
    const double count = std::floor(value / unit);
    // Converting a double beyond the integer's range is undefined, so the limit is tested before
    // the cast. 2^64 is exact as a double, whereas UINT64_MAX is not.
    if (count >= 18446744073709551616.0) // 2^64
        return UINT64_MAX;
    return static_cast<std::uint64_t>(count);
}

const double kKilo = 1024.0;
const double kMega = 1048576.0;
const double kGiga = 1073741824.0;

} // namespace

unsigned int conversions::string_to_uint(const std::string& text)
{
    return read_number<unsigned int>(text);
}

std::uint64_t conversions::string_to_uintmax(const std::string& text)
{
    return read_number<std::uint64_t>(text);
}

double conversions::string_to_double(const std::string& text)
{
    return read_number<double>(text);
}

std::string conversions::uint_to_string(std::uint64_t value)
{
    return std::to_string(value);
}

std::string conversions::int_to_string(int value)
{
    return std::to_string(value);
}

std::string conversions::double_to_string(double value, int decimals)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    // Fixed notation keeps large values out of exponent form. The value is rounded to the decimals
    // asked for: 3.14159 with 2 gives "3.14".
    stream << std::fixed << std::setprecision(decimals < 0 ? 0 : decimals) << value;
    return stream.str();
}

std::string conversions::bool_to_string(bool value)
{
    return value ? "true" : "false";
}

// Parts are not padded, so the text is unfit for ordering: "1.2.10" sorts before "1.2.9".
std::string conversions::version_to_string(const version_tuple& version)
{
    return std::to_string(version.get<0>()) + "." + std::to_string(version.get<1>()) + "." +
           std::to_string(version.get<2>());
}

std::string conversions::array_to_hex_string(const unsigned char* bytes, std::size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0f]);
    }
    return out;
}

std::string conversions::bytes_string_to_hex_string(const std::string& text)
{
    return array_to_hex_string(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

void conversions::hex_string_to_array(const std::string& text, unsigned char* buffer)
{
    // An odd digit count gets a leading zero, so the value is kept: "abc" is read as "0abc" and
    // gives the bytes 0x0a and 0xbc.
    const std::string padded = (text.size() % 2 == 1) ? "0" + text : text;
    // Read as a character stream: white space between characters is skipped.
    std::size_t out = 0;
    // Holds the high digit until its low digit comes. The empty mark is -1 because 0 is a valid
    // digit.
    int pending = -1;
    for (char c : padded) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        if (pending < 0) {
            pending = hex_value(c);
        } else {
            buffer[out++] = static_cast<unsigned char>(pending * 16 + hex_value(c));
            pending = -1;
        }
    }
}

unsigned char* conversions::hex_string_to_array(const std::string& text)
{
    // The trailing parentheses zero the array, which matters when skipped white space leaves fewer
    // bytes written than allocated. The smart pointer frees it if the conversion throws. Empty
    // text still yields a non-null array to free.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[(text.size() + 1) / 2]());
    hex_string_to_array(text, buffer.get());
    return buffer.release();
}

void conversions::uint64_to_array(std::uint64_t value, unsigned char* out)
{
    // Fills from the last byte backwards, taking the lowest eight bits each time: 0x0102 ends in
    // 0x01, 0x02 after six zero bytes.
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(value & 0xff);
        value >>= 8;
    }
}

void conversions::uint32_to_array(std::uint32_t value, unsigned char* out)
{
    for (int i = 3; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(value & 0xff);
        value >>= 8;
    }
}

void conversions::uint16_to_array(std::uint16_t value, unsigned char* out)
{
    out[0] = static_cast<unsigned char>(value >> 8);
    out[1] = static_cast<unsigned char>(value & 0xff);
}

unsigned char* conversions::uint64_to_array(std::uint64_t value)
{
    unsigned char* out = new unsigned char[8];
    uint64_to_array(value, out);
    return out;
}

unsigned char* conversions::uint32_to_array(std::uint32_t value)
{
    unsigned char* out = new unsigned char[4];
    uint32_to_array(value, out);
    return out;
}

unsigned char* conversions::uint16_to_array(std::uint16_t value)
{
    unsigned char* out = new unsigned char[2];
    uint16_to_array(value, out);
    return out;
}

std::uint32_t conversions::array_to_uint32(const unsigned char* bytes)
{
    // Each byte is widened before its shift. Left as a promoted int, a first byte of 0x80 or more
    // would be shifted into the sign bit.
    return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
}

std::uint16_t conversions::array_to_uint16(const unsigned char* bytes)
{
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

std::string conversions::connection_speed_double_to_string(double speed)
{
    // The unit is chosen before rounding, so a value just under a limit keeps the smaller unit:
    // 1048575 gives "1024 Ko/s", while 1572864 gives "1.5 Mo/sec".
    if (speed >= kGiga)
        return double_to_string(speed / kGiga, 1) + " Go/sec";
    if (speed >= kMega)
        return double_to_string(speed / kMega, 1) + " Mo/sec";
    if (speed >= kKilo)
        return double_to_string(speed / kKilo, 0) + " Ko/s";
    return double_to_string(speed, 0) + " o/sec";
}

std::string conversions::data_size_uintmax_to_string(std::uint64_t size)
{
    const internationalizationmanager* i18n = internationalizationmanager::get_instance();
    const double value = static_cast<double>(size);
    if (value >= kGiga)
        return double_to_string(value / kGiga, 1) + " " + i18n->get_translation_for("TV_GUI_GIGABYTES");
    if (value >= kMega)
        return double_to_string(value / kMega, 1) + " " + i18n->get_translation_for("TV_GUI_MEGABYTES");
    if (value >= kKilo)
        return double_to_string(value / kKilo, 0) + " " + i18n->get_translation_for("TV_GUI_KILOBYTES");
    return double_to_string(value, 0) + " " + i18n->get_translation_for("TV_GUI_BYTES");
}

std::string conversions::time_double_to_estimate_string(double seconds)
{
    const internationalizationmanager* i18n = internationalizationmanager::get_instance();
    // Below a minute, negative values included, the text gets no number. Above, units are cut and
    // not rounded: 150 seconds pass 2 minutes and 7199 pass 1 hour. NaN fails both tests and ends
    // as 0 hours.
    if (seconds < 60)
        return i18n->get_translation_for("TV_GUI_ESTIMATE_SECS");
    if (seconds < 3600)
        return i18n->get_translation_for("TV_GUI_ESTIMATE_MINS", uint_to_string(whole_units(seconds, 60)));
    return i18n->get_translation_for("TV_GUI_ESTIMATE_HOURS", uint_to_string(whole_units(seconds, 3600)));
}

std::string conversions::time_double_to_string(double seconds)
{
    // Fractions are dropped, so 0.9 gives "0s", as do negative values and NaN.
    const std::uint64_t total = whole_units(seconds, 1);
    const std::uint64_t h = total / 3600;
    const std::uint64_t m = (total % 3600) / 60;
    const std::uint64_t s = total % 60;
    std::string out;
    if (h > 0)
        out += std::to_string(h) + "h";
    if (m > 0) {
        out += std::to_string(m);
        // "min" is left out only between hours and no seconds: 7380 gives "2h3", but 120 gives
        // "2min" and 3725 gives "1h2min5".
        if (!(h > 0 && s == 0))
            out += "min";
    }
    // Seconds carry their "s" only when they stand alone. After hours without minutes, "0min" is
    // put in, because "1h5" would read as five minutes: 3605 gives "1h0min5".
    if (s > 0) {
        if (m > 0)
            out += std::to_string(s);
        else if (h > 0)
            out += "0min" + std::to_string(s);
        else
            out += std::to_string(s) + "s";
    }
    if (h == 0 && m == 0 && s == 0)
        out = "0s";
    return out;
}

std::string conversions::utf8_to_utf8formc(const std::string& text)
{
    return nfc(text);
}

std::string conversions::utf8_to_platform_encoding(const std::string& text)
{
    return nfc(text);
}

boost::filesystem::path conversions::utf8_to_path(const std::string& text)
{
    // No normalisation here, so the spelling given is the one the path keeps; only the way back to
    // text normalises.
    return boost::filesystem::path(text);
}

std::string conversions::path_to_utf8(const boost::filesystem::path& path)
{
    return nfc(path.string());
}

std::string conversions::generic_path_to_utf8(const boost::filesystem::path& path)
{
    return nfc(path.generic_string());
}

std::string conversions::preferred_path_to_utf8(const boost::filesystem::path& path)
{
    boost::filesystem::path copy = path;
    // make_preferred() changes the path in place, hence the copy.
    copy.make_preferred();
    return nfc(copy.string());
}

std::string conversions::url_encode(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Works byte by byte, so U+00E9 becomes "%C3%A9". A space becomes "%20" and "/" is encoded
        // too, so a path whose separators must survive has to be encoded piece by piece.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0f]);
        }
    }
    return out;
}

std::string conversions::to_lower(const std::string& text)
{
    std::string out = text;
    // The cast is needed because std::tolower is undefined for negative values other than EOF,
    // which bytes from 0x80 up are where char is signed. Working per byte, it cannot fold
    // multi-byte UTF-8 letters.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string conversions::to_upper(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string conversions::date_to_string(const boost::posix_time::ptime& time, const std::string& format)
{
    std::ostringstream stream;
    // The locale owns the facet.
    stream.imbue(std::locale(std::locale::classic(), new boost::posix_time::time_facet(format.c_str())));
    stream << time;
    return stream.str();
}
