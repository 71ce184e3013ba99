#pragma once

#include <boost/date_time/posix_time/posix_time.hpp>
#include <functional>

// Local time as the pipeline reads it (wait deadlines, quiet times). Tests
// put a clock of their own in; an empty function restores the system clock.
namespace presyncclock {
boost::posix_time::ptime now();
void set_source(std::function<boost::posix_time::ptime()> source);
} // namespace presyncclock
