/*
 * Limits how many threads are inside at once and serves the others first come, first served. enter
 * either passes directly or queues a waiter and sleeps; leave, set_capacity and enter itself call
 * grant_locked, which counts the front waiters inside on their behalf. The mutex guards the count,
 * the queue and the granted marks, and granted waiters are signalled after it is released.
 */
#include "engine/transfer_gate.h"

#include <algorithm>

transfer_gate::transfer_gate(int capacity) : capacity_(std::max(capacity, 1)) {}

void transfer_gate::set_capacity(int capacity)
{
    std::vector<waiter_ptr> granted;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        capacity_ = std::max(capacity, 1);
        granted = grant_locked();
    }
    signal(granted);
}

int transfer_gate::capacity() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return capacity_;
}

// give_up runs with the mutex held, so it must not call back into this gate: the mutex is not
// recursive. Each true result must be paired with one leave().
bool transfer_gate::enter(const std::function<bool()>& give_up)
{
    std::vector<waiter_ptr> granted;
    bool entered = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // A free place is not enough: with others queued, a newcomer lines up behind them instead
        // of overtaking.
        if (queue_.empty() && inside_ < capacity_ && !give_up()) {
            ++inside_;
            return true;
        }
        const waiter_ptr self = std::make_shared<waiter>();
        queue_.push_back(self);
        granted = grant_locked();
        // A wake-up may be an old one (wake() asks every waiter): the state
        // under the lock decides.
        while (!self->granted && !give_up()) {
            lock.unlock();
            signal(granted);
            granted.clear();
            self->sleep();
            lock.lock();
        }
        // grant_locked sets the mark and takes the waiter off the queue in one locked step, so an
        // unmarked waiter is still queued and the find succeeds.
        if (!self->granted) {
            queue_.erase(std::find(queue_.begin(), queue_.end(), self));
        } else if (give_up()) {
            // Given a turn it no longer wants: it goes to the next in line.
            --inside_;
        } else {
            entered = true;
        }
        // The one behind may move up.
        const std::vector<waiter_ptr> more = grant_locked();
        granted.insert(granted.end(), more.begin(), more.end());
    }
    signal(granted);
    return entered;
}

void transfer_gate::leave()
{
    std::vector<waiter_ptr> granted;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The guard keeps the count from going below zero when nobody is inside.
        if (inside_ > 0)
            --inside_;
        granted = grant_locked();
    }
    signal(granted);
}

void transfer_gate::wake()
{
    // Every waiter asks its give_up again.
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const waiter_ptr& queued : queue_)
        queued->wake();
}

std::vector<transfer_gate::waiter_ptr> transfer_gate::grant_locked()
{
    std::vector<waiter_ptr> granted;
    // Lowering the capacity turns nobody out: with 3 inside and a capacity of 2, no turn is
    // granted until two have left.
    while (!queue_.empty() && inside_ < capacity_) {
        waiter_ptr front = std::move(queue_.front());
        queue_.pop_front();
        front->granted = true;
        ++inside_;
        granted.push_back(std::move(front));
    }
    return granted;
}

void transfer_gate::signal(const std::vector<waiter_ptr>& granted)
{
    for (const waiter_ptr& waiter : granted)
        waiter->wake();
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
