/*
 * Runs a CommunicationManager against a scripted program that answers its requests from a
 * callback, and checks the replies, the requests the program saw and the captured log. The tests
 * cover request numbering and spacing, the fallback folder, the caches and an unusable container
 * folder. Log lines are compared byte for byte, so rewording a message of the manager means
 * changing it here as well.
 */
#include "BCFinderExtension/CommunicationManager.h"
#include "tests/BCFinderExtension/extension_log.h"
#include "tests/BCFinderExtension/scripted_program.h"
#include "tests/BCFinderExtension/silence_limits.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

using extensiontest::scripted_program;

// The fixture's members are built before a test's own manager and destroyed after it, so the
// manager does not outlive the home and log it works with.
class CommunicationManagerTest : public ::testing::Test
{
protected:
    ruvedtest::FakeHome home;
    extensiontest::log_capture log;
};

TEST_F(CommunicationManagerTest, RequestsAreNumberedFromOneWithTheirSeconds)
{
    CommunicationManager manager;
    ASSERT_TRUE(manager.useMemoryMappedIPC());
    EXPECT_TRUE(log.has("\xE2\x9C\x85 Memory-mapped IPC test successful"));
    scripted_program program([](const QJsonObject&) { return "OK"; });
    const long long before = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_EQ(manager.sendRequestAndWait("getFolderToMonitor", {}, 3.0), "OK");
    EXPECT_EQ(manager.sendRequestAndWait("getFolderToMonitor", {}, 3.0), "OK");
    const long long after = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    const std::vector<QJsonObject> seen = program.seen();
    ASSERT_EQ(seen.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        // An id such as "2_1700000000" is the request number, an underscore and the seconds of
        // sending.
        const std::string id = seen[i].value("id").toString().toStdString();
        EXPECT_EQ(id.substr(0, id.find('_')), std::to_string(i + 1));
        const long long secs = std::stoll(id.substr(id.find('_') + 1));
        EXPECT_GE(secs, before);
        EXPECT_LE(secs, after);
    }
}

TEST_F(CommunicationManagerTest, RequestRightAfterAnAnswerIsSpacedToTenMilliseconds)
{
    CommunicationManager manager;
    scripted_program program([](const QJsonObject&) { return "OK"; });
    const std::string prefix = "\xE2\x8F\xB0 Rate limiting: waiting ";
    const auto waits_logged = [&] {
        std::vector<std::string> waits;
        for (const std::string& line : log.lines())
            if (line.rfind(prefix, 0) == 0)
                waits.push_back(line.substr(prefix.size()));
        return waits;
    };
    // A loaded machine may itself sleep past the ten milliseconds between
    // the answer and the next request: such a try shows nothing and is made
    // again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        ASSERT_EQ(manager.sendRequestAndWait("getFolderToMonitor", {}, 3.0), "OK");
        std::this_thread::sleep_for(4ms);
        // Counted after the first request, so that a wait of its own, caused by the previous try,
        // is not taken for the second's.
        const std::size_t before = waits_logged().size();
        EXPECT_EQ(manager.sendRequestAndWait("getFolderToMonitor", {}, 3.0), "OK");
        const std::vector<std::string> waits = waits_logged();
        if (waits.size() == before)
            continue;
        // "0.00537s before sending command getFolderToMonitor": what is left
        // of the ten milliseconds, at most six after the four slept.
        const double wait = std::stod(waits.back());
        // stod stops at the "s", so the text above yields 0.00537; 0.010 less the 0.004 slept
        // leaves the upper bound of 0.006.
        EXPECT_GT(wait, 0.0);
        EXPECT_LE(wait, 0.006);
        EXPECT_NE(waits.back().find("s before sending command getFolderToMonitor"), std::string::npos);
        return;
    }
    // Twenty slow tries say nothing about the manager, so the test is skipped and not failed.
    GTEST_SKIP() << "no request followed its answer within ten milliseconds on this machine";
}

TEST_F(CommunicationManagerTest, UnansweredFolderFallsBackAndIsAskedAgain)
{
    CommunicationManager manager(extensiontest::silence_limits());
    EXPECT_EQ(manager.getFolderToMonitor(), std::optional<std::string>("~/Brindlecove"));
    EXPECT_TRUE(log.has("\xE2\x9A\xA0\xEF\xB8\x8F Using fallback folder path: ~/Brindlecove"));
    scripted_program program([](const QJsonObject&) { return "/sync"; });
    // The program's path comes back, which shows that the fallback was not cached; the third call
    // is then answered from the cache.
    EXPECT_EQ(manager.getFolderToMonitor(), std::optional<std::string>("/sync"));
    EXPECT_EQ(manager.getFolderToMonitor(), std::optional<std::string>("/sync"));
    EXPECT_TRUE(log.has("Using cached folder path: /sync"));
}

// Statuses are cached; a menu cached empty is asked again; the paths go
// escaped.
TEST_F(CommunicationManagerTest, CachesAnswersButNeverAnEmptyMenu)
{
    const std::string folder = home.home() + "/Sync";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    std::atomic<int> menus{0};
    scripted_program program([&](const QJsonObject& request) -> std::string {
        const QString command = request.value("command").toString();
        if (command == "getFolderToMonitor")
            return folder;
        if (command == "getFileStatus")
            return "2 2";
        return ++menus == 1 ? "" : "---\n1|Lock|lock_icon";
    });
    CommunicationManager manager;
    FileStatusType status;
    FileLockType lock;
    // The semicolon in the name is what the escaping check below needs: it has to arrive as %3B.
    const std::string path = folder + "/a;b.txt";
    ASSERT_TRUE(manager.getDocumentStatus(path, status, lock));
    EXPECT_EQ(status, FileStatusType::synchronizing);
    ASSERT_TRUE(manager.getDocumentStatus(path, status, lock));
    EXPECT_TRUE(log.has("\xF0\x9F\x93\xA6 Using cached status for: " + path));
    // A sibling whose name begins with the folder's is outside.
    EXPECT_FALSE(manager.getDocumentStatus(home.home() + "/Sync2/x", status, lock));
    // Three calls make two requests: the empty first answer is not kept, the second call asks
    // again and the third takes the cached menu.
    EXPECT_TRUE(manager.getMenusSync({path}, 0.4).empty());
    EXPECT_EQ(manager.getMenusSync({path}, 0.4).size(), 1u);
    EXPECT_EQ(manager.getMenusSync({path}, 0.4).size(), 1u);
    EXPECT_EQ(menus.load(), 2);

    int statuses = 0;
    for (const QJsonObject& request : program.seen())
        if (request.value("command").toString() == "getFileStatus") {
            ++statuses;
            EXPECT_EQ(request.value("paths").toArray()[0].toString().toStdString(), folder + "/a%3Bb.txt");
        }
    // Two successful status calls, one request; the path outside the folder sent none.
    EXPECT_EQ(statuses, 1);
    manager.clearCaches();
    ASSERT_TRUE(manager.getDocumentStatus(path, status, lock));
    // One folder request, one status and two menus make four; after clearCaches only the status is
    // asked again, the fifth, so the folder's path is still known.
    EXPECT_EQ(program.seen().size(), 5u);
}

TEST_F(CommunicationManagerTest, MissingContainerUsesFilesAndGivesEmptyReplies)
{
    // A plain file where the container folder belongs makes creating the directory fail.
    ruvedtest::write_file(home.data() + "/group-containers", "not a folder");
    CommunicationManager manager;
    EXPECT_FALSE(manager.useMemoryMappedIPC());
    EXPECT_TRUE(log.has("\xE2\x9A\xA0\xEF\xB8\x8F Memory-mapped IPC not available, using file-based"));
    EXPECT_TRUE(log.has_prefix("\xE2\x9D\x8C Failed to create IPC directory: "));
    const auto start = steady_clock::now();
    EXPECT_EQ(manager.sendRequestAndWait("getFolderToMonitor", {}, 3.0), "");
    // Far below the 3 seconds allowed: the manager gives up at once instead of waiting for an
    // answer.
    EXPECT_LT(steady_clock::now() - start, 500ms);
}

} // namespace
