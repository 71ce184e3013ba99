/*
 * Supplies the platform client's waits, taken from the installed values or else the defaults, and
 * derives shorter sets from a cap.
 */
#include "api/calltimeouts.h"

#include <algorithm>

namespace calltimeouts {

values capped(unsigned int seconds)
{
    // Zero counts as 1. A cap of 20 gives requests a first wait of 20, a step of 10 and a maximum
    // of 40; a cap above a default leaves that default unchanged.
    const unsigned int first = std::max(1u, seconds);
    const values defaults;
    values chosen;
    chosen.listing_first = std::min(defaults.listing_first, first);
    chosen.listing_step = std::min(defaults.listing_step, first);
    chosen.listing_most = std::min<unsigned int>(defaults.listing_most, 2 * first);
    chosen.request_first = std::min(defaults.request_first, first);
    chosen.request_step = std::min(defaults.request_step, first);
    chosen.request_most = std::min<unsigned int>(defaults.request_most, 2 * first);
    chosen.transfer = std::min(defaults.transfer, first);
    chosen.idle_deadline = std::min(defaults.idle_deadline, first);
    return chosen;
}

serviceslot<const values>& values_slot()
{
    static serviceslot<const values> slot;
    return slot;
}

values current()
{
    const std::shared_ptr<const values> installed = values_slot().get();
    return installed ? *installed : values();
}

} // namespace calltimeouts
