/*
 * Drives the settings window with simulated clicks and keys and checks what reaches the stored
 * configuration. A test seeds a configuration, shows a window, toggles check boxes and presses
 * accept; the save runs on a thread of its own and reports through saveFinished, so the helpers of
 * the fixture wait for that signal before a stored value is read back. Further groups cover the
 * administrator check on a locked configuration, the tabs each connection state leaves open,
 * leaving without a save, and a picture of a rendered page.
 */
#include "gui/legacysettings/tolvanesettingswindow.h"
#include "gui/legacysettings/tolvanetabmenu.h"
#include "gui/tolvanebutton.h"
#include "tests/gui/legacysettings/legacy_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace RUVED_UNITY_ID {

namespace {

using legacytest::FixedAdminCheck;

class LegacySettingsWindow : public legacytest::LegacyFixture
{
protected:
    // Looks a widget up by its object name. EXPECT is used because the ASSERT macros only compile
    // in functions that return void; a missing widget is therefore reported by name and null is
    // still returned.
    template <typename T> static T* child(QWidget* window, const char* name)
    {
        T* found = window->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // A widget counts as visible only when its parents are shown too, so the window must be shown
    // first and the page holding the box must be the active one.
    static void toggle(QWidget* window, const char* name)
    {
        auto* box = child<QCheckBox>(window, name);
        ASSERT_TRUE(box->isVisible()) << name;
        // The click lands 8 pixels from the left edge at half height, on the indicator. The centre
        // of a wide box may lie beyond its caption, where a QCheckBox ignores clicks.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
    }

    // Returns as soon as both mouse events are handled and waits for nothing, so callers can look
    // at the window while a save is still running, or see that none has started.
    static void press_accept(QWidget* window)
    {
        auto* accept = child<TolvaneButton>(window, "bValidateSettings");
        QTest::mousePress(accept, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseRelease(accept, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    }

    // Presses accept and waits until the saving thread has reported its end.
    static void save_and_wait(TolvaneSettingsWindow& window)
    {
        // The spy has to be connected before the button is pressed, since it records only signals
        // emitted after its construction.
        QSignalSpy finished(&window, &TolvaneSettingsWindow::saveFinished);
        press_accept(&window);
        // A failing ASSERT leaves only this helper, not the calling test, which goes on with its
        // own checks.
        ASSERT_TRUE(window.is_saving());
        ASSERT_TRUE(finished.wait(10000));
        EXPECT_FALSE(window.is_saving());
    }

    // Destroys the old window first, then drops the configuration instance, so that the new window
    // has to load its values again and cannot show ones left in memory.
    static void reopen(std::unique_ptr<TolvaneSettingsWindow>& window)
    {
        window.reset();
        configurationmanager::dispose();
        window = std::make_unique<TolvaneSettingsWindow>(nullptr);
        window->show();
    }
};

// Two of the three seeded boxes are clicked from on to off, and the third stays on to show that a
// save does not flip what was left alone.
TEST_F(LegacySettingsWindow, GeneralSwitchesAreSavedThroughTheThreadAndHoldAfterReopening)
{
    seed([](userconfig& c) {
        c.acceptReports = true;
        c.autoLock = true;
        c.transfersNotifications = true;
        // Not on the page: must travel through the save unchanged.
        c.osTrash = false;
        c.locksNotifications = false;
        c.bcTrash = false;
        c.limitUpload = true;
        // 300 * 1024 gives 307200, the number expected as text after the save.
        c.maxUpload = 300 * 1024;
        c.lan.lansyncstatus = 2;
        c.lan.usemulticast = false;
    });
    auto window = std::make_unique<TolvaneSettingsWindow>(nullptr);
    window->show();
    EXPECT_TRUE(child<QCheckBox>(window.get(), "cbAcceptReports")->isChecked());
    toggle(window.get(), "cbAcceptReports");
    toggle(window.get(), "cbAutoLock");
    save_and_wait(*window);
    // Runs the events still queued once the wait has ended, so that the window has had its chance
    // to close before its visibility is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible()) << "a save that went through closes the window";

    EXPECT_EQ(setting("acceptReports"), "false");
    EXPECT_EQ(setting("autoLock"), "false");
    EXPECT_EQ(setting("transfersNotifications"), "true");
    EXPECT_EQ(setting("osTrash"), "false");
    EXPECT_EQ(setting("locksNotifications"), "false");
    EXPECT_EQ(setting("bcTrash"), "false");
    EXPECT_EQ(setting("maxUpload"), "307200");
    EXPECT_EQ(setting("lansyncstatus"), "2");
    EXPECT_EQ(setting("usemulticast"), "false");
    EXPECT_TRUE(messages->all().empty());

    // The checks above read single settings; the rebuilt window shows that the page also loads
    // those values back.
    reopen(window);
    EXPECT_FALSE(child<QCheckBox>(window.get(), "cbAcceptReports")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(window.get(), "cbAutoLock")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(window.get(), "cbActivateTransfersNotifications")->isChecked());
}

TEST_F(LegacySettingsWindow, PagesShowWhatIsStoredWhenTheWindowOpens)
{
    seed([](userconfig& c) { c.acceptReports = true; });
    TolvaneSettingsWindow window(nullptr);
    // Changed behind the built, hidden window: the next showing reads it.
    configurationmanager::get_instance()->set_accept_reports(false);
    // Had the page read its values in the constructor only, the box would still be checked from
    // the seeded true.
    window.show();
    EXPECT_FALSE(child<QCheckBox>(&window, "cbAcceptReports")->isChecked());
}

TEST_F(LegacySettingsWindow, LockedConfigurationRefusesChangesWithoutAnAdministrator)
{
    seed([](userconfig& c) {
        c.isConfigLocked = true;
        c.acceptReports = true;
    });
    auto refusing = std::make_shared<FixedAdminCheck>(false);
    brinx::config::admin_check_slot().install(refusing);
    TolvaneSettingsWindow window(nullptr);
    window.show();
    toggle(&window, "cbAcceptReports");
    // The lock box is seeded on, so this click asks for an unlock. Together with the other edit it
    // shows that a refusal drops the whole page, not just the lock.
    toggle(&window, "cb_config_lock");
    press_accept(&window);

    EXPECT_EQ(refusing->asked, 1);
    // A refused press starts no thread, so there is no signal to wait for and the checks can
    // follow directly.
    EXPECT_FALSE(window.is_saving());
    EXPECT_TRUE(window.isVisible());
    // The edits are dropped: the page shows the stored values again.
    EXPECT_TRUE(child<QCheckBox>(&window, "cbAcceptReports")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(&window, "cb_config_lock")->isChecked());
    EXPECT_EQ(setting("acceptReports"), "true");
    EXPECT_EQ(setting("isConfigLocked"), "true");
}

// No administrator check is installed here, and the outcome must be the same as with a refusing
// one: no save starts and the lock stays stored.
TEST_F(LegacySettingsWindow, WithoutAnAdministratorCheckALockedConfigurationStaysLocked)
{
    seed([](userconfig& c) { c.isConfigLocked = true; });
    TolvaneSettingsWindow window(nullptr);
    window.show();
    toggle(&window, "cb_config_lock");
    press_accept(&window);
    EXPECT_FALSE(window.is_saving());
    EXPECT_EQ(setting("isConfigLocked"), "true");
}

// One combination of the lock as stored and a click on its box, with the number of questions
// expected. Only a lock that is off and stays off needs no question.
struct LockCase
{
    std::string name;
    bool stored;
    bool clicked;
    int asked;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the bytes
// of the struct.
std::ostream& operator<<(std::ostream& out, const LockCase& c)
{
    return out << c.name;
}

// WithParamInterface only adds GetParam to the existing fixture. TestWithParam would bring in a
// second Test base next to the one the fixture already has.
class LockQuestion : public LegacySettingsWindow, public ::testing::WithParamInterface<LockCase>
{
};

TEST_P(LockQuestion, AnAdministratorIsAskedAtMostOnceAndTheSaveGoesThrough)
{
    const LockCase& c = GetParam();
    seed([&](userconfig& cfg) { cfg.isConfigLocked = c.stored; });
    auto allowing = std::make_shared<FixedAdminCheck>(true);
    brinx::config::admin_check_slot().install(allowing);
    TolvaneSettingsWindow window(nullptr);
    window.show();
    if (c.clicked)
        toggle(&window, "cb_config_lock");
    // Edits an ordinary setting in every case, so the save has a visible effect even when the lock
    // box is not touched.
    toggle(&window, "cbAutoLock");
    save_and_wait(window);
    EXPECT_EQ(allowing->asked, c.asked);
    // A click inverts the stored lock, so the result is true when exactly one of the two flags is
    // set: stored off and clicked gives "true", stored on and clicked gives "false".
    EXPECT_EQ(setting("isConfigLocked"), (c.stored != c.clicked) ? "true" : "false");
    EXPECT_EQ(setting("autoLock"), "false");
}

// The last argument builds the test names. GoogleTest accepts only letters, digits and underscores
// there, and the names must differ within the suite.
INSTANTIATE_TEST_SUITE_P(Lock, LockQuestion,
                         ::testing::Values(LockCase{"unlocked_stays_unlocked", false, false, 0},
                                           LockCase{"unlocked_gets_locked", false, true, 1},
                                           LockCase{"locked_stays_locked", true, false, 1},
                                           LockCase{"locked_gets_unlocked", true, true, 1}),
                         [](const ::testing::TestParamInfo<LockCase>& info) { return info.param.name; });

TEST_F(LegacySettingsWindow, ASaveNeverHoldsTheGuiThreadAndASecondOneWaits)
{
    seed([](userconfig& c) { c.helper = false; });
    TolvaneSettingsWindow window(nullptr);
    window.show();
    toggle(&window, "cbHelper");
    // The helper must be held before accept is pressed; otherwise the save could finish before the
    // window is looked at.
    helper->hold();
    QSignalSpy finished(&window, &TolvaneSettingsWindow::saveFinished);
    press_accept(&window);
    ASSERT_TRUE(window.is_saving());
    // The helper's load blocks the saving thread; the GUI thread goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper->waiting.load(); }, 5000));
    // Gives events queued for the GUI thread 50 ms to run while the saving thread is still
    // blocked.
    QTest::qWait(50);
    EXPECT_FALSE(window.isVisible()) << "the queued validation hid the window while the save runs";
    window.show();
    // This second press comes while the first save is running. It must end in one warning and
    // start nothing, which the single load counted at the end confirms.
    press_accept(&window);
    const auto warnings = messages->all();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings.front().startsWith("The previous save of the settings is not complete."));
    // The seeded value is still stored at this point, so the new one is written only after the
    // helper's load has returned.
    EXPECT_EQ(setting("helper"), "false");

    helper->release();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(helper->loads, 1);
    EXPECT_EQ(setting("helper"), "true");
}

// The tab entries a user can click, "1" enabled and "0" disabled, in menu order.
std::string tab_states(TolvaneSettingsWindow& window)
{
    std::string out;
    for (unsigned i = 0; i < window.tabs()->count(); ++i)
        out += window.tabs()->item(i)->isEnabled() ? '1' : '0';
    return out;
}

// Each character of tabs belongs to the menu entry at the same position: in "110111" the third one
// is 0, so Folders alone cannot be opened.
struct ConnectionCase
{
    std::string name;
    brinx::connectionstate::connection_state state;
    std::string tabs; // General, User, Folders, Bandwidth, Proxy, Local
};

std::ostream& operator<<(std::ostream& out, const ConnectionCase& c)
{
    return out << c.name;
}

class ConnectionTabs : public LegacySettingsWindow, public ::testing::WithParamInterface<ConnectionCase>
{
};

TEST_P(ConnectionTabs, TheStateDecidesWhichTabsCanBeOpened)
{
    seed();
    TolvaneSettingsWindow window(nullptr);
    // Has to come before the states, because a connected state that arrives before the
    // initialisation is done leaves the tabs as they are.
    window.getInitialisationDone();
    // From the never-connected state, so that every case changes something.
    window.getConnexionState(brinx::connectionstate::never_connected);
    EXPECT_EQ(tab_states(window), "010000");
    window.getConnexionState(GetParam().state);
    EXPECT_EQ(tab_states(window), GetParam().tabs);
}

INSTANTIATE_TEST_SUITE_P(
    States, ConnectionTabs,
    ::testing::Values(ConnectionCase{"connected", brinx::connectionstate::connected, "111111"},
                      ConnectionCase{"paused", brinx::connectionstate::connected_paused, "111111"},
                      ConnectionCase{"no_active_task", brinx::connectionstate::connected_no_task, "111111"},
                      ConnectionCase{"disconnected", brinx::connectionstate::disconnected, "110111"}),
    [](const ::testing::TestParamInfo<ConnectionCase>& info) { return info.param.name; });

// Walks through the states in an order that matters: the initial state changes nothing,
// never_connected takes effect even before the initialisation, and connected does not until
// getInitialisationDone has been called.
TEST_F(LegacySettingsWindow, ConnectionStatesWaitForTheInitialisation)
{
    seed();
    TolvaneSettingsWindow window(nullptr);
    window.getConnexionState(brinx::connectionstate::disconnected); // the initial state: nothing
    EXPECT_EQ(tab_states(window), "111111");
    window.getConnexionState(brinx::connectionstate::never_connected);
    EXPECT_EQ(tab_states(window), "010000");
    window.getConnexionState(brinx::connectionstate::connected); // deferred
    EXPECT_EQ(tab_states(window), "010000");
    window.getInitialisationDone();
    // The state is sent a second time, so the test does not rely on the earlier, deferred one
    // being replayed.
    window.getConnexionState(brinx::connectionstate::connected);
    EXPECT_EQ(tab_states(window), "111111");
}

TEST_F(LegacySettingsWindow, DisablingTheActiveTabMovesTheSelection)
{
    seed();
    TolvaneSettingsWindow window(nullptr);
    window.getInitialisationDone();
    // Makes Folders, index 2, the active tab. The never_connected state then leaves only User
    // enabled, so the selection has to land on index 1.
    window.tabs()->set_active_tab(2, true);
    window.getConnexionState(brinx::connectionstate::never_connected);
    EXPECT_EQ(window.tabs()->get_active_tab(), 1);
}

TEST_F(LegacySettingsWindow, EscapeAndBothBackButtonsHideTheWindowWithoutSaving)
{
    seed();
    TolvaneSettingsWindow window(nullptr);
    // Round 0 sends Escape, round 1 clicks bBackHomeText and round 2 sends bBackHome only a
    // release, which is the event it acts on. One window serves all rounds, so it must also be
    // able to come back after being hidden.
    for (int way = 0; way < 3; ++way) {
        window.show();
        toggle(&window, "cbAcceptReports");
        if (way == 0)
            QTest::keyClick(&window, Qt::Key_Escape);
        else if (way == 1)
            child<QPushButton>(&window, "bBackHomeText")->click();
        else
            QTest::mouseRelease(child<TolvaneButton>(&window, "bBackHome"), Qt::LeftButton, Qt::NoModifier,
                                QPoint(5, 5));
        EXPECT_FALSE(window.isVisible()) << way;
    }
    EXPECT_EQ(setting("acceptReports"), "true");
}

TEST_F(LegacySettingsWindow, GeneralPageStartsWithTheUpdateNoticeHiddenAndLockBoxMovedUp)
{
    seed();
    TolvaneSettingsWindow window(nullptr);
    window.show();
    // The position is relative to the parent widget of the box, not to the window, so moving the
    // page does not change it.
    EXPECT_EQ(child<QCheckBox>(&window, "cb_config_lock")->y(), 155);
    EXPECT_EQ(window.tabs()->get_active_tab(), 0);
    EXPECT_EQ(window.size(), QSize(440, 460));
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
}

// The name also ends up in the name of the picture file, so it must differ from case to case.
struct PictureCase
{
    std::string name;
    unsigned tab;
};

std::ostream& operator<<(std::ostream& out, const PictureCase& c)
{
    return out << c.name;
}

class LegacySettingsPicture : public LegacySettingsWindow, public ::testing::WithParamInterface<PictureCase>
{
};

TEST_P(LegacySettingsPicture, RendersThePage)
{
    const PictureCase& c = GetParam();
    seed([](userconfig& cfg) { cfg.autoLock = false; });
    TolvaneSettingsWindow window(nullptr);
    window.show();
    // Asks without force; for the general page, which is already active, the call still has to
    // return true.
    ASSERT_TRUE(window.tabs()->set_active_tab(c.tab, false));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QImage image(window.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. White also keeps see-through parts of the grabbed
    // window from counting as dark below.
    image.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is copied and saved.
        QPainter painter(&image);
        painter.drawImage(0, 0, window.grab().toImage());
    }
    // The active page draws its captions: not a blank picture.
    QWidget* page = window.tabs()->page(c.tab);
    // Only a part of the page itself is searched, so dark pixels of the tab entries beside it
    // cannot make the check pass.
    const QImage area = image.copy(QRect(page->mapTo(&window, QPoint(0, 0)), QSize(280, 200)));
    bool dark = false;
    // Both loop conditions test the flag, so the search stops at the first pixel with a grey value
    // below 100 out of 255.
    for (int y = 0; y < area.height() && !dark; ++y)
        for (int x = 0; x < area.width() && !dark; ++x)
            dark = qGray(area.pixel(x, y)) < 100;
    EXPECT_TRUE(dark);
    // The variable chooses the output folder and the current directory is the fallback. QImage
    // does not create folders, so the chosen one must exist or the save fails.
    const QString folder = qEnvironmentVariable("RUVED_LEGACY_SETTINGS_OUT", QDir::currentPath());
    const QString out =
        QDir(folder).filePath(QStringLiteral("legacy-settings-%1.png").arg(QString::fromStdString(c.name)));
    ASSERT_TRUE(image.save(out, "PNG")) << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pages, LegacySettingsPicture,
                         ::testing::Values(PictureCase{"general", 0}, PictureCase{"user", 1}),
                         [](const ::testing::TestParamInfo<PictureCase>& info) { return info.param.name; });

} // namespace

} // namespace RUVED_UNITY_ID
