/*
 * Each slot is a function-local static, built on the first call and shared by every later caller.
 */
#include "errors/error_services.h"

#include "MiscClasses/serviceslot.h"

serviceslot<error_task_stopper>& error_task_stopper_slot()
{
    static serviceslot<error_task_stopper> slot;
    return slot;
}

serviceslot<error_event_queue>& error_event_queue_slot()
{
    static serviceslot<error_event_queue> slot;
    return slot;
}
