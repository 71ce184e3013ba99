/*
 * Builds a raw remote event on the heap from the given fields, for callers such as
 * remotesort::requeue, which passes it to the queue.
 */
#include "presync/rawremotemaker.h"

#include "model/rawevents.h"

rawremoteevent* make_remote_event(int type, std::uint64_t event_id, std::int64_t target_id,
                                  std::int64_t parent_id, int task_id, const std::string& author)
{
    auto* event = new rawremoteevent();
    event->type = type;
    event->event_id = event_id;
    event->target_id = target_id;
    event->parent_id = parent_id;
    event->task_id = task_id;
    event->author = author;
    return event;
}
