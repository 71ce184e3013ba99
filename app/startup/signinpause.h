#pragma once

#include "app/startup/frepeat.h"

// The start-up's pause between two sign-in attempts (refused tokens, an
// unreachable platform); false when the process is asked to stop. Tests of
// the whole start-up record the pauses instead of waiting them out.
inline frepeat::pauser& signin_pause()
{
    static frepeat::pauser current = [](std::uint32_t ms) {
        return stoprequest::instance().wait_for(std::chrono::milliseconds(ms));
    };
    return current;
}
