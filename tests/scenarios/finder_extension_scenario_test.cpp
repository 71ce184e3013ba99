// The file-manager extension on the whole road: the client syncs a folder
// against the local platform, the command-line driver plays the file manager
// in a process of its own, asks for badges and menus of the synced files,
// chooses the lock, and the badge follows the platform's lock.
#include "tests/scenarios/scenario_fixture.h"

#include <QProcess>

namespace RUVED_UNITY_ID {

using namespace scenariotest;

class FinderExtensionScenario : public ScenarioTest
{
protected:
    // The driver's printed answers, one per line.
    std::vector<std::string> drive(const QStringList& commands, int limit_ms = 60000)
    {
        QProcess driver;
        driver.start(QStringLiteral(RUVED_FINDERDRIVER_PATH), commands);
        EXPECT_TRUE(driver.waitForFinished(limit_ms)) << "the driver did not end";
        EXPECT_EQ(driver.exitCode(), 0) << driver.readAllStandardError().toStdString();
        std::vector<std::string> lines;
        for (const QString& line : QString::fromUtf8(driver.readAllStandardOutput()).split('\n'))
            // The change monitor writes its own lines to the same output.
            if (!line.isEmpty() && !line.startsWith("File or folder changed: "))
                lines.push_back(line.toStdString());
        return lines;
    }

    static std::string joined(const std::vector<std::string>& lines)
    {
        std::string out;
        for (const std::string& line : lines)
            out += line + "\n";
        return out;
    }

    // The one synced file's lock, taken on the platform.
    bool lock_taken()
    {
        for (const RecordedRequest& request : platform.requests())
            if (request.method == "PUT" && request.target.rfind("/api/lock/", 0) == 0)
                return true;
        return false;
    }
};

TEST_F(FinderExtensionScenario, BadgesAndMenuOfSyncedFilesAndALockThatTheBadgeFollows)
{
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    local_file("report.txt", "quarterly");
    local_folder("notes");
    ASSERT_TRUE(wait_idle());
    ASSERT_TRUE(converged());
    const std::string report = local("report.txt");
    const std::vector<std::string> first =
        drive({"folder", "--", "badge", QString::fromStdString(report), "--", "badge",
               QString::fromStdString(local("notes")), "--", "menu", QString::fromStdString(report), "--",
               "menu", QString::fromStdString(report)});
    ASSERT_GE(first.size(), 4u) << joined(first);
    EXPECT_EQ(first[0], "folder " + task_folder);
    EXPECT_EQ(first[1], "badge " + report + " setChecked");
    EXPECT_EQ(first[2], "badge " + local("notes") + " setChecked");
    EXPECT_EQ(first[3], "menu Brindlecove");
    // The program offers the lock for a synced unlocked file (the second
    // menu at the latest: a first one may show "Loading…" while it is asked).
    const auto last_menu = std::find(first.rbegin(), first.rend(), "menu Brindlecove").base();
    bool offers_lock = false;
    for (auto line = last_menu; line != first.end(); ++line)
        offers_lock = offers_lock || line->rfind("  1 ", 0) == 0;
    EXPECT_TRUE(offers_lock) << "menu without the lock entry:\n" << joined(first);

    // The lock shows at once, and is still there once the 3 s protection
    // ended: the real status says locked by this user now.
    const std::vector<std::string> locked =
        drive({"action", "1", QString::fromStdString(report), "--", "sleep", "3.5", "--", "wait-badge",
               QString::fromStdString(report), "setLocked", "10", "--", "calls"});
    ASSERT_GE(locked.size(), 2u);
    EXPECT_EQ(locked[0], "badge " + report + " setLocked");
    EXPECT_EQ(locked[1], "badge " + report + " setLocked");
    EXPECT_TRUE(within(
        std::chrono::seconds(20), [&] { return lock_taken(); }, "the lock reaching the platform"))
        << log_tail();

    const std::vector<std::string> unlocked =
        drive({"action", "2", QString::fromStdString(report), "--", "sleep", "3.5", "--", "wait-badge",
               QString::fromStdString(report), "setChecked", "10"});
    ASSERT_GE(unlocked.size(), 2u);
    EXPECT_EQ(unlocked.back(), "badge " + report + " setChecked");
}

} // namespace RUVED_UNITY_ID
