// The extension's request API against the program's own side of the
// channel, served for real, through each channel, with the program stopped
// and started again under it.
#include "BCFinderExtension/CommunicationManager.h"
#include "ipc/appgroupcontainer.h"
#include "tests/BCFinderExtension/extension_log.h"
#include "tests/BCFinderExtension/silence_limits.h"
#include "tests/ipc/appgroup_fixture.h"

#include <sys/stat.h>

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// The test parameter: the mapped slot, or the file exchange used when no slot can be mapped.
enum class channel
{
    memory,
    files
};

// Every test runs once per channel against a server started by the base fixture's helpers, so the
// same expectations must hold whichever way a request travels.
class ExtensionRoadTest : public appgrouptest::AppGroupTest, public ::testing::WithParamInterface<channel>
{
protected:
    void SetUp() override
    {
        AppGroupTest::SetUp();
        // A directory standing at the name of the region's file cannot be opened for writing, so
        // mapping fails. It has to exist before start() and before the manager is built, or one
        // side could already have its slot.
        if (GetParam() == channel::files) {
            // No slot can be mapped: both sides keep to the files.
            const std::string container = appgroupcontainer::prepare();
            ASSERT_FALSE(container.empty());
            ASSERT_EQ(::mkdir((container + "/IPC/shared_memory.dat").c_str(), 0700), 0);
        }
        start();
        manager = std::make_unique<CommunicationManager>();
        // Guards the parameter itself: without it a setup that fell back to files would run the
        // memory case over the wrong channel and still pass.
        ASSERT_EQ(manager->useMemoryMappedIPC(), GetParam() == channel::memory);
    }
    void TearDown() override
    {
        // The manager goes while everything the base fixture set up still stands.
        manager.reset();
        AppGroupTest::TearDown();
    }

    // Returns seconds as a double from the steady clock, so a change of the system time cannot
    // disturb the bounds checked on it.
    template <typename F> static duration<double> timed(F&& call)
    {
        const auto start = steady_clock::now();
        call();
        return steady_clock::now() - start;
    }

    extensiontest::log_capture log;
    std::unique_ptr<CommunicationManager> manager;
};

TEST_P(ExtensionRoadTest, FolderBadgesMenusAndActionsAreAnswered)
{
    EXPECT_EQ(manager->getFolderToMonitor(), std::optional<std::string>(task1));
    FileStatusType status = FileStatusType::none;
    FileLockType lock = FileLockType::noLock;
    ASSERT_TRUE(manager->getDocumentStatus(task1 + "/doc.txt", status, lock));
    EXPECT_EQ(status, FileStatusType::ok);
    EXPECT_EQ(lock, FileLockType::noLock);
    ASSERT_TRUE(manager->getDocumentStatus(task1 + "/other.txt", status, lock));
    EXPECT_EQ(lock, FileLockType::lockedBySomeoneElse);
    // Outside the monitored folder nothing is asked.
    EXPECT_FALSE(manager->getDocumentStatus(outside + "/secret.txt", status, lock));
    EXPECT_EQ(status, FileStatusType::none);

    const std::vector<MenuItem> items =
        manager->getMenusSync({task1 + "/doc.txt"}, CommunicationManager::menuTimeout);
    ASSERT_FALSE(items.empty());
    EXPECT_TRUE(
        std::any_of(items.begin(), items.end(), [](const MenuItem& item) { return item.command == "1"; }));

    // Nothing waits between this call and the two checks after it, so sendCommand must not return
    // before the program has acted and its reply is logged.
    manager->sendCommand("sendAction", {CommunicationManager::actionArgument(1, {task1 + "/doc.txt"})});
    EXPECT_TRUE(log.has("\xF0\x9F\x93\xA5 Command response: 'OK'"));
    EXPECT_EQ(actions->seen(), std::vector<std::string>{"1 file lock " + task1 + "/doc.txt"});
}

// A name holding ";" reaches the program as the one path selected. Sent
// unescaped, the same selection locks a file the user did not select.
TEST_P(ExtensionRoadTest, NameWithSeparatorsActsOnTheSelectedPathOnly)
{
    // With task1 as /t the selected path is "/t/notes;/t/doc.txt". Split at the semicolon it gives
    // "/t/notes" and "/t/doc.txt", and the second names a real file in the monitored folder.
    const std::string folder = task1 + "/notes;" + task1;
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    const std::string selected = folder + "/doc.txt";
    ruvedtest::write_file(selected, "x");

    manager->sendCommand("sendAction", {CommunicationManager::actionArgument(1, {selected})});
    EXPECT_EQ(actions->seen(), std::vector<std::string>{"1 file lock " + selected});

    // Builds the argument by hand, bypassing actionArgument, to show that the escaping is what
    // protects the selection. The result is searched rather than compared whole, as other recorded
    // actions may stand beside it.
    manager->sendCommand("sendAction", {"1|" + selected});
    const std::vector<std::string> raw = actions->seen();
    EXPECT_NE(std::find(raw.begin(), raw.end(), "1 file lock " + task1 + "/doc.txt"), raw.end());
}

TEST_P(ExtensionRoadTest, StoppedProgramTimesOutAndRestartedProgramAnswers)
{
    const extension_time_limits limits = extensiontest::silence_limits();
    // The new manager is built before the assignment destroys the old one, so both exist for a
    // moment.
    manager = std::make_unique<CommunicationManager>(limits);
    ASSERT_EQ(manager->useMemoryMappedIPC(), GetParam() == channel::memory);
    // Proves that this manager reaches the program before it is stopped, so the failure below
    // comes from the stop.
    ASSERT_EQ(manager->getFolderToMonitor(), std::optional<std::string>(task1));
    server.reset();

    // All three start at values opposite to the expected ones, so the checks show that the call
    // wrote them.
    FileStatusType status = FileStatusType::ok;
    FileLockType lock = FileLockType::lockedByMe;
    bool found = true;
    const duration<double> badge =
        timed([&] { found = manager->getDocumentStatus(task1 + "/doc.txt", status, lock); });
    EXPECT_FALSE(found);
    EXPECT_EQ(status, FileStatusType::none);
    EXPECT_EQ(lock, FileLockType::noLock);
    // With a request limit of 1 second the call must take from 0.95 to 1.5 seconds: it waits the
    // limit out and then gives up.
    EXPECT_GE(badge, duration<double>(limits.request) - 0.05s);
    EXPECT_LT(badge, duration<double>(limits.request) + 0.5s);
    EXPECT_TRUE(log.has(
        "\xE2\x9A\xA0\xEF\xB8\x8F No response from main app - not setting badge for: " + task1 + "/doc.txt"));

    // Starts with one item, so an empty list afterwards can only come from the call.
    std::vector<MenuItem> items{{"x", "1", std::nullopt}};
    const duration<double> menu = timed(
        [&] { items = manager->getMenusSync({task1 + "/mine.txt"}, CommunicationManager::menuTimeout); });
    EXPECT_TRUE(items.empty());
    // The timeout passed in governs here, not limits.request: waiting the full second would break
    // the 0.7 bound.
    EXPECT_GE(menu, 0.39s);
    EXPECT_LT(menu, 0.7s);

    start();
    // The program answers again; what waited in the channel meanwhile does
    // not hold up the new requests.
    bool answered = false;
    // Allows up to three tries and stops at the first answer, so lock below holds what the
    // successful call wrote.
    for (int attempt = 0; attempt < 3 && !answered; ++attempt)
        answered = manager->getDocumentStatus(task1 + "/mine.txt", status, lock);
    EXPECT_TRUE(answered);
    EXPECT_EQ(lock, FileLockType::lockedByMe);
    items = manager->getMenusSync({task1 + "/doc.txt"}, limits.prefetch);
    EXPECT_FALSE(items.empty());
}

TEST_P(ExtensionRoadTest, PrefetchFillsTheMenuCache)
{
    // Returns before the items are there, hence the polling of the log, for at most 300 times 10
    // ms, or 3 seconds.
    manager->prefetchMenus({task1 + "/doc.txt"});
    // The fetch stores its items right after it logs how many it read.
    for (int i = 0; i < 300 && !log.has_prefix("\xF0\x9F\x93\x9D Parsed menu item"); ++i)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(50ms);
    std::vector<MenuItem> items;
    const duration<double> cached = timed([&] { items = manager->getMenusSync({task1 + "/doc.txt"}, 0.4); });
    EXPECT_FALSE(items.empty());
    // Far below the 0.4 seconds allowed, so the items did not come from waiting on a request.
    EXPECT_LT(cached, 0.05s);
    EXPECT_TRUE(log.has_prefix("\xF0\x9F\x93\xA6 Using cached menu items for: [\"" + task1 + "/doc.txt\"]"));
}

INSTANTIATE_TEST_SUITE_P(Channels, ExtensionRoadTest, ::testing::Values(channel::memory, channel::files),
                         [](const ::testing::TestParamInfo<channel>& info) {
                             // Ends the test names in "memory" or "files" where GoogleTest would
                             // otherwise put the index 0 or 1.
                             return std::string(info.param == channel::memory ? "memory" : "files");
                         });

} // namespace
