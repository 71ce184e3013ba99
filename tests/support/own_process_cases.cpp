/*
 * Splits a test program's cases into those that run in this process and those that get a child
 * process each. The constructor cuts a colon-separated list into patterns, take_out_of_whole_run
 * matches every registered case against them and rewrites the GoogleTest filter to exclude the
 * matches, and run_apart starts this executable once for each name it is given. The filter has to
 * change after GoogleTest has read its command line and before the tests run.
 */
#include "tests/support/own_process_cases.h"

#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ruvedtest {

own_process_cases::own_process_cases(const std::string& patterns)
{
    std::size_t start = 0;
    while (start <= patterns.size()) {
        // The last entry has no colon after it, so min turns npos into the length: "A.B:C.*" gives
        // ends 3 and 7, then start becomes 8 and the loop stops.
        const std::size_t end = std::min(patterns.find(':', start), patterns.size());
        if (end > start)
            patterns_.push_back(patterns.substr(start, end - start));
        start = end + 1;
    }
}

bool own_process_cases::names(const std::string& suite, const std::string& test) const
{
    for (const std::string& pattern : patterns_)
        if (pattern == "*" || pattern == suite + ".*" || pattern == suite + "." + test)
            return true;
    return false;
}

std::vector<std::string> own_process_cases::take_out_of_whole_run() const
{
    // A child started by run_apart has a one-case filter, so it leaves here and takes nothing out
    // again.
    if (patterns_.empty() || GTEST_FLAG_GET(list_tests) || GTEST_FLAG_GET(filter) != "*")
        return {};
    std::vector<std::string> taken;
    const ::testing::UnitTest& all = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < all.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *all.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j)
            if (names(suite.name(), suite.GetTestInfo(j)->name()))
                taken.push_back(std::string(suite.name()) + "." + suite.GetTestInfo(j)->name());
    }
    if (taken.empty())
        return {};
    std::string filter = "*-";
    for (std::size_t i = 0; i < taken.size(); ++i)
        filter += (i == 0 ? "" : ":") + taken[i];
    GTEST_FLAG_SET(filter, filter);
    return taken;
}

std::vector<std::string> own_process_cases::run_apart(const std::vector<std::string>& cases)
{
    std::vector<std::string> failed;
    for (const std::string& name : cases) {
        std::string self = "/proc/self/exe";
        std::string filter = "--gtest_filter=" + name;
        char* const argv[] = {&self[0], &filter[0], nullptr};
        // Flushed so that text buffered here comes out ahead of the child's on the shared output.
        std::fflush(nullptr);
        pid_t child = 0;
        int status = 0;
        if (::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ) != 0) {
            failed.push_back(name);
            continue;
        }
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // A child killed by a signal has no exit status and counts as failed too.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed.push_back(name);
    }
    return failed;
}

} // namespace ruvedtest
