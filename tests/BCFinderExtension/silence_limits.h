#pragma once
// The extension's time limits for tests that wait a silent program out: one
// second where the program waits three (and two for a background menu).
#include "BCFinderExtension/CommunicationManager.h"

namespace extensiontest {

inline extension_time_limits silence_limits()
{
    extension_time_limits limits;
    limits.request = 1.0;
    limits.prefetch = 1.0;
    limits.batchPoll = std::chrono::milliseconds(1000);
    return limits;
}

} // namespace extensiontest
