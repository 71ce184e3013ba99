#pragma once

#include <chrono>
#include <string>

// The log of refused connections: another local user can open them by the
// hundred thousand, so only the first is written at once; the others are
// counted and written as one line per interval.
class refusalcount
{
public:
    using clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds default_interval{60};

    explicit refusalcount(clock::duration interval = default_interval) : interval_(interval) {}

    // The line to log for a refusal at `now`, or "" when it is only counted.
    std::string refused(clock::time_point now);
    // The line of the refusals counted and not written yet, once their
    // interval has passed at `now`; "" otherwise.
    std::string due(clock::time_point now);
    // Refusals counted and not written yet.
    unsigned long long pending() const { return pending_; }

    static const char* const first_line;

private:
    std::string count_line();

    clock::duration interval_;
    bool logged_ = false;
    clock::time_point last_line_{};
    unsigned long long pending_ = 0;
};
