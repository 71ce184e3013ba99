#include "MiscClasses/dualdate.h"

#include <boost/date_time/posix_time/posix_time.hpp>

dualdate::dualdate(const boost::posix_time::ptime& time) : time_(time) {}

dualdate::dualdate(const std::string& text) : text_(standardize(text)) {}

dualdate& dualdate::operator=(const dualdate& other)
{
    if (this != &other) {
        text_ = other.text_;
        time_ = other.time_;
    }
    return *this;
}

void dualdate::set(const boost::posix_time::ptime& time)
{
    time_ = time;
    text_.clear();
}

dualdate& dualdate::operator=(const boost::posix_time::ptime& time)
{
    set(time);
    return *this;
}

void dualdate::set(const std::string& text)
{
    time_.reset();
    text_ = standardize(text);
}

dualdate& dualdate::operator=(const std::string& text)
{
    set(text);
    return *this;
}

std::string dualdate::standardize(const std::string& text)
{
    std::string result = text;
    const std::string::size_type zone = result.find("+00:00");
    if (zone != std::string::npos)
        result.erase(zone, 6);
    const std::string::size_type t = result.find('T');
    if (t != std::string::npos)
        result[t] = ' ';
    return result;
}

std::string dualdate::get_string()
{
    if (!text_.empty())
        return text_;
    if (!time_)
        return "not-a-date-time";
    text_ = boost::posix_time::to_simple_string(*time_);
    return text_;
}

boost::posix_time::ptime dualdate::get_ptime()
{
    if (time_)
        return *time_;
    if (text_.empty())
        return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    try {
        time_ = boost::posix_time::time_from_string(text_);
        return *time_;
    } catch (...) {
        // Unparsable: keep nothing so a later call tries again.
        return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    }
}
