#pragma once

#include <chrono>

namespace platform {

// Asks the kernel to run the calling thread in turns of `slice` at most
// (its time-sharing policy and niceness kept). A thread with short turns is
// picked soon after it wakes, instead of waiting out the turn of whatever
// runs there: for a thread that answers requests one after another while
// their senders share its cores. The kernel bounds the value (0.1 to 100 ms)
// and older kernels leave it unused. False when the kernel refused.
bool ask_short_slice(std::chrono::microseconds slice);

} // namespace platform
