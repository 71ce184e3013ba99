// The waiting restart: a program started to replace the running one waits,
// bounded, for it to let the instance lock go.
#include "platform/restart.h"
#include "platform/single_instance.h"
#include "tools/localplatform/temp_dir.h"

#include <gtest/gtest.h>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

// Both lock objects live in one process, and the second is still kept out until the first lets go.
TEST(WaitingRestart, TakesTheLockOnceTheOldProcessLetsItGo)
{
    ruvedtest::TempDir dir;
    const std::string path = dir.child("instance.lock");
    platform::lockfile_instance old_process(path);
    ASSERT_TRUE(old_process.acquire());
    std::thread ending([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        old_process.release();
    });
    platform::lockfile_instance restarted(path);
    const auto started = std::chrono::steady_clock::now();
    // The 30 seconds are only an upper bound; the call returns soon after the release at about 400
    // ms.
    EXPECT_TRUE(platform::acquire_instance_waiting(restarted, std::chrono::seconds(30)));
    // The clock starts after the thread does, so somewhat less than 400 ms may be measured; 300
    // leaves room for that.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    // The thread uses old_process by reference and must end before that object is destroyed.
    ending.join();
    restarted.release();
}

TEST(WaitingRestart, GivesUpAtTheLimitWhileTheOldProcessStillRuns)
{
    ruvedtest::TempDir dir;
    const std::string path = dir.child("instance.lock");
    platform::lockfile_instance old_process(path);
    ASSERT_TRUE(old_process.acquire());
    platform::lockfile_instance restarted(path);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::acquire_instance_waiting(restarted, std::chrono::milliseconds(500)));
    // Giving up before the full limit would be as wrong as succeeding.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    old_process.release();
}

TEST(WaitingRestart, TheArgumentIsFoundAnywhereOnTheCommandLine)
{
    char program[] = "brindlecove-ruved";
    char sudo[] = "sudo";
    char mark[] = "--restarted";
    char* with[] = {program, sudo, mark, nullptr};
    char* without[] = {program, sudo, nullptr};
    EXPECT_TRUE(platform::has_restart_argument(3, with));
    EXPECT_FALSE(platform::has_restart_argument(2, without));
    // The mark sits at index 2, beyond the count of 1 given here, so the search must stop at the
    // count and not at the null pointer.
    EXPECT_FALSE(platform::has_restart_argument(1, with));
}

} // namespace

} // namespace RUVED_UNITY_ID
