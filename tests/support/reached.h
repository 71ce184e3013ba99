#pragma once

// A bounded wait on a condition that another thread makes true, for tests of
// threads that work on their own (no sleeps: the waiter yields).

#include <chrono>
#include <functional>
#include <thread>

namespace ruvedtest {

// True once `condition` holds; false if it still does not after 20 s.
inline bool reached(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace ruvedtest
