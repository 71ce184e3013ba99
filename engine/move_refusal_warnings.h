#pragma once

#include <string>

// The user's warning that the platform forbade folder moves: the paths
// refused within 100 ms are shown together, as one message ("...MOVE..." for
// one path, "...MOVES..." for several).
namespace move_refusal_warnings {

// Makes this the executor's warning (start-up).
void install();
void add(const std::string& path);
// Shows the pending paths now; the timer started by the first add calls it.
void flush();

} // namespace move_refusal_warnings
