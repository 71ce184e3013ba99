#pragma once

// A thread's scheduling attributes as the kernel tells them.

#include "platform/short_slice.h"

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace ruvedtest {

using sched_attributes = platform::schedule_attributes;

// Of thread `tid`, 0 for the calling one; false when the kernel refused.
inline bool read_sched_attributes(pid_t tid, sched_attributes& out)
{
    out = {};
    return ::syscall(SYS_sched_getattr, tid, &out, sizeof(out), 0) == 0;
}

} // namespace ruvedtest
