#include "model/presyncclock.h"

#include <mutex>

namespace {
std::mutex& source_mutex()
{
    static std::mutex m;
    return m;
}
std::function<boost::posix_time::ptime()>& source()
{
    static std::function<boost::posix_time::ptime()> f;
    return f;
}
} // namespace

boost::posix_time::ptime presyncclock::now()
{
    {
        std::lock_guard<std::mutex> lock(source_mutex());
        if (source())
            return source()();
    }
    return boost::posix_time::microsec_clock::local_time();
}

void presyncclock::set_source(std::function<boost::posix_time::ptime()> f)
{
    std::lock_guard<std::mutex> lock(source_mutex());
    source() = std::move(f);
}
