#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

// The kernel's struct sched_attr: its own header clashes with <sched.h>.
struct schedule_attributes
{
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime; // for time-sharing threads: the turn asked for, in ns
    std::uint64_t deadline;
    std::uint64_t period;
    std::uint32_t utilisation_min;
    std::uint32_t utilisation_max;
};

// Asks the kernel to run the calling thread in turns of `slice` at most
// (its time-sharing policy and niceness kept). A thread with short turns is
// picked soon after it wakes, instead of waiting out the turn of whatever
// runs there: for a thread that answers requests one after another while
// their senders share its cores. The kernel bounds the value (0.1 to 100 ms)
// and older kernels leave it unused. False when the kernel refused.
bool ask_short_slice(std::chrono::microseconds slice);

} // namespace platform
