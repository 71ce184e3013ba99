/*
 * Provides the event stream's pause, through a replaceable sleeper or, without one, a wait that
 * the program's stop can end.
 */
#include "api/eventpause.h"

#include "MiscClasses/stoprequest.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace eventpause {

namespace {

std::mutex sleeper_mutex;
sleeper current_sleeper;

} // namespace

void set_sleeper(sleeper replacement)
{
    std::lock_guard<std::mutex> lock(sleeper_mutex);
    current_sleeper = std::move(replacement);
}

void wait(int milliseconds)
{
    sleeper chosen;
    {
        std::lock_guard<std::mutex> lock(sleeper_mutex);
        // Copied under the lock and called after its release, so a long pause does not block
        // set_sleeper.
        chosen = current_sleeper;
    }
    if (chosen)
        chosen(milliseconds);
    else
        // The program's stop cuts the pause short.
        stoprequest::instance().wait_for(std::chrono::milliseconds(milliseconds));
}

} // namespace eventpause
