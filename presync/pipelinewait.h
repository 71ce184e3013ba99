#pragma once

#include "MiscClasses/serviceslot.h"

#include <functional>

// Waits of the pipeline's threads. Every pause is an interruption point of
// the thread library: a stop request ends it at once.
namespace pipelinewait {

// How a pause is waited: the start-up installs system_pause; tests put a
// faster one in first (it must stay an interruption point).
using pauser = std::function<void(int milliseconds)>;
serviceslot<const pauser>& pauser_slot();
void system_pause(int milliseconds);

// Through the installed pauser, else system_pause.
void pause(int milliseconds);

// Waits, 500 ms at a time, while the platform connection is not usable;
// true when it had to wait.
bool wait_for_connection();

// The delay before the next try after a failure: 500 ms, doubled after
// each further failure, at most 60 s.
class backoff
{
public:
    static constexpr int FIRST_MS = 500;
    static constexpr int MAX_MS = 60000;

    int next();
    void reset() { current = 0; }
    int last() const { return current; }

private:
    int current = 0;
};

} // namespace pipelinewait
