// The fatal-signal dump: a process killed by a fatal signal leaves the signal
// and a backtrace in its file; one that ends normally leaves nothing.
#include "platform/fatal_signal_dump.h"
#include "tests/support/temp_env.h"
#include "tools/localplatform/temp_dir.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

namespace {

// Full paths in whatever order the file system gives, so a caller with more than one file must not
// rely on the order.
std::vector<std::string> files_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().string());
    return names;
}

// A child that arms the dump and dies of the signal; its wait status.
int child_dying_of(int signal, const std::string& folder)
{
    const pid_t child = ::fork();
    // _exit ends the child without running destructors or the exit handlers inherited from the
    // parent. Code 3 means the dump was not armed, 4 that raise returned without killing the
    // process.
    if (child == 0) {
        platform::fatal_signal_dump dump(folder);
        if (!dump.armed())
            ::_exit(3);
        ::raise(signal);
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// line is the text expected in the dump; it spells out the signal number, which is the one Linux
// uses on common platforms such as x86.
struct SignalCase
{
    std::string name;
    int signal;
    std::string line;
};

class FatalSignalDump : public ::testing::TestWithParam<SignalCase>
{
};

TEST_P(FatalSignalDump, WritesTheSignalAndABacktraceThenDiesOfTheSignal)
{
    ruvedtest::TempDir dir;
    const int status = child_dying_of(GetParam().signal, dir.path());
    // Fails for a child that exited by itself; the printed status is then 768 for exit code 3 and
    // 1024 for code 4.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), GetParam().signal);
    const std::vector<std::string> files = files_in(dir.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files.front().find(".pending"), std::string::npos);
    const std::string text = ruvedtest::read_file(files.front());
    EXPECT_NE(text.find(GetParam().line), std::string::npos) << text;
    EXPECT_NE(text.find("Backtrace:\n"), std::string::npos) << text;
    // The heading is 11 characters long, so at least two more must follow it to pass.
    EXPECT_GT(text.size(), text.find("Backtrace:\n") + 12) << "frames follow";
    // Exactly 0600: only the owner may read or write the dump.
    EXPECT_EQ(std::filesystem::status(files.front()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

INSTANTIATE_TEST_SUITE_P(Table, FatalSignalDump,
                         ::testing::Values(SignalCase{"Segv", SIGSEGV, "Signal: 11 (SIGSEGV)"},
                                           SignalCase{"Abort", SIGABRT, "Signal: 6 (SIGABRT)"},
                                           SignalCase{"Bus", SIGBUS, "Signal: 7 (SIGBUS)"}),
                         [](const auto& info) { return info.param.name; });

TEST(FatalSignalDumpEnd, ANormalEndRemovesTheEmptyFileAndPutsTheHandlersBack)
{
    ruvedtest::TempDir dir;
    struct sigaction before = {};
    ::sigaction(SIGSEGV, nullptr, &before);
    {
        // The inner block ends the life of the dump; the removal of the file and the return of the
        // handler are checked after it.
        platform::fatal_signal_dump dump(dir.path());
        ASSERT_TRUE(dump.armed());
        EXPECT_EQ(platform::fatal_signal_dump::current_path(), dump.path());
        EXPECT_TRUE(std::filesystem::exists(dump.path()));
    }
    EXPECT_TRUE(files_in(dir.path()).empty());
    EXPECT_EQ(platform::fatal_signal_dump::current_path(), "");
    struct sigaction after = {};
    ::sigaction(SIGSEGV, nullptr, &after);
    // The handler is compared with the one read ahead of the dump, so the test does not assume
    // that the default was installed.
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(FatalSignalDumpEnd, AFolderThatCannotTakeTheFileArmsNothing)
{
    platform::fatal_signal_dump dump("/nonexistent-folder-of-the-test");
    EXPECT_FALSE(dump.armed());
    EXPECT_EQ(platform::fatal_signal_dump::current_path(), "");
}

} // namespace

} // namespace RUVED_UNITY_ID
