#include "tests/support/process_threads.h"

#include "tests/support/time_factor.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace ruvedtest {

std::size_t process_threads()
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

bool threads_back_to(std::size_t count, int limit_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + scaled(std::chrono::milliseconds(limit_ms));
    while (process_threads() > count) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void expect_clean_end(const std::function<bool()>& body)
{
    // A fresh program, not a fork of this one: its threads would be copied
    // half-way through whatever they did.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _exit, not exit: nothing of the test is torn down first
    // (ThreadSanitizer still checks the process at _exit).
    EXPECT_EXIT(_exit(body() ? 0 : 1), testing::ExitedWithCode(0), "");
}

} // namespace ruvedtest
