#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <optional>
#include <string>

// A date that may be held as text, as a time point, or both; the missing
// form is derived on demand and cached. Not thread-safe: the readers fill
// the cache, so one object belongs to one thread at a time.
class dualdate
{
public:
    dualdate() = default;
    explicit dualdate(const boost::posix_time::ptime& time);
    explicit dualdate(const std::string& text);
    dualdate(const dualdate& other) = default;
    dualdate& operator=(const dualdate& other);

    void set(const boost::posix_time::ptime& time);
    dualdate& operator=(const boost::posix_time::ptime& time);
    void set(const std::string& text);
    dualdate& operator=(const std::string& text);

    // Platform dates come as 2024-03-05T14:07:09+00:00; boost parses
    // "2024-03-05 14:07:09".
    static std::string standardize(const std::string& text);

    // "YYYY-MM-DD HH:MM:SS[.fraction]" with every field in range, or nothing.
    static std::optional<boost::posix_time::ptime> parse(const std::string& text);

    std::string get_string();
    boost::posix_time::ptime get_ptime();

private:
    std::string text_;
    std::optional<boost::posix_time::ptime> time_;
};
