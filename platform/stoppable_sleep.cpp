/*
 * Lets a thread pause in poll() on an eventfd that another thread makes readable to end the pause.
 * The flag answers a pause begun after the stop, the descriptor wakes one already waiting.
 * sleep_for never reads the eventfd, so it stays readable for later pauses until rearm() drains
 * it.
 */
#include "platform/stoppable_sleep.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>

namespace platform {

stoppable_sleep::stoppable_sleep() : signal_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

bool stoppable_sleep::sleep_for(std::chrono::milliseconds pause) const
{
    if (stopped_)
        return true;
    if (signal_.get() < 0) {
        // No descriptor left to wait on: a plain pause, the stop seen afterwards.
        std::this_thread::sleep_for(pause);
        return stopped_;
    }
    pollfd watched{signal_.get(), POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + pause;
    for (;;) {
        // Rounded up: the pause is never cut short.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count() > 0 ? left.count() : 0));
        if (ready > 0)
            return true;
        // A signal (EINTR) restarts the wait with only the time left until the fixed end.
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

void stoppable_sleep::stop()
{
    stopped_ = true;
    const std::uint64_t one = 1;
    if (signal_.get() >= 0) {
        while (::write(signal_.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}

void stoppable_sleep::rearm()
{
    stopped_ = false;
    std::uint64_t count = 0;
    if (signal_.get() >= 0) {
        // One read resets the count, however many stops it holds; at zero it fails with EAGAIN,
        // which ends the loop.
        while (::read(signal_.get(), &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
}

} // namespace platform
