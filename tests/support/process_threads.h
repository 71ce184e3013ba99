#pragma once

#include <cstddef>
#include <functional>

namespace ruvedtest {

// Threads of this process, as the kernel lists them.
std::size_t process_threads();

// Waits (limit times the run's time factor) until the process has no more
// than `count` threads; true once it has.
bool threads_back_to(std::size_t count, int limit_ms = 30000);

// Runs the test again in a fresh copy of the program up to `body` and ends
// that process right after it with `_exit`, with whatever `body` left behind
// still there (as the process ends with its long-lived objects). Expects the
// copy to end with status 0: `body` returned true and ThreadSanitizer, in
// its build, found nothing at the end (a thread that ended and that nobody
// joined is one of its reports).
void expect_clean_end(const std::function<bool()>& body);

} // namespace ruvedtest
