/*
 * Numbers platform events and keeps them in the order they were added, with one mutex around each
 * call and copies handed out, so readers can work while other threads append.
 */
#include "tests/support/fakeplatform/event_log.h"

#include <stdexcept>

namespace ruvedtest {

std::uint64_t EventLog::append(const std::string& action, const std::string& type, std::uint64_t target_id,
                               std::uint64_t parent_id, const std::string& author)
{
    std::lock_guard<std::mutex> lock(mutex_);
    PlatformEvent event;
    event.id = next_id_++;
    event.action = action;
    event.type = type;
    event.target_id = target_id;
    event.parent_id = parent_id;
    event.author = author;
    events_.push_back(event);
    return event.id;
}

// `from` is included: a reader that last saw event 7 asks from 8.
std::vector<PlatformEvent> EventLog::since(std::uint64_t from, std::size_t limit) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<PlatformEvent> out;
    for (const PlatformEvent& event : events_) {
        if (out.size() >= limit)
            break;
        if (event.id >= from)
            out.push_back(event);
    }
    return out;
}

std::vector<PlatformEvent> EventLog::all() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::uint64_t EventLog::latest() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.empty() ? 0 : events_.back().id;
}

// Jumping ahead leaves a gap, while going back would break the rising order that latest() relies
// on when it takes the last event's id.
void EventLog::set_next_id(std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (id < next_id_)
        throw std::logic_error("event ids only grow");
    next_id_ = id;
}

} // namespace ruvedtest
