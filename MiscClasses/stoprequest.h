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
    // The program stops, or the thread calling is asked to end (a worker
    // thread being joined): a retry loop gives up.
    bool caller_stopping() const;
    // `wait_for`, also ended when the calling thread is asked to end; false
    // when either happened.
    bool wait_for_caller(std::chrono::milliseconds limit);
    // Back to a fresh start (tests).
    void reset();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool requested_ = false;
};
