/*
 * Queues remote events and counts them by key, so a repeat is found with one hash lookup. The
 * event list and the key list stay parallel, index for index, so an insertion or removal must
 * update both as well as the count. Events must not be null, since their key is read on entry.
 */
#include "engine/first_sync_queue.h"

#include <functional>

first_sync_queue::key first_sync_queue::key_of(const RemoteEventEntity& event)
{
    return key{event.getEventType(), event.getTargetId(), event.getParentId(), event.getTaskId()};
}

std::size_t first_sync_queue::key_hash::operator()(const key& k) const
{
    std::size_t h = std::hash<long long>()(k.target);
    for (const long long part : {static_cast<long long>(k.type), k.parent, static_cast<long long>(k.task)})
        h = h * 1000003u ^ std::hash<long long>()(part);
    return h;
}

bool first_sync_queue::holds_like(const RemoteEventEntity& event) const
{
    return counts_.count(key_of(event)) != 0;
}

void first_sync_queue::prepend(const remote_ptr& event)
{
    const key k = key_of(*event);
    events_.prepend(event);
    keys_.push_front(k);
    ++counts_[k];
}

void first_sync_queue::append(const remote_ptr& event)
{
    const key k = key_of(*event);
    events_.append(event);
    keys_.push_back(k);
    ++counts_[k];
}

first_sync_queue::remote_ptr first_sync_queue::take_first()
{
    // The queue must not be empty. forget receives the front key by reference, so it has to run
    // before the pop destroys that key.
    forget(keys_.front());
    keys_.pop_front();
    return events_.takeFirst();
}

void first_sync_queue::forget(const key& k)
{
    const auto found = counts_.find(k);
    // A key leaves at zero because holds_like tests presence alone. With two equal events the
    // count is 2; after one is taken it is 1 and a repeat is still reported.
    if (found != counts_.end() && --found->second == 0)
        counts_.erase(found);
}
