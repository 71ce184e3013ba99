/*
 * Holds one stop flag under a mutex, paired with a condition variable: request() sets it and wakes
 * the waiters, and it stays set until reset(). wait_for sleeps on that condition, while
 * wait_for_caller is built from short wait_for calls so that it can also look at the calling
 * thread's Boost interruption flag.
 */
#include "MiscClasses/stoprequest.h"

#include <algorithm>
#include <boost/thread/thread.hpp>

stoprequest& stoprequest::instance()
{
    static stoprequest request;
    return request;
}

void stoprequest::request()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requested_ = true;
    }
    changed_.notify_all();
}

bool stoprequest::requested() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requested_;
}

bool stoprequest::wait_for(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before sleeping too, so a stop requested earlier returns false at
    // once.
    return !changed_.wait_for(lock, limit, [this] { return requested_; });
}

bool stoprequest::caller_stopping() const
{
    return requested() || boost::this_thread::interruption_requested();
}

bool stoprequest::wait_for_caller(std::chrono::milliseconds limit)
{
    // A thread's interruption wakes no condition of ours: looked at in slices.
    constexpr std::chrono::milliseconds slice(100);
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (boost::this_thread::interruption_requested())
            return false;
        // Rounded up: the wait never ends before its time.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        // A limit of 250 ms is waited as about 100, 100 and 50 ms.
        if (!wait_for(std::min(left, slice)))
            return false;
    }
}

void stoprequest::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requested_ = false;
}
