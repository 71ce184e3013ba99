/*
 * Gives the local time from an installed source, or from the system when the slot is empty.
 */
#include "model/presyncclock.h"

serviceslot<const presyncclock::source>& presyncclock::source_slot()
{
    static serviceslot<const source> slot;
    return slot;
}

boost::posix_time::ptime presyncclock::system_now()
{
    return boost::posix_time::microsec_clock::local_time();
}

boost::posix_time::ptime presyncclock::now()
{
    // Holding the shared_ptr keeps the source alive during the call.
    if (const std::shared_ptr<const source> installed = source_slot().get())
        return (*installed)();
    return system_now();
}
