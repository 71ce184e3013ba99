#pragma once

#include <optional>

// Adjustments of the normal start asked on the command line ("sudo",
// "threadsnumber <count>", "calltimeout <seconds>"). They last for this process only; the start-up
// reads them when it creates the sync coordinator and hands them on.
namespace startoptions {

bool superuser_mode();
void set_superuser_mode(bool on);

// The transfer-thread count for both the presync and the sync phase; none
// when the command line gave no usable count.
std::optional<int> transfer_threads();
void set_transfer_threads(int count);

// The longest wait for the platform, in seconds ("calltimeout <seconds>"):
// every call time-out of the process is cut to it; none keeps the defaults.
std::optional<unsigned int> call_timeout();
void set_call_timeout(unsigned int seconds);

// Back to a fresh start (tests).
void reset();

} // namespace startoptions
