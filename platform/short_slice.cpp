/*
 * Reads the calling thread's scheduling attributes and writes them back with a new runtime, so its
 * policy and niceness carry over.
 */
#include "platform/short_slice.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

bool ask_short_slice(std::chrono::microseconds slice)
{
    schedule_attributes attributes{};
    if (::syscall(SYS_sched_getattr, 0, &attributes, sizeof(attributes), 0) != 0)
        return false;
    // Real-time and idle threads keep their own rules.
    if (attributes.policy != SCHED_OTHER && attributes.policy != SCHED_BATCH)
        return false;
    attributes.size = sizeof(attributes);
    // The field counts nanoseconds: a slice of 500 microseconds is stored as 500000.
    attributes.runtime =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(slice).count());
    return ::syscall(SYS_sched_setattr, 0, &attributes, 0) == 0;
}

} // namespace platform
