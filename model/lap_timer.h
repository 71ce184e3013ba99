#pragma once

#include <chrono>
#include <string>

// Wall and processor time of one run, reported the way the timing log
// lines show it.
class lap_timer
{
public:
    lap_timer();
    // "<wall>s wall, <user>s user + <system>s system = <cpu>s CPU (<n>%)".
    std::string stop() const;

private:
    std::chrono::steady_clock::time_point wall_;
    double user_ = 0, system_ = 0;
};
