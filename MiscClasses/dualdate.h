#pragma once

#include <array>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

// A date that may be held as text, as a time point, or both; the missing
// form is derived on demand and cached. Not thread-safe: the readers fill
// the cache, so one object belongs to one thread at a time. Every tree node
// holds one: a text the time writes back exactly ("YYYY-MM-DD HH:MM:SS") is
// kept as the time alone, any other text beside it.
class dualdate
{
public:
    dualdate() = default;
    explicit dualdate(const boost::posix_time::ptime& time);
    explicit dualdate(const std::string& text);
    dualdate(const dualdate& other);
    dualdate& operator=(const dualdate& other);
    dualdate(dualdate&& other) noexcept = default;
    dualdate& operator=(dualdate&& other) noexcept = default;
    ~dualdate() = default;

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
    enum class form : unsigned char
    {
        empty,      // neither
        time,       // a time; its text is boost's
        iso_text,   // a text the time gives back as "2024-03-05 14:07:09[.ffffff]"
        named_text, // the same with the month's name, "2024-Mar-05 ..." (boost's own)
        other_text  // text_, and the time once parsed (has_time_)
    };
    // Room for "YYYY-Mon-DD HH:MM:SS.ffffff".
    using text_buffer = std::array<char, 32>;
    // The time's text into `out`; its length (0 for a special time).
    static std::size_t write_text(const boost::posix_time::ptime& time, bool month_name, text_buffer& out);
    static std::string text_of(const boost::posix_time::ptime& time, bool month_name);

    std::unique_ptr<std::string> text_; // other_text only
    boost::posix_time::ptime time_;
    form form_ = form::empty;
    bool has_time_ = false;
};
