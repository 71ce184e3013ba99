#pragma once

#include <memory>

// Where the folder cache announces that a selective-sync change has counted
// down all its events. The engine, which sits above the storage layer,
// registers its implementation at start-up; tests install a recording double.
class syncchange_event_sink
{
public:
    virtual ~syncchange_event_sink() = default;
    // Queues a sync-type-changed event for the task; true when it was queued.
    virtual bool addSyncChangeEvent(int taskId) = 0;
};

namespace syncchange_events {

// Replaces the registered sink; an empty pointer removes it.
void set_sink(std::shared_ptr<syncchange_event_sink> sink);
// Forwards to the registered sink; false when none is registered.
bool post(int taskId);

} // namespace syncchange_events
