#pragma once

#include "model/state_clock.h"
#include "tests/support/time_factor.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ruvedtest {

// A clock that only moves when the test advances it. The waiter polls in
// 1 ms real-time slices; settle() returns once the waiter has looked at the
// clock after the last advance, so any pass that time made due has run.
class ManualStateClock : public state_clock
{
public:
    static constexpr std::int64_t epoch_base = 1700000000000;

    std::int64_t steady_ms() override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return now_;
    }
    std::int64_t epoch_ms() override { return epoch_base + steady_ms(); }
    void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::int64_t ms) override
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            asked_ = ms;
            if (seen_ != generation_) {
                seen_ = generation_;
                calls_ = 0;
            }
            ++calls_;
        }
        waited_.notify_all();
        cv.wait_for(lock, std::chrono::milliseconds(1));
    }

    void advance(std::int64_t ms)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        now_ += ms;
        ++generation_;
    }
    // Two wait calls after the last advance: the second one's check of the
    // time came after the advance.
    bool settle(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        std::unique_lock<std::mutex> guard(mutex_);
        return waited_.wait_for(guard, scaled(timeout), [&] { return seen_ == generation_ && calls_ >= 2; });
    }
    bool advance_and_settle(std::int64_t ms)
    {
        advance(ms);
        return settle();
    }

    // The time the last wait asked for (-1: until woken).
    std::int64_t asked()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return asked_;
    }

private:
    std::mutex mutex_;
    std::int64_t asked_ = 0;
    std::condition_variable waited_;
    std::int64_t now_ = 0;
    unsigned long long generation_ = 0;
    unsigned long long seen_ = ~0ULL;
    int calls_ = 0;
};

} // namespace ruvedtest
