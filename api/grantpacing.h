#pragma once

#include <atomic>

// Spacing of token grants after the platform signed in another account than
// the configured one: each refusal in a row doubles the pause before the next
// grant, up to a few minutes; an accepted grant ends the pauses.
class grantpacing
{
public:
    static constexpr int first_pause_ms = 5000;
    static constexpr int longest_pause_ms = 180000;

    // 0 while the last grant was not refused.
    int pause_before_grant() const
    {
        const unsigned int count = refusals_.load();
        if (count == 0)
            return 0;
        int pause = first_pause_ms;
        for (unsigned int i = 1; i < count && pause < longest_pause_ms; ++i)
            pause *= 2;
        return pause < longest_pause_ms ? pause : longest_pause_ms;
    }
    void refused() { ++refusals_; }
    void accepted() { refusals_ = 0; }

private:
    std::atomic<unsigned int> refusals_{0};
};
