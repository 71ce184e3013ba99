#pragma once

#include "MiscClasses/dualdate.h"

#include <QString>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/tuple/tuple.hpp>
#include <cstdint>
#include <string>

// (major, minor, patch)
typedef boost::tuple<unsigned int, unsigned int, unsigned int> version_tuple;

// Value <-> text conversions used everywhere. Paths leave here as UTF-8 in
// Unicode normalisation form C so that two spellings of one name compare equal.
class conversions
{
public:
    conversions() {}
    ~conversions() {}

    // Read a leading number (streams rules); throw std::exception when none.
    static unsigned int string_to_uint(const std::string& text);
    static std::uint64_t string_to_uintmax(const std::string& text);
    static double string_to_double(const std::string& text);

    static std::string uint_to_string(std::uint64_t value);
    // Kept for signed decimal texts; nothing calls it today.
    static std::string int_to_string(int value);
    static std::string double_to_string(double value, int decimals);
    static std::string bool_to_string(bool value);
    static std::string version_to_string(const version_tuple& version);

    static std::string array_to_hex_string(const unsigned char* bytes, std::size_t length);
    static std::string bytes_string_to_hex_string(const std::string& text);
    // The caller provides (length + 1) / 2 bytes.
    static void hex_string_to_array(const std::string& text, unsigned char* buffer);
    // Returns a new[] array of (length + 1) / 2 bytes; the caller delete[]s it.
    static unsigned char* hex_string_to_array(const std::string& text);

    // Big-endian.
    static void uint64_to_array(std::uint64_t value, unsigned char* out);
    static void uint32_to_array(std::uint32_t value, unsigned char* out);
    static void uint16_to_array(std::uint16_t value, unsigned char* out);
    // New[] arrays that the caller delete[]s.
    static unsigned char* uint64_to_array(std::uint64_t value);
    static unsigned char* uint32_to_array(std::uint32_t value);
    static unsigned char* uint16_to_array(std::uint16_t value);
    static std::uint32_t array_to_uint32(const unsigned char* bytes);
    static std::uint16_t array_to_uint16(const unsigned char* bytes);

    static std::string connection_speed_double_to_string(double speed);
    static std::string data_size_uintmax_to_string(std::uint64_t size);
    static std::string time_double_to_estimate_string(double seconds);
    static std::string time_double_to_string(double seconds);

    static std::string utf8_to_utf8formc(const std::string& text);
    static std::string utf8_to_platform_encoding(const std::string& text);
    static boost::filesystem::path utf8_to_path(const std::string& text);
    static std::string path_to_utf8(const boost::filesystem::path& path);
    static std::string generic_path_to_utf8(const boost::filesystem::path& path);
    static std::string preferred_path_to_utf8(const boost::filesystem::path& path);
    static std::string url_encode(const std::string& text);

    static std::string to_lower(const std::string& text);
    // Kept beside to_lower; nothing calls it today.
    static std::string to_upper(const std::string& text);
    static std::string date_to_string(const boost::posix_time::ptime& time, const std::string& format);
};
