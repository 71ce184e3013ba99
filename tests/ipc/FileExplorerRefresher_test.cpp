/*
 * Tests how FileExplorerRefresher queues change notices and sends them to a local listener as
 * lines of the form "r|path", with "*" in place of the path for a full refresh. The listener's
 * port is read from a file in the fake home directory; while that file is absent, notices wait in
 * a bounded queue and no sender thread runs. A notice given after the port is published starts the
 * sender, and dispose sends what is queued before it returns. The tests therefore call dispose
 * before they compare what was received.
 */
#include "ipc/FileExplorerRefresher.h"

#include "MiscClasses/appfilesystem.h"
#include "ipc/localhelpers.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace RUVED_UNITY_ID {

using ruvedtest::LoopbackListener;
using std::chrono::milliseconds;

namespace {

class FileExplorerRefresherTest : public ::testing::Test
{
protected:
    // The switch outlives a single test, so TearDown turns it off again for the others.
    void SetUp() override { localhelpers::set_enabled(true); }
    void TearDown() override { localhelpers::set_enabled(false); }

    void publish(unsigned short port)
    {
        ruvedtest::write_file(filesystem::get_refresher_info_location(), std::to_string(port));
    }

    // Bounded wait on a condition of the refresher.
    template <typename Condition> static bool eventually(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + milliseconds(5000);
        // The condition is tested before the deadline, so one that already holds returns true
        // without sleeping.
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(milliseconds(5));
        }
        return true;
    }

    ruvedtest::FakeHome home;
};

} // namespace

TEST_F(FileExplorerRefresherTest, NotifyThenDisposeSendsOneFullRefreshBeforeReturning)
{
    LoopbackListener listener;
    publish(listener.port());
    FileExplorerRefresher refresher;
    refresher.notify_os_of_changes();
    EXPECT_TRUE(refresher.sender_running());
    refresher.dispose();
    // Sent and the connection closed by the time dispose returned.
    EXPECT_FALSE(refresher.sender_running());
    EXPECT_EQ(0u, refresher.pending());
    ASSERT_TRUE(listener.wait_for(1, milliseconds(5000)));
    // A notice without a path asks for a full refresh, written as "*".
    EXPECT_EQ(std::vector<std::string>{"r|*\n"}, listener.received());
}

TEST_F(FileExplorerRefresherTest, PathsArriveOneConnectionEachInTheOrderQueued)
{
    LoopbackListener listener;
    publish(listener.port());
    FileExplorerRefresher refresher;
    // "/s/b" is queued twice on purpose: repeated paths are sent twice and not merged. The last
    // path checks that UTF-8 bytes arrive unchanged.
    for (const char* path : {"/s/a", "/s/b", "/s/b", "/s/\xC3\xA9t\xC3\xA9"})
        refresher.notify_os_of_changes(path);
    refresher.dispose();
    ASSERT_TRUE(listener.wait_for(4, milliseconds(5000)));
    EXPECT_EQ((std::vector<std::string>{"r|/s/a\n", "r|/s/b\n", "r|/s/b\n", "r|/s/\xC3\xA9t\xC3\xA9\n"}),
              listener.received());
}

TEST_F(FileExplorerRefresherTest, WithoutPortFileNoThreadRunsAndTheQueueStaysBounded)
{
    FileExplorerRefresher refresher;
    refresher.notify_os_of_changes("/a");
    EXPECT_FALSE(refresher.sender_running());
    // No port was published, so nothing drains the queue while it is being flooded.
    for (int i = 0; i < 100000; ++i)
        refresher.notify_os_of_changes("/s/file-" + std::to_string(i));
    EXPECT_FALSE(refresher.sender_running());
    EXPECT_LE(refresher.pending(), FileExplorerRefresher::max_queued);
    EXPECT_GT(refresher.pending(), 0u);
}

TEST_F(FileExplorerRefresherTest, OverflowBecomesOneFullRefreshFirst)
{
    FileExplorerRefresher refresher;
    for (std::size_t i = 0; i < FileExplorerRefresher::max_queued + 2; ++i)
        refresher.notify_os_of_changes("/s/f" + std::to_string(i));
    // Two paths more than the queue holds. When it overflows, its contents give way to one full
    // refresh, and 3 is that refresh plus the two paths beyond the limit.
    EXPECT_EQ(3u, refresher.pending());

    // The service appears: what was queued goes out, the full refresh first.
    LoopbackListener listener;
    publish(listener.port());
    refresher.notify_os_of_changes("/s/last");
    refresher.dispose();
    ASSERT_TRUE(listener.wait_for(4, milliseconds(5000)));
    const auto lines = listener.received();
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("r|*\n", lines[0]);
    // The notice that started the sender comes last, after the three entries that were already
    // waiting.
    EXPECT_EQ("r|/s/last\n", lines[3]);
}

TEST_F(FileExplorerRefresherTest, DisabledHelpersQueueNothing)
{
    localhelpers::set_enabled(false);
    LoopbackListener listener;
    publish(listener.port());
    FileExplorerRefresher refresher;
    refresher.notify_os_of_changes("/s/a");
    refresher.notify_os_of_changes();
    EXPECT_FALSE(refresher.sender_running());
    EXPECT_EQ(0u, refresher.pending());
    refresher.dispose();
    // Nothing should arrive, so the wait is expected to time out; it is short because a passing
    // run sits through all of it.
    EXPECT_FALSE(listener.wait_for(1, milliseconds(300)));
}

TEST_F(FileExplorerRefresherTest, PathWithLineEndIsDropped)
{
    LoopbackListener listener;
    publish(listener.port());
    FileExplorerRefresher refresher;
    // A line end closes a message, so this path would reach the listener as two: "r|/s/a" and
    // "r|/etc". The whole path is dropped, not cut at the break.
    refresher.notify_os_of_changes("/s/a\nr|/etc");
    refresher.notify_os_of_changes("/s/b");
    refresher.dispose();
    ASSERT_TRUE(listener.wait_for(1, milliseconds(5000)));
    EXPECT_FALSE(listener.wait_for(2, milliseconds(300)));
    EXPECT_EQ(std::vector<std::string>{"r|/s/b\n"}, listener.received());
}

TEST_F(FileExplorerRefresherTest, UnansweredEntriesAreDroppedAndLaterOnesReachALateListener)
{
    const unsigned short port = ruvedtest::unused_loopback_port();
    ASSERT_NE(0, port);
    publish(port);
    FileExplorerRefresher refresher;
    refresher.notify_os_of_changes("/s/early");
    // Wait for the failed attempt before opening the listener; otherwise "/s/early" might still be
    // delivered and the test would depend on timing.
    ASSERT_TRUE(eventually([&] { return refresher.attempted() == 1; }));
    EXPECT_EQ(0u, refresher.pending());
    EXPECT_TRUE(refresher.sender_running());

    // Opened on the port already published, so the running sender can reach it without a new port
    // file.
    LoopbackListener listener(port, {});
    ASSERT_TRUE(listener.listening());
    refresher.notify_os_of_changes("/s/late");
    refresher.dispose();
    ASSERT_TRUE(listener.wait_for(1, milliseconds(5000)));
    EXPECT_EQ(std::vector<std::string>{"r|/s/late\n"}, listener.received());
}

TEST_F(FileExplorerRefresherTest, DisposeWithoutSenderReturnsAtOnceAndTheRefresherCanStartAgain)
{
    FileExplorerRefresher refresher;
    const auto start = std::chrono::steady_clock::now();
    refresher.dispose();
    // With no thread to wait for, dispose must not sit out any timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(50));

    // A port file published after the first notification is found by the next.
    refresher.notify_os_of_changes("/s/before");
    EXPECT_FALSE(refresher.sender_running());
    LoopbackListener listener;
    publish(listener.port());
    refresher.notify_os_of_changes("/s/first");
    refresher.dispose();
    // Sent after a dispose, this must start a new sender. "/s/before" was queued without a port
    // file and survives until the next notice, which is why it arrives first.
    refresher.notify_os_of_changes("/s/second");
    EXPECT_TRUE(refresher.sender_running());
    refresher.dispose();
    ASSERT_TRUE(listener.wait_for(3, milliseconds(5000)));
    EXPECT_EQ((std::vector<std::string>{"r|/s/before\n", "r|/s/first\n", "r|/s/second\n"}),
              listener.received());
}

} // namespace RUVED_UNITY_ID
