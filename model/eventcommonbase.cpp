/*
 * Keeps an event's deadline as an entry of its property bag: one method writes it, the other reads
 * it and removes it once passed.
 */
#include "model/eventcommonbase.h"

#include "model/presyncclock.h"

#include <boost/date_time/posix_time/posix_time.hpp>

const char* const eventcommonbase::WAIT_END_DATE_KEY = "wait_end_date";

genericcontainer<std::string>* eventcommonbase::get_infos()
{
    return infos.get();
}

void eventcommonbase::set_wait_time(unsigned int seconds)
{
    const unsigned int wait = seconds == 0 ? 60 : seconds;
    get_infos()->set(WAIT_END_DATE_KEY, presyncclock::now() + boost::posix_time::seconds(wait));
}

bool eventcommonbase::wait_time_exceeded()
{
    // Tested first so that a mere question does not create the bag.
    if (!infos.is_initialised())
        return true;
    try {
        auto* bag = get_infos();
        const auto end = bag->get<boost::posix_time::ptime>(WAIT_END_DATE_KEY);
        // The comparison is strict: at the exact moment of the deadline the event is still held.
        if (presyncclock::now() > end) {
            bag->remove(WAIT_END_DATE_KEY);
            return true;
        }
        return false;
    } catch (...) {
        // No deadline stored (or an unreadable one): nothing holds the event.
        return true;
    }
}
