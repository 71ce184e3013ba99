/*
 * Sleeps on a semaphore whose count keeps posts made before the sleeper arrives; a successful
 * sleep consumes one post.
 */
#include "MiscClasses/thread_wakeup.h"

#include <cerrno>
#include <ctime>

void thread_wakeup::sleep()
{
    while (::sem_wait(&posted_) != 0 && errno == EINTR) {
    }
}

bool thread_wakeup::sleep_until(clock::time_point deadline)
{
    // The steady clock is the monotonic one.
    const auto since = deadline.time_since_epoch();
    // 2.5 s becomes tv_sec 2 and tv_nsec 500000000.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec until{};
    until.tv_sec = static_cast<std::time_t>(seconds.count());
    until.tv_nsec =
        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    for (;;) {
        // The deadline is absolute, so retrying after a signal does not lengthen the wait.
        if (::sem_clockwait(&posted_, CLOCK_MONOTONIC, &until) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}
