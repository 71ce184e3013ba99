#pragma once

#include "platform/fd_guard.h"

#include <chrono>

namespace platform {

// A pause a thread takes between passes, cut short once `raise` is called
// from another thread. One system call per pause: a loop that runs twenty
// times a second costs about half of what a condition variable's timed wait does.
class pause_signal
{
public:
    pause_signal();
    pause_signal(const pause_signal&) = delete;
    pause_signal& operator=(const pause_signal&) = delete;

    // Waits for `pause`, or less once raised; true when raised.
    bool wait(std::chrono::milliseconds pause) const;
    // Raised until `lower`: every wait from now on returns at once.
    void raise();
    void lower();
    bool raised() const;

private:
    fd_guard fd_;
};

} // namespace platform
