// The user pauses from the tray menu: the changes made meanwhile on either
// side (deletions, moves, renames, new files) stay where they were made,
// queued; resumed from the main menu's button, all of them go through.
#include "api/apimanager.h"
#include "engine/EventManager.h"
#include "engine/FolderWatcher.h"
#include "gui/tray/mainmenuwidget.h"
#include "gui/tray/mainwindowcontroller.h"
#include "gui/tray/trayicon.h"
#include "http/connectionspeedmanager.h"
#include "resources/resources_init.h"
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/sqlite_helpers.h"

#include <QAction>
#include <QTest>
#include <QToolButton>
#include <filesystem>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

// Must match the logged text exactly, because pause_rounds counts its occurrences in the log file.
const std::string pause_line = "[DBG] Transfert mis en pause par l'utilisateur...";

bool transfers_paused()
{
    return ConnectionSpeedManager::get_instance()->are_transfers_paused();
}

class UserPause : public ScenarioTest
{
protected:
    // The speed manager is a singleton that outlives the fixture. A test that stops at a failed
    // assertion while paused would otherwise leave the pause on for the next one.
    ~UserPause() override
    {
        ConnectionSpeedManager::get_instance()->unpause_transfers();
        TrayIcon::destroy();
    }

    // Events the engine has taken in and not handled yet.
    static int pending()
    {
        EventManager* engine = EventManager::getInstance();
        int count = 0;
        // The count is refreshed and read in one task on the coordinator. The lambda writes to a
        // local variable by reference, so the call has to finish before count is returned.
        engine->runOnCoordinator([engine, &count] {
            engine->calculateNumberEventList();
            count = engine->getPendingEventNumber();
        });
        return count;
    }

    std::size_t pause_rounds() { return ruvedtest::count_of(ruvedtest::read_file(log.path()), pause_line); }
};

TEST_F(UserPause, ChangesOnBothSidesWaitForTheResumeThenAllGoThrough)
{
    init_ruved_resources();
    // One file for each deletion, move or rename below, each with its own content, so a digest
    // found under a new path shows which file arrived there.
    remote_tree({{"Sub", folder_mark},
                 {"gone-here.txt", "deleted on the disk"},
                 {"moved-here.txt", "moved on the disk"},
                 {"gone-there.txt", "deleted on the platform"},
                 {"renamed-there.txt", "renamed on the platform"}});
    ASSERT_TRUE(start_client());
    // The baseline is taken only once the first synchronisation has settled; the expected tree at
    // the end is derived from it.
    ASSERT_TRUE(wait_idle());
    const tree_snapshot before = disk();
    ASSERT_EQ(remote(), before);

    // The tray menu's entry, as the desktop's panel triggers it.
    TrayIcon::getInstance()->pauseAction()->trigger();
    ASSERT_TRUE(transfers_paused());

    // Three changes on the disk and three on the platform, made only after the pause is confirmed
    // so that none can slip through before it.
    local_delete("gone-here.txt");
    local_rename("moved-here.txt", "Sub/moved-here.txt");
    remote_delete("gone-there.txt");
    remote_rename("renamed-there.txt", "renamed.txt");
    local_file("new-here.txt", "written on the disk");
    remote_file("new-there.txt", "written on the platform");

    // All six are taken in and held: two more rounds of the loops find the
    // pause and leave them queued.
    ASSERT_TRUE(within(
        std::chrono::seconds(60),
        [this] {
            // The platform's stream is read to its end, the local listener holds nothing back, and
            // the queue has the events. Six is a minimum: a change that yields more than one event
            // passes too.
            return stream_read_past_latest() && !LocalEventListener::getInstance()->holdsEvents() &&
                   pending() >= 6;
        },
        "the six changes were taken in"));
    const std::size_t rounds = pause_rounds();
    // Waits for four more pause lines, for example from 10 to 14. Without this wait the checks
    // below could succeed merely because the loops had not yet run with the changes queued.
    ASSERT_TRUE(within(
        std::chrono::seconds(60), [&] { return pause_rounds() >= rounds + 4; },
        "the loops looked at the pause again"));
    EXPECT_GE(pending(), 6);
    EXPECT_FALSE(std::filesystem::exists(local("new-there.txt"))) << "the platform's new file waits";
    EXPECT_TRUE(std::filesystem::exists(local("gone-there.txt"))) << "the platform's deletion is not applied";
    EXPECT_TRUE(std::filesystem::exists(local("renamed-there.txt")))
        << "the platform's rename is not applied";
    EXPECT_FALSE(std::filesystem::exists(local("renamed.txt")));
    tree_snapshot platform_side = remote();
    // The platform still shows the old tree for the three local changes: the deleted and moved
    // files at their old paths, and no new file.
    EXPECT_EQ(platform_side.count("gone-here.txt"), 1u) << "the local deletion stays local";
    EXPECT_EQ(platform_side.count("moved-here.txt"), 1u) << "the local move stays local";
    EXPECT_EQ(platform_side.count("Sub/moved-here.txt"), 0u);
    EXPECT_EQ(platform_side.count("new-here.txt"), 0u) << "the new file waits";
    EXPECT_EQ(apimanager::get_instance()->get_connection_state(), brinx::connectionstate::connected_paused);

    // The main menu's resume button, in the popup the tray icon opens.
    TrayIcon::getInstance()->onClicked(QSystemTrayIcon::Trigger);
    MainWindowController* window = TrayIcon::getInstance()->currentController();
    ASSERT_NE(window, nullptr);
    MainMenuWidget* menu = window->mainMenu();
    ASSERT_NE(menu, nullptr);
    auto* resume = menu->findChild<QToolButton*>(QStringLiteral("pauseBtn"));
    ASSERT_NE(resume, nullptr);
    // The simulated click needs a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(resume->window()));
    ASSERT_TRUE(resume->isVisible());
    QTest::mouseClick(resume, Qt::LeftButton);
    EXPECT_FALSE(transfers_paused());

    ASSERT_TRUE(wait_idle());
    tree_snapshot expected = before;
    expected.erase("gone-here.txt");
    expected.erase("gone-there.txt");
    // The digest is copied before the old key is erased. The other way round, operator[] would
    // insert an empty digest for the missing key.
    expected["Sub/moved-here.txt"] = expected["moved-here.txt"];
    expected.erase("moved-here.txt");
    expected["renamed.txt"] = expected["renamed-there.txt"];
    expected.erase("renamed-there.txt");
    // The new files were not in the baseline, so their digests are computed from the texts written
    // above.
    expected["new-here.txt"] = ruvedtest::md5_hex("written on the disk");
    expected["new-there.txt"] = ruvedtest::md5_hex("written on the platform");
    expect_both_sides(expected);
    EXPECT_EQ(apimanager::get_instance()->get_connection_state(), brinx::connectionstate::connected)
        << "the resume lifts the paused state";
}

} // namespace

} // namespace RUVED_UNITY_ID
