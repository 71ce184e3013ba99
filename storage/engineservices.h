#pragma once

#include "MiscClasses/serviceslot.h"

#include <memory>

// What the storage layer asks of the event engine, which sits above it. The
// engine registers its implementation at start-up; until then the calls do
// nothing and a posted event is reported as not queued.
class engineservices
{
public:
    virtual ~engineservices() = default;
    // Drops the queued remote events of the task from the engine's lists.
    virtual void removeRemoteEventInTask(int taskId) = 0;
    // Drops the queued local events of the task.
    virtual void removeLocalEventInTask(int taskId) = 0;
    // Queues a sync-type-changed event for the task; true when it was queued.
    // Called while the folder cache's mutex is held: the implementation may
    // take config.db's mutex and its own list locks, nothing else of ours.
    virtual bool addSyncChangeEvent(int taskId) = 0;
};

// The seam's implementation, installed at start-up.
serviceslot<engineservices>& engineservices_slot();
