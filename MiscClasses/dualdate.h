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
    dualdate(const dualdate& other) = default;
    dualdate& operator=(const dualdate& other) = default;
    // The source is left an empty date.
    dualdate(dualdate&& other) noexcept;
    dualdate& operator=(dualdate&& other) noexcept;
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
    // A text the time does not write back, and whether its time was read.
    struct other_text
    {
        std::string text;
        bool has_time = false;
    };
    // Which text the date was given as, beside the time: none or the time's
    // own (Boost's, with the month's name; an empty date is the time
    // not-a-date-time), the ISO one, or another kept as it was. One pointer,
    // so a tree node's date takes 16 bytes.
    class text_slot
    {
    public:
        text_slot() = default;
        text_slot(const text_slot& other);
        text_slot& operator=(const text_slot& other);
        text_slot(text_slot&& other) noexcept;
        text_slot& operator=(text_slot&& other) noexcept;
        ~text_slot() { reset(); }

        void reset();
        void set_iso();
        void set_other(std::string text);
        bool is_iso() const { return held_ == iso_marker(); }
        other_text* other() const { return owned() ? held_ : nullptr; }

    private:
        static other_text* iso_marker();
        bool owned() const { return held_ != nullptr && held_ != iso_marker(); }

        other_text* held_ = nullptr; // owned unless null or the ISO marker
    };
    // Room for "YYYY-Mon-DD HH:MM:SS.ffffff".
    using text_buffer = std::array<char, 32>;
    // The time's text into `out`; its length (0 for a special time).
    static std::size_t write_text(const boost::posix_time::ptime& time, bool month_name, text_buffer& out);
    static std::string text_of(const boost::posix_time::ptime& time, bool month_name);

    text_slot text_;
    boost::posix_time::ptime time_;
};
