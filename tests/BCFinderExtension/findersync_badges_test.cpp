// Which badge an item shows and how it follows the program: cached badges,
// pushes, local changes, polling, the sweep, and the optimistic badges.
#include "tests/BCFinderExtension/findersync_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace extensiontest;
using namespace std::chrono_literals;

struct badge_case
{
    const char* name;
    FileStatusType status;
    FileLockType lock;
    std::string badge;
};

class BadgeRule : public ::testing::TestWithParam<badge_case>
{
};

TEST_P(BadgeRule, StatusAndLockGiveTheBadge)
{
    EXPECT_EQ(FinderSync::badgeFor(GetParam().status, GetParam().lock), GetParam().badge);
}

// The status decides first and the lock matters only for ok: a synchronizing item locked by me
// still shows setSync, and an online one locked by somebody else still shows setCloud. The empty
// badge for none means that a badge already shown is removed.
INSTANTIATE_TEST_SUITE_P(
    Table, BadgeRule,
    ::testing::Values(
        badge_case{"SyncedUnlocked", FileStatusType::ok, FileLockType::noLock, "setChecked"},
        badge_case{"SyncedLockedByMe", FileStatusType::ok, FileLockType::lockedByMe, "setLocked"},
        badge_case{"SyncedLockedByAnother", FileStatusType::ok, FileLockType::lockedBySomeoneElse,
                   "setUserLocked"},
        badge_case{"Synchronising", FileStatusType::synchronizing, FileLockType::lockedByMe, "setSync"},
        badge_case{"NoneClears", FileStatusType::none, FileLockType::lockedByMe, ""},
        badge_case{"Offline", FileStatusType::offline, FileLockType::noLock, "setOffline"},
        badge_case{"OnlineOnlyAnyLock", FileStatusType::online, FileLockType::lockedBySomeoneElse,
                   "setCloud"},
        badge_case{"Error", FileStatusType::error, FileLockType::noLock, "setClosed"}),
    [](const ::testing::TestParamInfo<badge_case>& info) { return std::string(info.param.name); });

// Builds the payload that statusChanged reads, for example {"paths":["/a","/b"]}. QJsonArray does
// the quoting, so any file name gives valid JSON.
std::string push(const std::vector<std::string>& paths)
{
    QJsonArray list;
    for (const std::string& path : paths)
        list.append(QString::fromStdString(path));
    return QJsonDocument(QJsonObject{{"paths", list}}).toJson(QJsonDocument::Compact).toStdString();
}

TEST_F(FinderSyncTest, BadgeRequestShowsTheCachedBadgeAtOnceThenTheFreshOne)
{
    start();
    const std::string file = folder + "/a.txt";
    ruvedtest::write_file(file, "a");
    finder->requestBadgeIdentifierForURL(file);
    // Read without a wait: the request has to set the badge before it returns. No status was set
    // for this file, so the program answers with the fixture's default "1 1".
    EXPECT_EQ(host.badge(file), "setChecked");
    EXPECT_EQ(finder->cachedBadge(file), std::optional<std::string>("setChecked"));

    setStatus(file, "1 3");
    // Drops the status "1 1" held by the communication manager, so that the next request really
    // reaches the program. The finder's own badge cache stays, which is why the old badge can be
    // shown first.
    finder->communicationManager().clearCaches();
    host.clearCalls();
    finder->requestBadgeIdentifierForURL(file);
    // The refreshes the file's own write may bring meanwhile are not badges.
    std::vector<std::string> badges;
    for (const std::string& call : host.calls())
        if (call.rfind("badge ", 0) == 0)
            badges.push_back(call);
    // Comparing the whole list fixes the order as well: first the cached badge, then the one from
    // the new status "1 3".
    EXPECT_EQ(badges, (std::vector<std::string>{"badge setChecked " + file, "badge setUserLocked " + file}));
    EXPECT_TRUE(log.has("Using cached badge for: " + file));

    // "0 0": the item is in no task, its badge and cache entry go.
    setStatus(file, "0 0");
    finder->communicationManager().clearCaches();
    finder->requestBadgeIdentifierForURL(file);
    EXPECT_EQ(host.badge(file), "");
    EXPECT_EQ(finder->cachedBadge(file), std::nullopt);
    EXPECT_TRUE(log.has("\xF0\x9F\x93\x84 No badge for: " + file));
}

TEST_F(FinderSyncTest, ItemsOutsideTheFolderGetNoBadgeButLinksIntoItDo)
{
    start();
    // "/Sync2" begins with the text of "/Sync", so a plain prefix comparison without the path
    // separator would take the sibling for a part of the folder.
    const std::string sibling = home.home() + "/Sync2";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(sibling)));
    ruvedtest::write_file(sibling + "/x.txt", "x");
    ruvedtest::write_file(folder + "/in.txt", "i");
    ASSERT_EQ(::symlink(folder.c_str(), (home.home() + "/link").c_str()), 0);

    finder->requestBadgeIdentifierForURL(sibling + "/x.txt");
    EXPECT_EQ(host.badge(sibling + "/x.txt"), "");
    EXPECT_TRUE(log.has("\xE2\x9A\xA0\xEF\xB8\x8F URL not in real monitored folder: " + sibling + "/x.txt"));

    finder->requestBadgeIdentifierForURL(home.home() + "/link/in.txt");
    // The badge is set under the path that was asked for, through the link, and not under the
    // resolved one.
    EXPECT_EQ(host.badge(home.home() + "/link/in.txt"), "setChecked");
}

// A lock from the menu shows at once and is not undone by the push that the
// program sends right after, nor by a local change; once 3 s have passed the
// next push asks the program again.
TEST_F(FinderSyncTest, OptimisticBadgeIsProtectedForThreeSeconds)
{
    start();
    const std::string f1 = folder + "/f1";
    const std::string f2 = folder + "/f2";
    ruvedtest::write_file(f1, "1");
    ruvedtest::write_file(f2, "2");
    host.select(std::vector<std::string>{f1, f2});
    finder->menuItemSelected(1);
    // Both paths travel in one action, joined by a semicolon after the command number.
    EXPECT_EQ(seenActions(), std::vector<std::string>{"1|" + f1 + ";" + f2});
    EXPECT_EQ(host.badge(f1), "setLocked");
    EXPECT_EQ(host.badge(f2), "setLocked");
    EXPECT_TRUE(log.has("\xF0\x9F\x95\x92 Recorded optimistic badge timestamp for f1: setLocked"));
    EXPECT_TRUE(log.has("\xF0\x9F\xA7\xB9 Cleared all caches"));

    // Moves only the clock that the finder reads, which yields the "0.5s ago" in the log lines
    // below. No real time passes.
    advance(500ms);
    // The action's own refreshes and checks are over.
    settle();
    host.clearCalls();
    // The push and the local change are two separate ways to a refresh, and each has to respect
    // the protection, so each gets a file of its own.
    finder->statusChanged(push({f1}));
    finder->fileDidChange(f2);
    EXPECT_TRUE(
        log.has("\xF0\x9F\x9B\xA1\xEF\xB8\x8F Push notification received but protecting recent optimistic "
                "badge 'setLocked' for f1 (set 0.5s ago)"));
    EXPECT_TRUE(
        log.has("\xF0\x9F\x9B\xA1\xEF\xB8\x8F fileDidChange: Protecting recent optimistic badge 'setLocked' "
                "for f2 (set 0.5s ago)"));
    // Not even the provisional setSync may be shown, as it would replace the lock for a moment.
    EXPECT_TRUE(host.calls().empty());

    // The program still says unlocked: after the protection the real status wins.
    advance(3000ms);
    finder->statusChanged(push({f1}));
    EXPECT_TRUE(log.has("\xE2\x8F\xB0 Push notification: optimistic badge 'setLocked' for f1 is too old, "
                        "proceeding with update"));
    ASSERT_TRUE(waitBadge(f1, "setChecked"));
    std::vector<std::string> badges;
    for (const std::string& call : host.calls())
        if (call.rfind("badge ", 0) == 0)
            badges.push_back(call);
    ASSERT_FALSE(badges.empty());
    // With the protection over, the push takes its usual course: setSync first, then the badge
    // from the program's answer "1 1".
    EXPECT_EQ(badges.front(), "badge setSync " + f1);
}

TEST_F(FinderSyncTest, PushRefreshesTheBadgeFromAFreshStatus)
{
    start();
    const std::string file = folder + "/doc.txt";
    ruvedtest::write_file(file, "d");
    setStatus(file, "2 1");
    finder->requestBadgeIdentifierForURL(file);
    EXPECT_EQ(host.badge(file), "setSync");
    // The status was just cached; the push says it changed.
    setStatus(file, "1 2");
    // The caches are not cleared here, unlike in the badge request test. If the push relied on the
    // stored "2 1", the badge would stay setSync and the wait below would fail.
    finder->statusChanged(push({file}));
    EXPECT_TRUE(waitBadge(file, "setLocked"));
}

struct payload_case
{
    const char* name;
    std::string payload;
};

// Takes only the parameter interface from GoogleTest, because FinderSyncTest already derives from
// ::testing::Test and TestWithParam would bring in that base a second time.
class MalformedPush : public FinderSyncTest, public ::testing::WithParamInterface<payload_case>
{
};

TEST_P(MalformedPush, IsIgnored)
{
    start();
    // Work left over from the start has to end before the calls are cleared, or it would be taken
    // for an effect of the push. The second settle gives the push time to show one.
    settle();
    host.clearCalls();
    finder->statusChanged(GetParam().payload);
    settle();
    EXPECT_TRUE(host.calls().empty());
}

// The first payload lacks its closing brace; the next three are valid JSON of the wrong shape. The
// list with a 3 in it mixes a string and a number.
INSTANTIATE_TEST_SUITE_P(Payloads, MalformedPush,
                         ::testing::Values(payload_case{"NotJson", "{\"paths\": [\"/a\""},
                                           payload_case{"NoPaths", "{\"path\": [\"/a\"]}"},
                                           payload_case{"PathsNotAList", "{\"paths\": \"/a\"}"},
                                           payload_case{"NotAllStrings", "{\"paths\": [\"/a\", 3]}"},
                                           payload_case{"Empty", ""}),
                         [](const ::testing::TestParamInfo<payload_case>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FinderSyncTest, APushIsCappedInPaths)
{
    start();
    settle();
    std::vector<std::string> many;
    // 50 paths more than the limit. None of the files is ever created, so no local change adds
    // badges of its own.
    for (std::size_t i = 0; i < FinderSync::maxPushedPaths + 50; ++i)
        many.push_back(folder + "/gone" + std::to_string(i));
    host.clearCalls();
    finder->statusChanged(push(many));
    settle();
    std::size_t provisional = 0;
    // The comparison gives 0 or 1, so this counts the provisional badges, one for each path the
    // push let through. Without the limit the sum would be 50 higher.
    for (const std::string& call : host.calls())
        provisional += call.rfind("badge setSync ", 0) == 0;
    EXPECT_EQ(provisional, FinderSync::maxPushedPaths);
}

TEST_F(FinderSyncTest, SynchronisingItemIsPolledUntilItSettles)
{
    start();
    const std::string file = folder + "/big.bin";
    ruvedtest::write_file(file, "b");
    setStatus(file, "2 1");
    finder->checkRealBadgeStatus(file);
    EXPECT_TRUE(finder->polling(file));
    EXPECT_TRUE(log.has("Starting polling for status of: file://" + file));
    // A second check while polling starts no second poll.
    finder->checkRealBadgeStatus(file);
    // Used here as a general wait with a time limit: the condition looks at the log and not at the
    // host. Seeing a polled 2 first proves that the poll ran at least once before the status
    // changes.
    ASSERT_TRUE(host.waitFor(
        [&](const RecordingFinderHost&) { return log.has("Polled status for file://" + file + ": 2"); }, 3s));
    setStatus(file, "1 1");
    ASSERT_TRUE(waitBadge(file, "setChecked", 4s));
    // The poll ends, then writes its last line.
    EXPECT_TRUE(host.waitFor(
        [&](const RecordingFinderHost&) {
            return !finder->polling(file) &&
                   log.has("Polling stopped for file://" + file + ", final status: ok");
        },
        3s));
    // checkRealBadgeStatus ran twice for this file, yet only the first call may have started a
    // poll.
    EXPECT_EQ(log.count("Starting polling for status of: file://" + file), 1u);
}

TEST_F(FinderSyncTest, LocalChangeShowsSyncThenTheRealBadgeAndTemporaryFilesAreSkipped)
{
    start();
    settle();
    const std::string file = folder + "/new.txt";
    setStatus(file, "1 1");
    // Nothing calls the finder here; the write itself has to be noticed by the monitor on the
    // folder.
    ruvedtest::write_file(file, "n");
    ASSERT_TRUE(waitBadge(file, "setChecked"));
    EXPECT_TRUE(log.has("File changed: " + file));
    const std::vector<std::string> calls = host.calls();
    // The sync badge may already be replaced when the wait ends, so it is looked for in the
    // recorded calls and not in the current badge.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "badge setSync " + file), calls.end());

    host.clearCalls();
    // Called directly, with no such file on disk, so the name alone decides. Other calls to the
    // host may still come; only badges are ruled out below.
    finder->fileDidChange(folder + "/.sb-1234");
    settle();
    EXPECT_TRUE(log.has("Skipping temporary file: .sb-1234"));
    for (const std::string& call : host.calls())
        EXPECT_EQ(call.rfind("badge", 0), std::string::npos) << call;
}

TEST_F(FinderSyncTest, SweepBadgesVisibleItemsAndStaysInsideTheFolder)
{
    // The whole tree and its links must stand before start(), because the sweep that follows the
    // switch to the folder is what gets tested.
    const std::string outside = home.home() + "/outside";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder + "/sub")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder + "/.cache")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(outside)));
    ruvedtest::write_file(folder + "/a.txt", "a");
    ruvedtest::write_file(folder + "/sub/b.txt", "b");
    ruvedtest::write_file(folder + "/.cache/c.txt", "c");
    ruvedtest::write_file(outside + "/o.txt", "o");
    ASSERT_EQ(::symlink(outside.c_str(), (folder + "/out").c_str()), 0);
    // A link back up would sweep forever if followed.
    ASSERT_EQ(::symlink(folder.c_str(), (folder + "/sub/loop").c_str()), 0);
    // Gives the subfolder a status unlike the default, so that its setCloud proves it was asked
    // for itself and did not take over the badge of its contents.
    setStatus(folder + "/sub", "5 1");
    start();
    ASSERT_TRUE(waitBadge(folder + "/sub/b.txt", "setChecked"));
    // The badge of b.txt can appear before the sweep of sub is finished, so the end of that sweep
    // is awaited too before checking what must be missing.
    ASSERT_TRUE(log.wait_for("\xE2\x9C\x85 Finished setting badges for all files in: " + folder + "/sub"));
    settle();
    EXPECT_EQ(host.badge(folder + "/a.txt"), "setChecked");
    EXPECT_EQ(host.badge(folder + "/sub"), "setCloud");
    EXPECT_EQ(host.badge(folder + "/.cache"), "");
    EXPECT_EQ(host.badge(folder + "/.cache/c.txt"), "");
    // The missing log lines show that neither link was entered. A missing badge alone would not,
    // since an item found outside the folder could have been refused later.
    EXPECT_FALSE(log.has("\xF0\x9F\x94\x84 Setting badges for all files in: " + folder + "/out"));
    EXPECT_FALSE(log.has("\xF0\x9F\x94\x84 Setting badges for all files in: " + folder + "/sub/loop"));
    EXPECT_EQ(host.badge(folder + "/out/o.txt"), "");
}

} // namespace
