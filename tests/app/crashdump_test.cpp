// The crash dumps: the fatal-signal handler's files of earlier processes
// become dumps named after the version and the crash's date, once.
#include "MiscClasses/appfilesystem.h"
#include "app/support/crashdump.h"
#include "platform/fatal_signal_dump.h"
#include "tests/support/temp_env.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <utime.h>

namespace RUVED_UNITY_ID {

namespace {

using namespace ruvedtest;

// 5 March 2024, 14:07:09 UTC.
constexpr time_t crash_moment = 1709647629;

// Puts a file where the dump search looks and gives it a known modification time. The time is set
// after writing, since writing would move it to the present.
std::string pending(const std::string& name, const std::string& content)
{
    const std::string path = filesystem::get_crash_dump_directory(true) + name;
    write_file(path, content);
    utimbuf times{crash_moment, crash_moment};
    ::utime(path.c_str(), &times);
    return path;
}

// Drops the directories, which differ with the home folder, and keeps the order.
std::vector<std::string> names_of(const std::vector<std::string>& paths)
{
    std::vector<std::string> names;
    for (const std::string& path : paths)
        names.push_back(std::filesystem::path(path).filename().string());
    return names;
}

// The date in the dump's name comes from the file's modification time, not from the number in the
// pending name: the second file says 1709647630, one second later, yet both dumps read 14_07_09.
// The final counter, _1 and _2, keeps the two names apart.
TEST(CrashDumps, APendingFileBecomesADumpNamedAfterTheVersionAndTheCrashDate)
{
    FakeHome home;
    pending("crash-41-1709647629.pending", "Signal: 11 (SIGSEGV)\nBacktrace:\n");
    pending("crash-42-1709647630.pending", "Signal: 6 (SIGABRT)\nBacktrace:\n");
    const std::vector<std::string> dumps = crashdump::crash_dumps_available();
    EXPECT_EQ(names_of(dumps),
              (std::vector<std::string>{"dump-v2.1.25.0-linux-05_03_2024-14_07_09_1.crash",
                                        "dump-v2.1.25.0-linux-05_03_2024-14_07_09_2.crash"}));
    // Stops the test here when the count is wrong, because front() on an empty vector is
    // undefined.
    ASSERT_EQ(dumps.size(), 2u);
    EXPECT_EQ(read_file(dumps.front()), "Signal: 11 (SIGSEGV)\nBacktrace:\n");
    // The history lists the pending names, not the dump names, one per line. A later search
    // compares against these.
    EXPECT_EQ(read_file(crashdump::get_dump_history_location()),
              "crash-41-1709647629.pending\ncrash-42-1709647630.pending\n");
    // A second look finds nothing new.
    EXPECT_EQ(crashdump::crash_dumps_available(), dumps);
}

// The file is removed without becoming a dump, and the folder goes too once nothing is left in it.
// The last check passes false, which gives the path without creating the folder.
TEST(CrashDumps, AnEmptyFileIsNoCrashAndGoes)
{
    FakeHome home;
    const std::string empty = pending("crash-43-1.pending", "");
    EXPECT_TRUE(crashdump::crash_dumps_available().empty());
    EXPECT_FALSE(std::filesystem::exists(empty));
    EXPECT_FALSE(std::filesystem::exists(filesystem::get_crash_dump_directory(false))) << "left empty";
}

TEST(CrashDumps, TheRunningProcesssOwnFileStaysPending)
{
    FakeHome home;
    const platform::fatal_signal_dump own(filesystem::get_crash_dump_directory(true));
    ASSERT_TRUE(own.armed());
    // Content is written so that the file is not passed over for being empty. What protects it is
    // that it belongs to the live handler object, which therefore has to outlive the search.
    write_file(own.path(), "not yet a crash");
    EXPECT_TRUE(crashdump::crash_dumps_available().empty());
    EXPECT_TRUE(std::filesystem::exists(own.path()));
}

// Being listed in the history is enough to skip a file with real content, and the skipped file is
// left on disk. Of the four lines written, three are blank and must not come back as names.
TEST(CrashDumps, ANameInTheHistoryIsNotTakenAgainAndEmptyLinesAreSkipped)
{
    FakeHome home;
    write_file(crashdump::get_dump_history_location(), "\ncrash-44-1.pending\n\n");
    const std::string old = pending("crash-44-1.pending", "Signal: 11 (SIGSEGV)\n");
    EXPECT_TRUE(crashdump::crash_dumps_available().empty());
    EXPECT_TRUE(std::filesystem::exists(old));
    std::vector<std::string> history;
    crashdump::get_crash_dump_history(history);
    EXPECT_EQ(history, std::vector<std::string>{"crash-44-1.pending"});
}

// Cleaning removes the dumps it is given and spares the history. The last search returns nothing,
// so a cleaned crash does not come back as a new dump.
TEST(CrashDumps, CleaningKeepsTheFolderWhileItHoldsTheHistory)
{
    FakeHome home;
    pending("crash-45-1.pending", "Signal: 11 (SIGSEGV)\n");
    const std::vector<std::string> dumps = crashdump::crash_dumps_available();
    ASSERT_EQ(dumps.size(), 1u);
    crashdump::clean_crash_dumps(dumps);
    EXPECT_FALSE(std::filesystem::exists(dumps.front()));
    EXPECT_TRUE(std::filesystem::exists(crashdump::get_dump_history_location()));
    EXPECT_TRUE(crashdump::crash_dumps_available().empty());
}

} // namespace

} // namespace RUVED_UNITY_ID
