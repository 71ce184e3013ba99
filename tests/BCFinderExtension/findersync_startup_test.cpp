// The extension's start-up: badges registered, the fallback folder first,
// then the program's sync folder, and the display refresh.
#include "tests/BCFinderExtension/findersync_fixture.h"

#include "platform/paths.h"

#include <filesystem>

namespace {

using namespace extensiontest;
using namespace std::chrono_literals;

TEST_F(FinderSyncTest, RegistersTheSevenBadgesInOrderAndSkipsAMissingImage)
{
    // Has to come before the start, which is when the badges are registered.
    host.setMissingImages({"setOffline"});
    start();
    // Identifier and label of each badge, in order of registration. Seven less setOffline leaves
    // six, and the ones after the gap keep their places.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"setChecked", "Checked"}, {"setCloud", "Cloud"},   {"setSync", "Syncing"},
        {"setClosed", "Closed"},   {"setLocked", "Locked"}, {"setUserLocked", "UserLocked"}};
    EXPECT_EQ(host.registeredBadges(), expected);
    EXPECT_TRUE(log.has("Failed to load image for badge: setOffline"));
}

TEST_F(FinderSyncTest, MonitorsTheFallbackFolderFirstThenTheProgramsFolder)
{
    {
        // The answer has a break inside the name as well as at its end. Once cleaned it must equal
        // `folder`, since the last expected call and the log line both name that path.
        std::lock_guard<std::mutex> guard(mutex);
        // Line breaks anywhere in the answer are dropped.
        programFolder = home.home() + "/Sy\nnc\r\n";
    }
    start();
    // Fallback, nothing during the switch, then the sync folder.
    std::vector<std::string> directories;
    // Keeps only the calls that set the monitored directories, in the order made; other calls to
    // the host may come between them.
    for (const std::string& call : host.calls())
        if (call.rfind("directories", 0) == 0)
            directories.push_back(call);
    // The bare "directories" is a call with an empty set. Comparing the whole list pins the order:
    // a switch straight from the fallback to the sync folder, or a repeated call, would fail.
    EXPECT_EQ(directories, (std::vector<std::string>{"directories " + platform::home_directory(),
                                                     "directories", "directories " + folder}));
    EXPECT_TRUE(log.has("\xE2\x9C\x85 Monitored folder updated to: " + folder));
    EXPECT_TRUE(log.has("\xE2\x9C\x85 Fallback monitored folder set to: " + platform::home_directory()));
}

TEST_F(FinderSyncTest, SilentProgramLeavesTheFallbackAndABadgeRequestAsksAgain)
{
    // Gone before the extension is created, so even its first folder request stays unanswered.
    program.reset();
    finder = create(silence_limits());
    // The logged path starts at the working directory because the "~" in it stands as an ordinary
    // folder name, so the expected text is built from that directory.
    const std::string cwd = std::filesystem::current_path().string();
    // The program's silence takes the request's whole timeout.
    ASSERT_TRUE(host.waitFor(
        [&](const RecordingFinderHost&) {
            return log.has("\xE2\x9D\x8C Folder does not exist: " + cwd + "/~/Brindlecove");
        },
        5s));
    // Checked on both sides: what the extension believes it monitors and what the host was told.
    EXPECT_EQ(finder->monitoredFolder(), platform::home_directory());
    EXPECT_EQ(host.directories(), std::set<std::string>{platform::home_directory()});

    // This request finds only the fallback in force. It starts another attempt at the real folder,
    // and the file itself gets no badge.
    finder->requestBadgeIdentifierForURL(folder + "/a.txt");
    EXPECT_TRUE(log.has("\xF0\x9F\x94\x84 Re-establishing monitored folder..."));
    EXPECT_TRUE(log.has("\xE2\x9A\xA0\xEF\xB8\x8F No real monitored folder configured"));
    EXPECT_EQ(host.badge(folder + "/a.txt"), "");
    host.select(std::vector<std::string>{folder + "/a.txt"});
    EXPECT_FALSE(finder->menuForMenuKind(FinderMenuKind::contextualMenuForItems));
}

// Badge requests made while the fallback is in force do not pile up folder
// requests: one is asked at a time.
TEST_F(FinderSyncTest, OneFolderRequestAtATime)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Holds back the folder's answer long enough for all twenty badge requests below to arrive
        // while the first folder request is still open.
        folderDelay = 400ms;
    }
    // Created directly, so that the loop runs before the sync folder is known.
    finder = FinderSync::create(host, main, global);
    for (int i = 0; i < 20; ++i)
        finder->requestBadgeIdentifierForURL(folder + "/a.txt");
    ASSERT_TRUE(waitMonitoring(folder));
    settle();
    std::lock_guard<std::mutex> guard(mutex);
    // The total since creation: the twenty badge requests added none of their own.
    EXPECT_EQ(folderRequests, 1);
}

TEST_F(FinderSyncTest, TheSameFolderAgainChangesNothing)
{
    start();
    // Forgets the calls of the start, so the empty list below speaks only of the second
    // configuration.
    host.clearCalls();
    finder->configureMonitoringFolder();
    settle();
    // Shows that the second answer did arrive and was compared; without this line an empty call
    // list could also mean that nothing happened.
    EXPECT_TRUE(log.has("\xE2\x9C\x85 Folder already configured: " + folder));
    EXPECT_TRUE(host.calls().empty());
}

// The program syncs another folder now: the old one answers "nothing here"
// and the extension follows without a restart.
TEST_F(FinderSyncTest, AChangedSyncFolderIsFollowed)
{
    start();
    const std::string other = home.home() + "/Other";
    // Must exist before the program names it, since a folder that is not there is reported and not
    // taken over.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(other)));
    ruvedtest::write_file(folder + "/a.txt", "a");
    finder->requestBadgeIdentifierForURL(folder + "/a.txt");
    // Proves that the old folder was in use before the change.
    EXPECT_EQ(host.badge(folder + "/a.txt"), "setChecked");
    {
        // Both values change under one lock, so no answer can pair the new folder with the old
        // status.
        std::lock_guard<std::mutex> guard(mutex);
        programFolder = other;
        statuses[folder] = "0 0";
    }
    // Asks about the old folder itself, whose status is now "0 0". That answer is what makes the
    // extension ask for the sync folder again.
    finder->requestBadgeIdentifierForURL(folder);
    ASSERT_TRUE(waitMonitoring(other));
}

struct refresh_case
{
    const char* name;
    std::string path;
    // The item first, then its ancestors from the nearest upwards.
    std::vector<std::string> notified;
};

class ForceFinderRefresh : public FinderSyncTest, public ::testing::WithParamInterface<refresh_case>
{
};

// The deep file notifies itself, then b, a and Sync, and stops there at three ancestors, leaving
// out /Users/u1. The shallow file runs out after two, u1 and Users, because the root is next. For
// /c.txt the parent is already the root, so only the item remains. The test creates none of these
// paths.
TEST_P(ForceFinderRefresh, NotifiesTheItemAndAtMostThreeAncestorsNeverTheRoot)
{
    start();
    // Lets refreshes still under way from the start finish, so that clearing the calls removes
    // them too.
    settle();
    host.clearCalls();
    finder->forceFinderRefresh(GetParam().path);
    settle();
    EXPECT_EQ(host.refreshed(), GetParam().notified);
}

INSTANTIATE_TEST_SUITE_P(Paths, ForceFinderRefresh,
                         ::testing::Values(refresh_case{"DeepFile",
                                                        "/Users/u1/Sync/a/b/c.txt",
                                                        {"/Users/u1/Sync/a/b/c.txt", "/Users/u1/Sync/a/b",
                                                         "/Users/u1/Sync/a", "/Users/u1/Sync"}},
                                           refresh_case{"ShallowFile",
                                                        "/Users/u1/c.txt",
                                                        {"/Users/u1/c.txt", "/Users/u1", "/Users"}},
                                           refresh_case{"TopLevel", "/c.txt", {"/c.txt"}}),
                         [](const ::testing::TestParamInfo<refresh_case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
