#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// The process's request to stop (the application quits). Waits of the
// start-up end early once it is made.
class stoprequest
{
public:
    static stoprequest& instance();

    void request();
    bool requested() const;
    // Waits at most `limit`; false when the stop was asked (before or during).
    bool wait_for(std::chrono::milliseconds limit);
    // Back to a fresh start (tests).
    void reset();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool requested_ = false;
};
