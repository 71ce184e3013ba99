#include "platform/pause_signal.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>

namespace platform {

pause_signal::pause_signal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

bool pause_signal::wait(std::chrono::milliseconds pause) const
{
    if (fd_.get() < 0) {
        // No descriptor to wait on: the pause is taken whole.
        struct timespec rest = {static_cast<time_t>(pause.count() / 1000),
                                static_cast<long>(pause.count() % 1000) * 1000000L};
        while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
        }
        return false;
    }
    struct pollfd watched = {fd_.get(), POLLIN, 0};
    const int ready = poll(&watched, 1, static_cast<int>(pause.count()));
    return ready > 0;
}

void pause_signal::raise()
{
    const std::uint64_t one = 1;
    if (fd_.get() >= 0 && write(fd_.get(), &one, sizeof one) < 0) {
        // The counter is full: it is raised already.
    }
}

void pause_signal::lower()
{
    std::uint64_t count = 0;
    if (fd_.get() >= 0 && read(fd_.get(), &count, sizeof count) < 0) {
        // Not raised: nothing to take.
    }
}

bool pause_signal::raised() const
{
    if (fd_.get() < 0)
        return false;
    struct pollfd watched = {fd_.get(), POLLIN, 0};
    return poll(&watched, 1, 0) > 0;
}

} // namespace platform
