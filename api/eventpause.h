#pragma once

#include <functional>

// How the event stream waits before it asks again: the calling thread sleeps.
// Tests put a recorder in its place, so no test waits on the wall clock.
namespace eventpause {

using sleeper = std::function<void(int milliseconds)>;

// An empty function puts the real sleep back.
void set_sleeper(sleeper replacement);
void wait(int milliseconds);

// Between two attempts of a page that got no answer or could not be read.
constexpr int retry_ms = 5000;
// How often a page that cannot be read is asked for again before the chain ends.
constexpr int unreadable_page_retries = 3;

} // namespace eventpause
