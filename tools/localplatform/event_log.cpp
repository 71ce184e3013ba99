/*
 * Keeps the events in id order under one mutex and hands out slices of them. Appending gives out
 * growing ids; since_locked bisects on them and leaves out what is held back or not yet published.
 * Long polls sleep on one condition variable and look again when an append, a release, a publish
 * or the end of holds wakes them. appended_after skips both limits, so events can be stored before
 * publish lets them out.
 */
#include "tools/localplatform/event_log.h"

#include <algorithm>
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
    // Waiters test their condition again once the mutex is free, so an event that is held back or
    // unpublished wakes them without answering them.
    appended_.notify_all();
    return event.id;
}

std::vector<PlatformEvent> EventLog::since(std::uint64_t from, std::size_t limit) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return since_locked(from, limit);
}

// The caller must hold mutex_, which is why wait_since can use this inside its wait. With ids 1 to
// 5, `from` 2 and held_from_ 4, the result is 2 and 3, or just 2 when `limit` is 1.
std::vector<PlatformEvent> EventLog::since_locked(std::uint64_t from, std::size_t limit) const
{
    // Ids grow with the log, so the first wanted event is found by bisection.
    const auto before = [](const PlatformEvent& event, std::uint64_t id) { return event.id < id; };
    auto first = std::lower_bound(events_.begin(), events_.end(), from, before);
    // Searching from `first` keeps the range valid: when `from` lies beyond the held id, both ends
    // meet and nothing is returned.
    auto end = held_from_ == 0 ? events_.end() : std::lower_bound(first, events_.end(), held_from_, before);
    if (stored_only_)
        end = std::min(
            end, std::upper_bound(first, end, published_, [](std::uint64_t id, const PlatformEvent& event) {
                return id < event.id;
            }));
    const std::size_t count = std::min<std::size_t>(limit, static_cast<std::size_t>(end - first));
    return std::vector<PlatformEvent>(first, first + static_cast<std::ptrdiff_t>(count));
}

std::vector<PlatformEvent> EventLog::wait_since(std::uint64_t from, std::size_t limit,
                                                std::chrono::milliseconds hold,
                                                std::chrono::nanoseconds* waited) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto start = std::chrono::steady_clock::now();
    // The condition is tested before sleeping too, so events already there are answered at once.
    // After a time-out the read below gives an empty list.
    appended_.wait_for(lock, hold, [&] { return holds_ended_ || !since_locked(from, 1).empty(); });
    if (waited != nullptr)
        *waited += std::chrono::steady_clock::now() - start;
    return since_locked(from, limit);
}

void EventLog::set_page_size(std::size_t events)
{
    std::lock_guard<std::mutex> lock(mutex_);
    page_size_ = std::max<std::size_t>(events, 1);
}

std::size_t EventLog::page_size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return page_size_;
}

void EventLog::set_poll_hold(std::chrono::milliseconds hold)
{
    std::lock_guard<std::mutex> lock(mutex_);
    poll_hold_ = hold;
}

void EventLog::end_holds()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        holds_ended_ = true;
    }
    appended_.notify_all();
}

std::chrono::milliseconds EventLog::poll_hold() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return poll_hold_;
}

void EventLog::hold()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A second hold keeps the earlier start; moving it up would let out events already kept back.
    if (held_from_ == 0)
        held_from_ = next_id_;
}

void EventLog::release()
{
    std::lock_guard<std::mutex> lock(mutex_);
    held_from_ = 0;
    appended_.notify_all();
}

std::vector<PlatformEvent> EventLog::all() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::uint64_t EventLog::latest() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (events_.empty())
        return 0;
    return stored_only_ ? std::min(events_.back().id, published_) : events_.back().id;
}

void EventLog::publish_when_stored()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stored_only_ = true;
    published_ = events_.empty() ? 0 : events_.back().id;
}

void EventLog::publish(std::uint64_t through)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The mark only moves forward, so a late call with a lower id cannot hide events already
    // shown.
    if (through <= published_)
        return;
    published_ = through;
    appended_.notify_all();
}

std::vector<PlatformEvent> EventLog::appended_after(std::uint64_t id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto first =
        std::upper_bound(events_.begin(), events_.end(), id,
                         [](std::uint64_t from, const PlatformEvent& event) { return from < event.id; });
    return std::vector<PlatformEvent>(first, events_.end());
}

void EventLog::set_next_id(std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Going from 5 to 9 just leaves a gap, which bisection does not mind; a lower id would break
    // the order the searches rely on.
    if (id < next_id_)
        throw std::logic_error("event ids only grow");
    next_id_ = id;
}

} // namespace ruvedtest
