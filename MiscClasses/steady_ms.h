#pragma once

#include <chrono>
#include <cstdint>

// Milliseconds of the steady clock: the default clock of the short-lived
// memories, which tests replace with one of their own.
inline std::int64_t steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
