/*
 * Keeps each slot in a function-local static, built on first use, so callers need no
 * initialisation order.
 */
#include "engine/engine_time_seams.h"

#include "engine/engine_neighbours.h"
#include "engine/engine_timing.h"

serviceslot<engine_clock>& engine_clock_slot()
{
    static serviceslot<engine_clock> slot;
    return slot;
}

serviceslot<engine_scheduler>& engine_scheduler_slot()
{
    static serviceslot<engine_scheduler> slot;
    return slot;
}
