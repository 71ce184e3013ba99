// A thread asks for short turns: the kernel keeps the turn and leaves the
// thread's policy and niceness as they were.
#include "platform/short_slice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace RUVED_UNITY_ID {

namespace {

struct attributes
{
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
    std::uint32_t utilisation_min;
    std::uint32_t utilisation_max;
};

attributes of_this_thread()
{
    attributes out{};
    EXPECT_EQ(::syscall(SYS_sched_getattr, 0, &out, sizeof(out), 0), 0);
    return out;
}

TEST(ShortSlice, TheTurnIsKeptAndTheNicenessStays)
{
    attributes before{}, after{};
    bool asked = false;
    std::thread([&] {
        const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
        ASSERT_EQ(::setpriority(PRIO_PROCESS, tid, 5), 0);
        before = of_this_thread();
        asked = platform::ask_short_slice(std::chrono::microseconds(300));
        after = of_this_thread();
    }).join();
    ASSERT_TRUE(asked);
    EXPECT_EQ(after.policy, before.policy);
    EXPECT_EQ(after.nice, 5);
    if (after.runtime == 0)
        GTEST_SKIP() << "a kernel without turns of a thread's choosing";
    EXPECT_EQ(after.runtime, 300000u);
}

} // namespace

} // namespace RUVED_UNITY_ID
