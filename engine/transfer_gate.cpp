#include "engine/transfer_gate.h"

#include <algorithm>

transfer_gate::transfer_gate(int capacity) : capacity_(std::max(capacity, 1)) {}

void transfer_gate::set_capacity(int capacity)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    capacity_ = std::max(capacity, 1);
    wake_front_locked();
}

int transfer_gate::capacity() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return capacity_;
}

bool transfer_gate::enter(const std::function<bool()>& give_up)
{
    std::unique_lock<std::mutex> lock(mutex_);
    waiter self;
    queue_.push_back(&self);
    self.turn.wait(lock, [&] { return give_up() || (queue_.front() == &self && inside_ < capacity_); });
    queue_.erase(std::find(queue_.begin(), queue_.end(), &self));
    const bool entered = !give_up();
    if (entered)
        ++inside_;
    // The next in line may be let in too, or is now in front. Woken under the
    // lock: a waiter leaves the queue, and its condition, only under it.
    wake_front_locked();
    return entered;
}

void transfer_gate::leave()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (inside_ > 0)
        --inside_;
    wake_front_locked();
}

void transfer_gate::wake()
{
    // Every waiter asks its give_up again.
    const std::lock_guard<std::mutex> lock(mutex_);
    for (waiter* queued : queue_)
        queued->turn.notify_one();
}

void transfer_gate::wake_front_locked()
{
    if (!queue_.empty() && inside_ < capacity_)
        queue_.front()->turn.notify_one();
}

int transfer_gate::inside() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return inside_;
}

int transfer_gate::waiting() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(queue_.size());
}
