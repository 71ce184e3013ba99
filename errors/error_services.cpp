#include "errors/error_services.h"

#include "MiscClasses/serviceslot.h"

namespace {
serviceslot<error_task_stopper>& stopper_slot()
{
    static serviceslot<error_task_stopper> slot;
    return slot;
}
serviceslot<error_event_queue>& queue_slot()
{
    static serviceslot<error_event_queue> slot;
    return slot;
}
} // namespace

void error_task_stopper::install(std::shared_ptr<error_task_stopper> implementation)
{
    stopper_slot().install(std::move(implementation));
}

std::shared_ptr<error_task_stopper> error_task_stopper::current()
{
    return stopper_slot().get();
}

void error_event_queue::install(std::shared_ptr<error_event_queue> implementation)
{
    queue_slot().install(std::move(implementation));
}

std::shared_ptr<error_event_queue> error_event_queue::current()
{
    return queue_slot().get();
}
