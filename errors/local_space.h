#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

// Whether the local disk has room again after it was found full, and the
// watch that resumes the transfers by itself once it has (with or without
// a window to retry from).
namespace local_space {

// The room the downloads keep free beside a file.
constexpr std::uint64_t minimum_free = std::uint64_t(1) << 30;

// True when the downloads' temporary folder and every task's folder have at
// least minimum_free bytes free (a folder whose volume cannot be read counts
// as full).
bool available();

// Calls `check` every interval (asked again before each wait) on a thread of
// its own until it answers true or the watch is destroyed (which interrupts
// the wait and joins).
class watch
{
public:
    watch(std::function<std::chrono::milliseconds()> interval, std::function<bool()> check);
    ~watch();
    watch(const watch&) = delete;
    watch& operator=(const watch&) = delete;
    // The check answered true: the thread has ended or is ending.
    bool finished() const;

private:
    struct state;
    std::unique_ptr<state> state_;
};

// How often a full disk is looked at again (tests shorten it).
std::chrono::milliseconds check_interval();
void set_check_interval(std::chrono::milliseconds interval);

} // namespace local_space
