#pragma once

#include "MiscClasses/serviceslot.h"

class engine_clock;
class engine_scheduler;

// The clock and the scheduler of the waits the coordinator takes when it is
// made without its own (the process's engine). The start-up installs the
// system clock and Qt timers; scenario tests install a manual clock here
// before the engine is made, to run its waits without waiting them out.
serviceslot<engine_clock>& engine_clock_slot();
serviceslot<engine_scheduler>& engine_scheduler_slot();
