/*
 * Tests the status line logic on its own through fake getters, then the controller joined to a
 * real MainMenuWidget. A fake_state hands out getters that read its fields live, so a test changes
 * a field and lets the next evaluation or refresh pick it up. The controller writes to the menu
 * and reacts to the menu's signals, while transfer news comes in through queued signals and needs
 * the event loop. ConnectionSpeedManager, the notices and the URL handlers are shared by the
 * process, so the cases that change them put them back.
 */
#include "gui/notification.h"
// The main menu controller: the status rules in order, the refresh cycle,
// the actions and the transfer list fed by the broadcaster.
#include "engine/EventManager.h"
#include "gui/notification.h"
#include "gui/shell/invalidnamenotices.h"
#include "gui/tray/mainmenucontroller.h"
#include "gui/tray/mainmenuwidget.h"
#include "http/connectionspeedmanager.h"
#include "tests/gui/tray/tray_fixture.h"
#include "tests/support/temp_env.h"
#include "tests/support/time_factor.h"
#include "transfer/TransferBroadcast.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <limits>

// Records the URLs the actions open.
class tray_url_sink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Found by its name, as a string, through QDesktopServices::setUrlHandler. It must therefore
    // stay a slot called open that takes one QUrl.
    void open(const QUrl& url) { opened << url; }
};

namespace RUVED_UNITY_ID {

namespace {

using traytest::TrayTest;
using counts = mainmenu_status_sources::engine_counts;

// Every getter clear, the engine absent, the clock at a whole 4 seconds.
struct fake_state
{
    bool disconnected = false, paused = false, saving_local = false, saving_remote = false;
    int init_task = 0, generation = 0;
    bool generating = false, presync = false;
    bool has_eta = false;
    // Infinity stands for "no estimate" even when has_eta is true; the PresyncWithoutEstimate case
    // relies on that pair.
    double eta = std::numeric_limits<double>::infinity();
    bool unfinished = false;
    std::optional<counts> engine;
    // 8000 ms is 8 seconds, and 8 modulo 4 is 0, so texts with animated dots show none by default.
    qint64 now = 8000;
    int sync_change_queries = 0;

    // The getters capture this and not copies of the values. Fields changed later are seen by a
    // controller built earlier, but this object must outlive that controller and stay at the same
    // address.
    mainmenu_status_sources sources()
    {
        mainmenu_status_sources s;
        s.disconnected = [this] { return disconnected; };
        s.paused = [this] { return paused; };
        s.saving_local_cache = [this] { return saving_local; };
        s.saving_remote_cache = [this] { return saving_remote; };
        s.initialisation_task = [this] { return init_task; };
        s.event_generation = [this] { return generation; };
        s.generating_events = [this] { return generating; };
        s.in_presync = [this] { return presync; };
        // The comma writes the estimate and then returns has_eta, so out is set even when the
        // answer is false.
        s.presync_eta = [this](double& out) { return out = eta, has_eta; };
        // Counts its calls, so a test can tell whether evaluation got as far as this question.
        s.unfinished_sync_changes = [this] { return ++sync_change_queries, unfinished; };
        s.engine = [this] { return engine; };
        s.now_ms = [this] { return now; };
        return s;
    }
};

// One row of the rule table: given changes a fresh fake_state, and text and icon are what the
// evaluation must then return. The name also becomes the test's name, so it has to be unique and
// made of letters, digits or underscores.
struct RuleCase
{
    std::string name;
    std::function<void(fake_state&)> given;
    QString text;
    QString icon;
};

// Lets GoogleTest print a failing parameter by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const RuleCase& c)
{
    return out << c.name;
}

class StatusRules : public TrayTest, public ::testing::WithParamInterface<RuleCase>
{
};

TEST_P(StatusRules, TheFirstRuleThatHoldsIsShown)
{
    const RuleCase& c = GetParam();
    fake_state state;
    // 6500 ms counts as 6 whole seconds, and 6 modulo 4 gives the two dots.
    state.now = 6500; // two dots where work goes on
    c.given(state);
    const mainmenu_status status = evaluate_mainmenu_status(state.sources());
    EXPECT_EQ(status.text, c.text);
    EXPECT_EQ(status.icon, c.icon);
}

const QString syncing_icon = STATE_SYNCING_ICON;
const QString info_icon = STATE_INFO_ICON;

// The order of the rules is pinned by cases that set two conditions at once: disconnected with
// paused must show the offline text, and paused with saving_local the pause text. The offline text
// ends in three dots although the clock calls for two, so its dots are fixed. A new rule needs a
// case that also sets the condition of the rule just below it.
INSTANTIATE_TEST_SUITE_P(
    Rules, StatusRules,
    ::testing::Values(RuleCase{"OfflineWinsOverPause",
                               [](fake_state& s) { s.disconnected = s.paused = true; },
                               "Offline mode - Checking connection...", info_icon},
                      RuleCase{"Paused", [](fake_state& s) { s.paused = s.saving_local = true; },
                               "Synchronisation interrupted.", info_icon},
                      RuleCase{"SavingLocalCache", [](fake_state& s) { s.saving_local = true; },
                               "2/3 Initialization of task..", syncing_icon},
                      RuleCase{"SavingRemoteCache", [](fake_state& s) { s.saving_remote = true; },
                               "3/3 Initialization of task..", syncing_icon},
                      RuleCase{"InitialisationPercent", [](fake_state& s) { s.init_task = 42; },
                               "1/3 Initialization of task 42%..", syncing_icon},
                      RuleCase{"GenerationPercent", [](fake_state& s) { s.generation = 7; },
                               "Generating events 7%..", syncing_icon},
                      RuleCase{"PresyncWithoutEstimate",
                               [](fake_state& s) {
                                   // has_eta is true but eta is still infinite, so the text must
                                   // come without an estimate in brackets.
                                   s.presync = true;
                                   s.has_eta = true;
                               },
                               "Initializing synchronization..", syncing_icon},
                      RuleCase{"RemainingEvents",
                               [](fake_state& s) {
                                   // The first two counts are added and the third is taken off: 3
                                   // + 2 - 1 = 4.
                                   s.engine = counts{3, 2, 1, EventManager::Sync};
                               },
                               "4 remaining event(s)", syncing_icon},
                      RuleCase{"CountsThatPassEachOtherNeverShowBelowZero",
                               [](fake_state& s) {
                                   // 0 + 1 - 5 would be -4. The result must read as nothing left
                                   // to do, not as a negative number of events.
                                   s.engine = counts{0, 1, 5, EventManager::Sync};
                               },
                               "Up to date", STATE_UPTODATE_ICON},
                      RuleCase{"HiddenEqualsTheRestInPresync",
                               [](fake_state& s) {
                                   // 2 + 0 - 2 leaves nothing, as in the case above, but in the
                                   // Presync state that means "Starting" and not "Up to date".
                                   s.engine = counts{2, 0, 2, EventManager::Presync};
                               },
                               "Starting..", syncing_icon},
                      RuleCase{"NoCoordinatorYetIsStarting", [](fake_state&) {}, "Starting..", syncing_icon}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

TEST_F(TrayTest, TheDotsCountTheSecondsModuloFour)
{
    fake_state state;
    QStringList texts;
    // Whole seconds count, without rounding: 10999 is still second 10 and gives 10 modulo 4 = 2
    // dots, while 11000 gives 3. At 12000 the cycle is back at none.
    for (const qint64 now : {8000, 9000, 10999, 11000, 12000})
        state.now = now, texts << evaluate_mainmenu_status(state.sources()).text;
    EXPECT_EQ(texts, (QStringList{"Starting", "Starting.", "Starting..", "Starting...", "Starting"}));
}

TEST_F(TrayTest, ThePresyncEstimateIsAddedWhenThereIsOne)
{
    fake_state state;
    state.presync = state.has_eta = true;
    // A finite value is what makes the estimate appear. Only the text around it is compared, so
    // the wording of the duration can change freely.
    state.eta = 120;
    const QString text = evaluate_mainmenu_status(state.sources()).text;
    EXPECT_TRUE(text.startsWith("Initializing synchronization (")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(")")) << text.toStdString();
}

TEST_F(TrayTest, TheDatabaseIsAskedOnlyWhenTheCheaperRulesFail)
{
    fake_state state;
    state.paused = true;
    evaluate_mainmenu_status(state.sources());
    // The pause rule has already answered, so the later question about unfinished changes must not
    // be asked at all.
    EXPECT_EQ(state.sync_change_queries, 0);
    state.paused = false;
    state.unfinished = true;
    EXPECT_EQ(evaluate_mainmenu_status(state.sources()).text, "Analysing changes...")
        << "its own dots, and none added at a whole 4 seconds";
    EXPECT_EQ(state.sync_change_queries, 1);
}

TEST_F(TrayTest, TheProgramsSourcesNeverCreateTheCoordinator)
{
    // A coordinator that already existed would make the checks below meaningless, so the test
    // stops here if there is one.
    ASSERT_EQ(EventManager::existingInstance(), nullptr) << "each case runs in its own process";
    const mainmenu_status_sources sources = mainmenu_status_sources::program();
    // An empty optional is the answer for "no coordinator", and asking must not bring one to life,
    // which the next line confirms.
    EXPECT_FALSE(sources.engine().has_value());
    EXPECT_EQ(EventManager::existingInstance(), nullptr);
}

class ControllerTest : public TrayTest
{
protected:
    ControllerTest()
    {
        menu = new MainMenuWidget(nullptr);
        controller = new MainMenuController(menu, state.sources());
    }
    // The controller goes before its menu, and both go in the body, while the state read by the
    // getters is still alive. Deleting through a null QPointer does nothing, so cases may destroy
    // either object themselves. The posted deferred deletions are flushed here because no event
    // loop runs between cases. The pause is lifted because the speed manager is shared by the
    // process.
    ~ControllerTest() override
    {
        // No controller is left to block the notices of the next case.
        delete controller.data();
        delete menu;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ConnectionSpeedManager::get_instance()->unpause_transfers();
    }
    QString status_text() const { return menu->findChild<QLabel*>("stateMsg")->text(); }
    // One refresh period and some, stretched in slow builds.
    static int refresh_limit_ms()
    {
        return static_cast<int>(
            ruvedtest::scaled(std::chrono::milliseconds(MainMenuController::REFRESH_MS + 200)).count());
    }

    fake_state state;
    // QPointers turn null when their object dies, whoever deletes it. The destructor depends on
    // this, and so do the tests that check whether the controller survived.
    QPointer<MainMenuWidget> menu;
    QPointer<MainMenuController> controller;
};

TEST_F(ControllerTest, TheStatusIsShownAtOnceAndEveryHalfSecond)
{
    // Nothing has run the event loop yet, so this text was set during construction.
    EXPECT_EQ(status_text(), "Starting");
    state.engine = counts{0, 0, 0, EventManager::Sync};
    // qWaitFor keeps the event loop running so that the refresh timer can fire, and it returns as
    // soon as the text matches.
    EXPECT_TRUE(QTest::qWaitFor([this] { return status_text() == "Up to date"; }, refresh_limit_ms()))
        << status_text().toStdString();
}

// The open menu holds the hub's popups back until it goes.
TEST_F(ControllerTest, NoticesWaitWhileTheMenuIsOpen)
{
    QSignalSpy enabled(Notification::getInstance(), &Notification::displayEnabled);
    Notification::addBlocker(menu);
    delete controller.data();
    // The menu still blocks: the display comes back only once both are gone.
    EXPECT_EQ(enabled.count(), 0);
    // The test makes no call to unblock, so the destruction of the menu alone must release its
    // hold, and must announce it exactly once.
    delete menu;
    EXPECT_EQ(enabled.count(), 1);
}

TEST_F(ControllerTest, UpToDatePurgesTheTransferRowsButNotTheInvalidNames)
{
    menu->addTransfer("/s/a", true);
    // This row has to survive the purge, because it reports a problem that being up to date does
    // not solve.
    menu->addInvalidFileNameNotification("b", "/s/b:c");
    state.engine = counts{0, 0, 0, EventManager::Sync};
    controller->updateStatusText();
    ASSERT_EQ(menu->model()->rowCount(), 1);
    EXPECT_EQ(menu->itemAt(0)->getPath(), "/s/b:c");
}

TEST_F(ControllerTest, PauseTwiceReturnsToRunningAndTheMenuFollows)
{
    auto* bar = menu->findChild<QFrame*>("frame_2");
    // isVisible() is false for a child of a hidden window, so without this the checks on the bar
    // after the pause would fail.
    menu->show();
    EXPECT_FALSE(bar->isVisible());
    emit menu->pauseToggled();
    EXPECT_TRUE(ConnectionSpeedManager::get_instance()->are_transfers_paused());
    EXPECT_TRUE(bar->isVisible());
    state.paused = true; // what the next refresh reads
    emit menu->pauseToggled();
    EXPECT_FALSE(ConnectionSpeedManager::get_instance()->are_transfers_paused());
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(ControllerTest, ARunWithoutItsWidgetStopsTheCycle)
{
    EXPECT_TRUE(controller->refreshPending());
    delete menu;
    // A direct call with the widget gone must neither crash nor cancel the run already scheduled.
    controller->updateStatusText();
    // Deleted on widgetDestroyed by its owner only; here nobody owns it.
    ASSERT_FALSE(controller.isNull());
    EXPECT_TRUE(controller->refreshPending()) << "the pending run stays, and it will do nothing";
    // The pending run fires once, finds no widget and schedules no successor, so refreshPending()
    // turns false.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !controller->refreshPending(); }, refresh_limit_ms()));
    delete controller;
}

TEST_F(ControllerTest, TheBroadcastersSignalsReachTheListQueued)
{
    TransferBroadcast* broadcast = TransferBroadcast::getInstance();
    emit broadcast->transferStarted("/s/x.bin", true);
    EXPECT_EQ(menu->model()->rowCount(), 0) << "queued";
    QCoreApplication::processEvents();
    ASSERT_EQ(menu->model()->rowCount(), 1);
    // Size first, then progress: queued signals are delivered in the order they were emitted, and
    // the widget ignores progress for a path whose size it does not know.
    emit broadcast->transferSizeDefined("/s/x.bin", 100);
    emit broadcast->transferUpdated("/s/x.bin", 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(menu->itemAt(0)->getValue(), 40u);
    emit broadcast->transferEnded("/s/x.bin");
    QCoreApplication::processEvents();
    EXPECT_EQ(menu->itemAt(0)->getState(), TransferItem::Finished);
}

TEST_F(ControllerTest, KeptInvalidNamesAreReplayedIntoANewMenu)
{
    // The file is still there under its refused name.
    const ruvedtest::TempDir sync;
    ruvedtest::write_file(sync.child("q?.txt"), "kept");
    invalidnamenotices::instance()->add("q?.txt", QString::fromStdString(sync.child("q?.txt")));
    QCoreApplication::processEvents();
    // Both are built after the name was recorded, so the row can only come from replaying the kept
    // notices. The controller is declared second and is therefore destroyed before its menu.
    MainMenuWidget second(nullptr);
    MainMenuController secondController(&second, state.sources());
    ASSERT_EQ(second.model()->rowCount(), 1);
    EXPECT_EQ(second.itemAt(0)->getType(), TransferItem::InvalidFileName);
    // The notices live in a shared instance and would otherwise be replayed into any menu made
    // later.
    invalidnamenotices::instance()->clear();
}

TEST_F(ControllerTest, TheActionsOpenTheFolderTheRootAndTheHelpPage)
{
    tray_url_sink sink;
    QDesktopServices::setUrlHandler("file", &sink, "open");
    QDesktopServices::setUrlHandler("https", &sink, "open");
    // The click carries a file's path, but the folder that holds it is what gets opened: /s/dir
    // for /s/dir/a.txt.
    emit menu->itemClicked("/s/dir/a.txt");
    emit menu->folderButtonClicked();
    emit menu->helpMenuClicked();
    // Unset before the assertion below, which may leave the test early. The handlers point at the
    // local sink and must not outlive it.
    QDesktopServices::unsetUrlHandler("file");
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(sink.opened.size(), 3);
    EXPECT_EQ(sink.opened[0], QUrl::fromLocalFile("/s/dir"));
    EXPECT_EQ(sink.opened[1], QUrl::fromLocalFile(QString::fromStdString(sync_folder)));
    EXPECT_EQ(sink.opened[2].scheme(), "https");
    EXPECT_EQ(sink.opened[2].path(), "/kb");
}

TEST_F(TrayTest, TheDisplayNameIsTrimmed)
{
    // An empty first or last name must leave no stray space at either end.
    EXPECT_EQ(MainMenuController::displayName("jane", ""), "jane");
    EXPECT_EQ(MainMenuController::displayName("", "doe"), "doe");
    EXPECT_EQ(MainMenuController::displayName("", ""), "");
    EXPECT_EQ(MainMenuController::displayName("jane", "doe"), "jane doe");
}

} // namespace

} // namespace RUVED_UNITY_ID

#include "mainmenucontroller_test.moc"
