#include "engine/transfer_gate.h"

#include <algorithm>

transfer_gate::transfer_gate(int capacity) : capacity_(std::max(capacity, 1)) {}

void transfer_gate::set_capacity(int capacity)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int wanted = std::max(capacity, 1);
        if (wanted == capacity_)
            return;
        capacity_ = wanted;
    }
    changed_.notify_all();
}

int transfer_gate::capacity() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return capacity_;
}

bool transfer_gate::enter(const std::function<bool()>& give_up)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    queue_.push_back(ticket);
    changed_.wait(lock, [&] { return give_up() || (queue_.front() == ticket && inside_ < capacity_); });
    queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
    const bool entered = !give_up();
    if (entered)
        ++inside_;
    lock.unlock();
    // The next in line may be let in too, or moved to the front.
    changed_.notify_all();
    return entered;
}

void transfer_gate::leave()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (inside_ > 0)
            --inside_;
    }
    changed_.notify_all();
}

void transfer_gate::wake()
{
    {
        // Taken so that a waiter between its check and its sleep sees the wake.
        std::lock_guard<std::mutex> lock(mutex_);
    }
    changed_.notify_all();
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
