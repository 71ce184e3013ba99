// A thread asks for short turns: the kernel keeps the turn and leaves the
// thread's policy and niceness as they were.
#include "platform/short_slice.h"
#include "tests/support/sched_attributes.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace RUVED_UNITY_ID {

namespace {

ruvedtest::sched_attributes of_this_thread()
{
    ruvedtest::sched_attributes out{};
    EXPECT_TRUE(ruvedtest::read_sched_attributes(0, out));
    return out;
}

TEST(ShortSlice, TheTurnIsKeptAndTheNicenessStays)
{
    ruvedtest::sched_attributes before{}, after{};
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
