#pragma once

#include "MiscClasses/serviceslot.h"

// How long the platform client waits for the platform, in seconds. A listing
// is given `listing_first` and, after each time-out, `listing_step` more up
// to `listing_most`; other requests the same with their own figures; a
// transfer waits `transfer`; any call that moves nothing for `idle_deadline`
// ends whatever its own time-out. The start-up installs the process's values
// before any client is made.
namespace calltimeouts {

struct values
{
    unsigned int listing_first = 300;
    unsigned int listing_step = 120;
    unsigned int listing_most = 600;
    unsigned int request_first = 30;
    unsigned int request_step = 10;
    unsigned int request_most = 120;
    unsigned int transfer = 300;
    unsigned int idle_deadline = 300;
    // A folder of a recursive listing that failed for an unknown reason is
    // asked again after this pause, then twice and three times it (ms).
    unsigned int relist_pause_ms = 500;
};

// Every wait at most `seconds`, each growing to at most twice that (a
// platform that is known to answer fast, or a short-lived run).
values capped(unsigned int seconds);

// The start-up installs the waits chosen; empty: the defaults.
serviceslot<const values>& values_slot();
// The installed waits, else the defaults.
values current();

} // namespace calltimeouts
