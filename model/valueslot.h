#pragma once

#include <mutex>

// A value (a factory, a set of callbacks) that the start-up installs and
// other threads read: each reader gets its own copy under the lock.
template <typename Value> class valueslot
{
public:
    void set(Value value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        value_ = std::move(value);
    }
    Value get() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    Value value_{};
};
