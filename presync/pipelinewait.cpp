/*
 * Supplies the pipeline's waits: the connection wait polls through the replaceable pause, while
 * backoff only computes delays and leaves the sleeping to its user.
 */
#include "presync/pipelinewait.h"

#include "api/apimanager.h"

#include <algorithm>
#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>

namespace pipelinewait {

serviceslot<const pauser>& pauser_slot()
{
    static serviceslot<const pauser> slot;
    return slot;
}

void system_pause(int milliseconds)
{
    boost::this_thread::sleep_for(boost::chrono::milliseconds(milliseconds));
}

void pause(int milliseconds)
{
    // The shared pointer keeps the pauser alive during the call, even if another is installed
    // meanwhile.
    if (const std::shared_ptr<const pauser> installed = pauser_slot().get())
        (*installed)(milliseconds);
    else
        system_pause(milliseconds);
}

bool wait_for_connection()
{
    bool waited = false;
    while (apimanager::get_instance()->get_connection_state() != brinx::connectionstate::connected) {
        pause(500);
        waited = true;
    }
    return waited;
}

int backoff::next()
{
    // Successive calls give 500, 1000, 2000 and so on up to 32000, then 60000, because 64000 is
    // capped.
    current = current == 0 ? FIRST_MS : std::min(current * 2, MAX_MS);
    return current;
}

} // namespace pipelinewait
