// The first-generation popup: its place by the system bar's side and next to
// a neighbour, its fade and display time, the click by kind, and its "Do not
// disturb" row (a timed mute on the bus, or the setting switched off).
#include "MiscClasses/containerkeys.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/msgdispatch.h"
#include "gui/fontmanager.h"
#include "gui/shell/takenrecords.h"
#include "gui/shell/tolvanenotification.h"
#include "storage/configurationmanager.h"
#include "tests/gui/shell/modal_helpers.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

// One row of the placement table: a bar, a popup that may already be on screen, and the corner
// expected for the next one.
struct PlaceCase
{
    const char* name;
    int edge;
    QRect bar;
    // Without a value, the popup is the first on screen; with one, the new popup is stacked
    // against this rectangle.
    std::optional<QRect> neighbour;
    // No value means that placement() finds no room and returns nothing, not even a clipped
    // position.
    std::optional<QPoint> at;
};

// googletest finds this by argument lookup and prints the case's name in its messages instead of
// the raw bytes of the struct.
void PrintTo(const PlaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class LegacyPopupPlacement : public ::testing::TestWithParam<PlaceCase>
{
};

// A 1920 × 1080 screen, a popup of 450 × 100.
TEST_P(LegacyPopupPlacement, ByTheBarsSideAndNextToTheNeighbour)
{
    const PlaceCase& c = GetParam();
    // The bar is handed over as four inclusive edges, since QRect::right() is left + width - 1: a
    // bar 25 high at the top has bottom 24. The empty QRect() of the cases without a bar gives
    // right and bottom -1, and edge 0 goes with it.
    TaskbarPosition bar;
    bar.edge = c.edge;
    bar.left = c.bar.left();
    bar.top = c.bar.top();
    bar.right = c.bar.right();
    bar.bottom = c.bar.bottom();
    EXPECT_EQ(TolvaneNotification::placement(QRect(0, 0, 1920, 1080), bar, QSize(450, 100), c.neighbour),
              c.at);
}

// The popup overlaps its bar or screen edge a little: at the top x = 1919 - 450 + 7 = 1476 and y =
// 24 - 6 = 18. Stacked popups overlap too, so the next one down is at 18 + 100 - 16 = 102. A
// neighbour at 990 would put it at 1074 and its foot past 1080, so there is no place; upwards, a
// neighbour at 50 would give 50 - 100 + 16 = -34, above the screen, and again none.
INSTANTIATE_TEST_SUITE_P(
    Sides, LegacyPopupPlacement,
    ::testing::Values(
        PlaceCase{"TopBar", 1, QRect(0, 0, 1920, 25), std::nullopt, QPoint(1919 - 450 + 7, 24 - 6)},
        PlaceCase{"TopBarStacksDownwards", 1, QRect(0, 0, 1920, 25), QRect(1476, 18, 450, 100),
                  QPoint(1476, 18 + 100 - 16)},
        PlaceCase{"TopBarPastTheBottom", 1, QRect(0, 0, 1920, 25), QRect(1476, 990, 450, 100), std::nullopt},
        PlaceCase{"BottomBar", 4, QRect(0, 1040, 1920, 40), std::nullopt, QPoint(1476, 1040 - 100 + 7)},
        PlaceCase{"RightBar", 3, QRect(1860, 0, 60, 1080), std::nullopt,
                  QPoint(1919 - 59 - 450 + 7, 1079 - 93)},
        PlaceCase{"LeftBar", 2, QRect(0, 0, 60, 1080), std::nullopt, QPoint(59 - 6, 1079 - 100 + 7)},
        PlaceCase{"NoBarStacksUpwards", 0, QRect(), QRect(1476, 986, 450, 100), QPoint(1476, 986 - 100 + 16)},
        PlaceCase{"NoBarAboveTheTop", 0, QRect(), QRect(1476, 50, 450, 100), std::nullopt}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

class LegacyPopupTest : public ::testing::Test
{
protected:
    // The expected texts below are English literals, so the language is set here for each test
    // instead of being taken from the machine.
    LegacyPopupTest()
    {
        fontmanager::get_instance();
        internationalizationmanager::get_instance()->load_static_langs();
        internationalizationmanager::get_instance()->set_language("en");
    }

    // Brings a popup to the state most cases start from: shown, with its fade finished. The wait
    // ends as soon as fading() is false and gives up after 200 steps, so a stuck fade fails and
    // does not hang. An ASSERT here leaves only this helper, not the test that called it.
    static void fade_in(TolvaneNotification& popup)
    {
        popup.show();
        ASSERT_TRUE(popup.isVisible());
        for (int i = 0; i < 200 && popup.fading(); ++i)
            QTest::qWait(TolvaneNotification::FADE_STEP_MS);
        ASSERT_FALSE(popup.fading());
    }
};

TEST_F(LegacyPopupTest, TextsByKindArePlain)
{
    // A path is cut to its last part, so "/Sync/Docs/" is gone, and the "<b>" in the file name
    // stays as typed.
    EXPECT_EQ(TolvaneNotification::shown_text(TolvaneNotification::PathUpdate, "/Sync/Docs/<b>a.txt"),
              QStringLiteral("The file \"<b>a.txt\" has been updated."));
    EXPECT_EQ(TolvaneNotification::shown_text(TolvaneNotification::PathsUpdate, "12"),
              QStringLiteral("12 files have been updated."));
    // The wording of a generic error is fixed; the text passed in has no effect on it.
    EXPECT_EQ(TolvaneNotification::shown_text(TolvaneNotification::GenericError, "ignored"),
              QStringLiteral("An error has occurred. Click here for more information."));
    // With false as the last argument the popup is built without its "Do not disturb" button,
    // which is why the last lookup must find nothing.
    TolvaneNotification popup("<i>free</i>", TolvaneNotification::FreeText, false);
    auto* text = popup.findChild<QLabel*>(QStringLiteral("NotificationText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("<i>free</i>"));
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(popup.findChild<QPushButton*>(QStringLiteral("NotificationHideText")), nullptr);
}

TEST_F(LegacyPopupTest, TheBackgroundFadesInThenTheDisplayTimerRunsAndTheMouseHoldsIt)
{
    TolvaneNotification popup("3", TolvaneNotification::PathsUpdate, true);
    fade_in(popup);
    // The fade ends at an alpha of 210, not at the opaque 255, and the display timer is running by
    // then.
    EXPECT_EQ(popup.backgroundAlpha(), 210);
    EXPECT_TRUE(popup.displayTimerActive());
    EXPECT_EQ(popup.displayTimerInterval(), TolvaneNotification::DISPLAY_MS);
    // Entering stops the timer, so a popup under the pointer cannot run out. Leaving starts it
    // again with AFTER_LEAVE_MS, not with what was left of DISPLAY_MS.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&popup, &enter);
    EXPECT_FALSE(popup.displayTimerActive());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&popup, &leave);
    EXPECT_TRUE(popup.displayTimerActive());
    EXPECT_EQ(popup.displayTimerInterval(), TolvaneNotification::AFTER_LEAVE_MS);
    QTest::qWait(10);
    const auto* title = popup.findChild<QLabel*>(QStringLiteral("NotificationTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Brindlecove Ruved")) << "the product's name";
    EXPECT_EQ(popup.windowTitle(), QStringLiteral("Brindlecove Ruved"));
    EXPECT_TRUE(shelltest::save_picture(&popup, "legacy-popup.png"));
}

TEST_F(LegacyPopupTest, AGenericErrorStaysUntilClickedAndTheClickOpensTheErrors)
{
    TolvaneNotification popup("", TolvaneNotification::GenericError, false);
    int errors = 0;
    QObject::connect(&popup, &TolvaneNotification::showErrorsTab, [&] { ++errors; });
    fade_in(popup);
    // For this kind the end of the fade-in starts no timer: nothing but a click takes the popup
    // away here.
    EXPECT_FALSE(popup.displayTimerActive());
    QTest::mouseClick(&popup, Qt::LeftButton);
    EXPECT_EQ(errors, 1);
    // The signal comes with the click, but the window goes only when the fade-out is done, so
    // visibility is polled for up to 100 steps.
    for (int i = 0; i < 100 && popup.isVisible(); ++i)
        QTest::qWait(TolvaneNotification::FADE_STEP_MS);
    EXPECT_FALSE(popup.isVisible()) << "faded out";
}

TEST_F(LegacyPopupTest, ARightClickHidesWithoutTheActionAndAnUpdatePopupIgnoresIt)
{
    TolvaneNotification paths("2", TolvaneNotification::PathsUpdate, false);
    int recents = 0;
    QObject::connect(&paths, &TolvaneNotification::showRecentsTab, [&] { ++recents; });
    fade_in(paths);
    // The right button starts the fade-out without emitting showRecentsTab.
    QTest::mouseClick(&paths, Qt::RightButton);
    EXPECT_EQ(recents, 0);
    EXPECT_TRUE(paths.fading()) << "fading out";

    TolvaneNotification update("Mise à jour", TolvaneNotification::UpdateDll, false);
    int clicked = 0;
    QObject::connect(&update, &TolvaneNotification::updateDllNotifClicked, [&] { ++clicked; });
    fade_in(update);
    // A left click on this kind emits its signal once but starts neither a fade nor a timer, so
    // the popup remains on screen.
    QTest::mouseClick(&update, Qt::LeftButton);
    EXPECT_EQ(clicked, 1);
    EXPECT_FALSE(update.displayTimerActive());
    EXPECT_FALSE(update.fading()) << "an update popup stays after a click";
}

TEST_F(LegacyPopupTest, ForFourHoursPostsTheMutesEndOnTheBus)
{
    TolvaneNotification popup("2", TolvaneNotification::PathsUpdate, true);
    fade_in(popup);
    auto* ask = popup.findChild<QPushButton*>(QStringLiteral("NotificationHideText"));
    auto* four = popup.findChild<QPushButton*>(QStringLiteral("NotificationHideFourHours"));
    ASSERT_NE(ask, nullptr);
    ASSERT_NE(four, nullptr);
    // The choices exist from the start but are hidden; findChild() finds hidden children as well.
    // The first click swaps the question for them.
    EXPECT_FALSE(four->isVisible());
    QTest::mouseClick(ask, Qt::LeftButton);
    EXPECT_TRUE(four->isVisible());
    EXPECT_FALSE(ask->isVisible());
    // Taken before the click, so that the posted end can be bracketed: it must lie between this
    // moment and the one after the click, each plus 4 * 3600 = 14400 seconds. An exact comparison
    // would depend on the time the click takes.
    const QDateTime before = QDateTime::currentDateTime();
    QTest::mouseClick(four, Qt::LeftButton);
    const taken_records posted(msgdispatch::get_instance()->get(containerkeys::MSG_DIS_NOTIFS, true));
    ASSERT_EQ(posted.all().size(), 1u);
    const QDateTime until = posted.all().front()->get<QDateTime>(containerkeys::MSG_DIS_NOTIFS);
    EXPECT_GE(until, before.addSecs(4 * 3600));
    EXPECT_LE(until, QDateTime::currentDateTime().addSecs(4 * 3600));
    EXPECT_TRUE(popup.fading()) << "the popup fades out";
}

TEST_F(LegacyPopupTest, PermanentlySwitchesTheTransferNoticesOffAndPostsNothing)
{
    ruvedtest::FakeHome home;
    userconfig stored;
    stored.apiHost = "drive.example.org";
    stored.username = "alice";
    stored.transfersNotifications = true;
    shelltest::store_configuration(home, stored);
    TolvaneNotification popup("2", TolvaneNotification::PathsUpdate, true);
    fade_in(popup);
    QTest::mouseClick(popup.findChild<QPushButton*>(QStringLiteral("NotificationHideText")), Qt::LeftButton);
    // Opening the row alone must not change the setting; only the choice made next does.
    ASSERT_TRUE(configurationmanager::get_instance()->get_config().transfersNotifications);
    QTest::mouseClick(popup.findChild<QPushButton*>(QStringLiteral("NotificationHideForever")),
                      Qt::LeftButton);
    // This relies on earlier tests having taken their own mute off the bus, as the four-hour case
    // does.
    EXPECT_TRUE(msgdispatch::get_instance()->get(containerkeys::MSG_DIS_NOTIFS, false).empty());
    // The instance is dropped first so that the value is read by a new one and not from the memory
    // of the one that the popup changed.
    configurationmanager::dispose();
    EXPECT_FALSE(configurationmanager::get_instance()->get_config().transfersNotifications) << "saved";
    shelltest::forget_configuration();
}

} // namespace

} // namespace RUVED_UNITY_ID
