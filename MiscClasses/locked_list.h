#pragma once

#include <QList>
#include <mutex>

// A container and the mutex that guards it, reachable only through a guard
// that holds the mutex for its own life (a std::mutex, so thread checkers
// see it):
//     auto queued = list.lock();
//     queued->append(event);
template <class Container> class locked
{
public:
    template <class Held> class basic_guard
    {
    public:
        basic_guard(std::mutex& mutex, Held& held) : lock_(mutex), held_(held) {}
        basic_guard(const basic_guard&) = delete;
        basic_guard& operator=(const basic_guard&) = delete;
        Held* operator->() const { return &held_; }
        Held& operator*() const { return held_; }

    private:
        std::lock_guard<std::mutex> lock_;
        Held& held_;
    };
    using guard = basic_guard<Container>;
    using const_guard = basic_guard<const Container>;

    guard lock() { return guard(mutex_, held_); }
    const_guard lock() const { return const_guard(mutex_, held_); }

    // A copy taken under the lock.
    Container copy() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }
    int size() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(held_.size());
    }
    bool empty() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_.isEmpty();
    }

private:
    mutable std::mutex mutex_;
    Container held_;
};

// The usual case: a list of shared events.
template <class T> using locked_list = locked<QList<T>>;
