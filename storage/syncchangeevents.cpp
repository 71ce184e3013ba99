/*
 * Keeps one process-wide sink behind a mutex and passes task ids on to it.
 */
#include "storage/syncchangeevents.h"

#include <mutex>
#include <utility>

namespace {

// A function-local static is built on first use, so registering during static initialisation works
// too.
std::mutex& sink_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<syncchange_event_sink>& sink_slot()
{
    static std::shared_ptr<syncchange_event_sink> sink;
    return sink;
}

} // namespace

namespace syncchange_events {

void set_sink(std::shared_ptr<syncchange_event_sink> sink)
{
    std::lock_guard<std::mutex> lock(sink_mutex());
    sink_slot() = std::move(sink);
}

bool post(int taskId)
{
    // This copy keeps the sink alive through the call even if set_sink replaces it meanwhile.
    std::shared_ptr<syncchange_event_sink> sink;
    {
        std::lock_guard<std::mutex> lock(sink_mutex());
        sink = sink_slot();
    }
    // Called outside our own mutex: the sink takes the engine's locks.
    return sink ? sink->addSyncChangeEvent(taskId) : false;
}

} // namespace syncchange_events
