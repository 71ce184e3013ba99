#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

// Time as the path-state writer sees it; tests put a manual clock in.
class state_clock
{
public:
    virtual ~state_clock() = default;
    // Monotonic milliseconds, for the spacing of database passes.
    virtual std::int64_t steady_ms() = 0;
    // Milliseconds since the Unix epoch, for the re-notification times.
    virtual std::int64_t epoch_ms() = 0;
    // Waits on cv (lock held) for at most ms of this clock's time (ms < 0:
    // until notified); may return early, callers check their condition again.
    virtual void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::int64_t ms) = 0;

    static std::shared_ptr<state_clock> system();
};
