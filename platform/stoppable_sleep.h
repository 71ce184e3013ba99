#pragma once

#include "platform/fd_guard.h"

#include <atomic>
#include <chrono>

namespace platform {

// A thread's pause between passes that another thread can end at once.
// A pause that runs its course costs one system call (a condition
// variable's timed wait costs two: the wait and the mutex's wake-up).
class stoppable_sleep
{
public:
    stoppable_sleep();
    stoppable_sleep(const stoppable_sleep&) = delete;
    stoppable_sleep& operator=(const stoppable_sleep&) = delete;

    // Sleeps for `pause`; true as soon as stop() was called (also before).
    bool sleep_for(std::chrono::milliseconds pause) const;
    // Ends every pause, this one and all later ones, until rearm().
    void stop();
    void rearm();

private:
    fd_guard signal_;
    std::atomic<bool> stopped_{false};
};

} // namespace platform
