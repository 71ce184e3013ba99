#pragma once

#include "MiscClasses/serviceslot.h"
#include "model/RemoteEventEntity.h"

#include <memory>
#include <string>

// What the sync-error registry needs of the layers above it. The start-up
// installs each; until then the calls do nothing and report it.

// Stops the synchronisation of a task (remove: also drops the task from the
// configuration).
class error_task_stopper
{
public:
    virtual ~error_task_stopper() = default;
    virtual void stop_task_synchronization(int task, const std::string& folder, bool remove) = 0;
};

class error_event_queue
{
public:
    virtual ~error_event_queue() = default;
    virtual void add_local_add_event(int task, const std::string& path) = 0;
    virtual void add_remote_event(const RemoteEventEntity& event) = 0;
};

// The seam's implementation, installed at start-up.
serviceslot<error_event_queue>& error_event_queue_slot();

// The seam's implementation, installed at start-up.
serviceslot<error_task_stopper>& error_task_stopper_slot();
