/*
 * Tests the rule for ignored paths as a plain function, then the monitor on a real temporary
 * folder. The monitor's callback stores each reported path under a mutex, and the test polls that
 * list until the awaited path shows up. Files are written on both sides of start(), because only
 * changes made after it may be reported.
 */
#include "BCFinderExtension/FileChangeMonitor.h"
#include "tests/BCFinderExtension/extension_log.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <QDir>

#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct ignore_case
{
    const char* name;
    std::string path;
    bool ignored;
};

class ChangedPath : public ::testing::TestWithParam<ignore_case>
{
};

TEST_P(ChangedPath, TemporaryAndCachePathsAreLeftOut)
{
    EXPECT_EQ(FileChangeMonitor::ignored(GetParam().path), GetParam().ignored);
}

// ".sb-" counts only at the very end of the path, so "report.sb-9F2C" is reported like a plain
// file. The cache folder excludes what lies below it at any depth, here x/y.bin.
INSTANTIATE_TEST_SUITE_P(
    Table, ChangedPath,
    ::testing::Values(ignore_case{"EndsWithSbDash", "/s/report.sb-", true},
                      ignore_case{"SbDashGoesOn", "/s/report.sb-9F2C", false},
                      ignore_case{"InsideTheCacheFolder", "/s/.tolvane_cache/x/y.bin", true},
                      ignore_case{"PlainFile", "/s/notes.txt", false}),
    [](const ::testing::TestParamInfo<ignore_case>& info) { return std::string(info.param.name); });

class FileChangeMonitorTest : public ::testing::Test
{
protected:
    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return paths;
    }
    // Looks 300 times with 10 ms between, so it gives up after about 3 s. It works on a copy from
    // seen(), which leaves the callback free to add paths meanwhile.
    bool waitFor(const std::string& path)
    {
        for (int i = 0; i < 300; ++i) {
            const std::vector<std::string> now = seen();
            if (std::find(now.begin(), now.end(), path) != now.end())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    ruvedtest::FakeHome dir;
    extensiontest::log_capture log;
    std::mutex mutex;
    std::vector<std::string> paths;
};

TEST_F(FileChangeMonitorTest, ChangesAfterTheStartArriveAndTheIgnoredOnesDoNot)
{
    const std::string root = dir.home();
    ruvedtest::write_file(root + "/before.txt", "b");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(root + "/.tolvane_cache")));
    // The monitor is local to the test and goes before the fixture's mutex and paths, which its
    // callback uses.
    FileChangeMonitor monitor({root}, [this](const std::string& path) {
        std::lock_guard<std::mutex> guard(mutex);
        paths.push_back(path);
    });
    ASSERT_TRUE(monitor.start());
    ruvedtest::write_file(root + "/.tolvane_cache/blob", "c");
    ruvedtest::write_file(root + "/x.sb-", "t");
    // Written after the two ignored files, so that waiting for this path gives their events time
    // to arrive as well.
    ruvedtest::write_file(root + "/after.txt", "a");
    ASSERT_TRUE(waitFor(root + "/after.txt"));
    monitor.stop();
    for (const std::string& path : seen()) {
        EXPECT_NE(path, root + "/before.txt");
        EXPECT_FALSE(FileChangeMonitor::ignored(path)) << path;
    }
    EXPECT_TRUE(log.has("Ignoring temporary or cache file: " + root + "/x.sb-"));
}

TEST_F(FileChangeMonitorTest, AFolderThatCannotBeWatchedStartsNothing)
{
    FileChangeMonitor monitor({dir.home() + "/absent"}, [](const std::string&) {});
    EXPECT_FALSE(monitor.start());
}

} // namespace
