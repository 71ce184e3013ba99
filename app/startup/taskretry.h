#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// A task whose start failed is tried again, with pauses that double from a
// few seconds up to a few minutes, until it starts or the program is asked
// to stop; each failure tells the user which folder waits and for how long.
namespace taskretry {

constexpr std::uint32_t first_pause_ms = 5000;
constexpr std::uint32_t longest_pause_ms = 180000;

// The pause after the given failed attempt (1 for the first).
std::uint32_t pause_after(std::uint32_t failures);

// Calls `attempt` until it succeeds (true) or a pause is cut short by the
// stop request (false). Pauses go through frepeat's pauser.
bool until_started(const std::string& folder, int task_id, const std::function<bool()>& attempt);

// Held around each start of a task: the start-up's own and the later tries
// run one at a time.
std::mutex& start_mutex();

// Runs until_started on a thread of its own, so that the tasks after one
// that failed start without waiting for it. `attempt` takes start_mutex
// itself.
void retry_later(const std::string& folder, int task_id, std::function<bool()> attempt);

// Joins the later tries; their waits end with the stop request, made before.
void join_later_tries();

} // namespace taskretry
