#pragma once

#include "MiscClasses/serviceslot.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <functional>

// Local time as the pipeline reads it (wait deadlines, quiet times). The
// start-up installs the system clock; tests put a clock of their own in.
namespace presyncclock {
using source = std::function<boost::posix_time::ptime()>;
serviceslot<const source>& source_slot();
// The system's local time.
boost::posix_time::ptime system_now();
// The installed source's time, else the system's.
boost::posix_time::ptime now();
} // namespace presyncclock
