/*
 * Checks how a WidgetController puts a form into a dialog or popup, what the form itself reports,
 * and where a popup is placed. The controller tests open real windows: they hold the dialog in a
 * QPointer, close or accept it, then wait for the pointer to turn null, since the deletion happens
 * later in the event loop. The last test needs no window; it feeds a table of points, sizes and
 * screens to popupplacement::top_left and compares corners.
 */
#include "gui/customwidget.h"
#include "gui/popupplacement.h"
#include "gui/stylesheetdialog.h"
#include "gui/widgetcontroller.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace RUVED_UNITY_ID {

namespace {

// A form of fixed size, as the windows' forms are.
CustomWidget* make_form(int width = 300, int height = 200)
{
    // The form has no parent, so the caller or the dialog that wraps it has to delete it.
    auto* form = new CustomWidget(nullptr);
    form->resize(width, height);
    return form;
}

// Activation is a request that the window system may answer later, so the wait polls for up to
// five seconds. The macro leaves the function with a plain return on timeout, which is why this
// helper must return void.
void wait_active(QWidget* window)
{
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), 5000);
}

TEST(WidgetController, OpeningTwiceShowsOneDialogAndAcceptsOnce)
{
    WidgetController controller(make_form(), nullptr);
    QSignalSpy accepted(&controller, &WidgetController::accepted);
    controller.openInDialog();
    // The QPointer turns null when the dialog is destroyed, which a raw pointer could not show.
    QPointer<QDialog> first = controller.getDialog();
    controller.openInDialog();
    ASSERT_EQ(controller.getDialog(), first.data());
    EXPECT_EQ(QApplication::topLevelWidgets().count(first.data()), 1);
    EXPECT_TRUE(first->isVisible());

    first->accept();
    EXPECT_EQ(accepted.count(), 1);
    // Accepting closes the window, which deletes dialog and form.
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 5000);
    EXPECT_EQ(controller.widget(), nullptr);
}

TEST(WidgetController, WrappedFormGetsIconFixedSizeAndNoMaximize)
{
    CustomWidget* form = make_form(320, 240);
    auto* button = new QPushButton(QStringLiteral("OK"), form);
    // Starts from another policy than the one expected below, so NoFocus can only have been set by
    // the controller.
    button->setFocusPolicy(Qt::StrongFocus);
    WidgetController controller(form, nullptr);
    controller.openInDialog();
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    QPointer<QDialog> dialog = controller.getDialog();
    EXPECT_TRUE(dialog->inherits("StyleSheetDialog"));
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
    // Equal minimum and maximum sizes are what makes the window fixed, here at the form's own 320
    // x 240.
    EXPECT_EQ(dialog->minimumSize(), QSize(320, 240));
    EXPECT_EQ(dialog->maximumSize(), QSize(320, 240));
    EXPECT_FALSE(dialog->windowIcon().isNull());
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowContextHelpButtonHint);
    dialog->close();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 5000);
}

TEST(WidgetController, WidgetThatIsADialogIsOpenedUnchanged)
{
    // The test keeps ownership of this dialog. Being declared before the controller, it is also
    // destroyed after it.
    auto own = std::make_unique<QDialog>();
    own->resize(200, 100);
    WidgetController controller(own.get(), nullptr);
    QSignalSpy focus(&controller, &WidgetController::focusLost);
    controller.openInPopup(QPoint());
    EXPECT_EQ(controller.getDialog(), own.get());
    EXPECT_FALSE(own->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_NE(own->minimumSize(), own->maximumSize());
    wait_active(own.get());
    QWidget other;
    other.show();
    wait_active(&other);
    // Its activation loss is not forwarded, so the popup stays.
    EXPECT_EQ(focus.count(), 0);
    EXPECT_TRUE(own->isVisible());
}

TEST(WidgetController, PopupClosesAndIsDeletedWhenAnotherWindowIsActivated)
{
    WidgetController controller(make_form(), nullptr);
    QSignalSpy destroyed(&controller, &WidgetController::widgetDestroyed);
    // A non-null marker that is never dereferenced. It tells a handler that never ran from one
    // that ran and saw a null widget.
    QWidget* seen_at_destruction = reinterpret_cast<QWidget*>(1);
    // The lambda runs while the signal is being emitted, so it records what a listener gets at
    // that moment: widget() must already be null.
    QObject::connect(&controller, &WidgetController::widgetDestroyed,
                     [&] { seen_at_destruction = controller.widget(); });
    controller.openInPopup(QPoint(400, 300));
    QPointer<QDialog> popup = controller.getDialog();
    EXPECT_EQ(popup->windowFlags() & (Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
              Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup.data()));
    wait_active(popup.data());

    QWidget other;
    other.show();
    wait_active(&other);
    QTRY_VERIFY_WITH_TIMEOUT(popup.isNull(), 5000);
    EXPECT_EQ(destroyed.count(), 1);
    EXPECT_EQ(seen_at_destruction, nullptr);
    EXPECT_EQ(controller.widget(), nullptr);
}

TEST(WidgetController, PopupAtTheNullPointIsNotMoved)
{
    WidgetController controller(make_form(), nullptr);
    // The dialog exists before it is opened, and the opening uses this same one, so a position
    // given here can be checked afterwards.
    QPointer<QDialog> popup = controller.getDialog();
    popup->move(37, 41);
    // QPoint(0, 0) is Qt's null point and stands for "no position given", not for the screen's
    // corner.
    controller.openInPopup(QPoint(0, 0));
    EXPECT_EQ(popup->pos(), QPoint(37, 41));
    popup->close();
    QTRY_VERIFY_WITH_TIMEOUT(popup.isNull(), 5000);
}

TEST(WidgetController, PopupIsCentredOnThePointOfTheRunningScreen)
{
    WidgetController controller(make_form(200, 100), nullptr);
    controller.openInPopup(QPoint(300, 250));
    QPointer<QDialog> popup = controller.getDialog();
    // Half of 200 x 100 is taken off the point: 300 - 100 = 200 and 250 - 50 = 200. The running
    // screen must have room there, or an edge could shift the result.
    EXPECT_EQ(popup->pos(), QPoint(200, 200));
    popup->close();
    QTRY_VERIFY_WITH_TIMEOUT(popup.isNull(), 5000);
}

TEST(WidgetController, GoneWidgetGivesAFreshFallbackDialogEachTime)
{
    WidgetController controller(make_form(), nullptr);
    delete controller.widget();
    ASSERT_EQ(controller.widget(), nullptr);
    // Each fallback dialog belongs to the caller. Both are kept alive together, as a freed first
    // one could lend its address to the second and spoil the comparison.
    std::unique_ptr<QDialog> first(controller.getDialog());
    std::unique_ptr<QDialog> second(controller.getDialog());
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(first->inherits("StyleSheetDialog"));
}

TEST(CustomWidget, ReportsShownHiddenAndClosed)
{
    std::unique_ptr<CustomWidget> form(make_form());
    QSignalSpy displayed(form.get(), &CustomWidget::displayed);
    QSignalSpy hidden(form.get(), &CustomWidget::hidden);
    QSignalSpy closed(form.get(), &CustomWidget::closed);
    form->show();
    form->hide();
    form->show();
    EXPECT_TRUE(form->close());
    EXPECT_EQ(displayed.count(), 2);
    // Closing a visible form hides it too, so hide() and close() give two reports, while closed
    // comes once.
    EXPECT_EQ(hidden.count(), 2);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(form->isVisible());
}

// Placement on a 1440 x 900 screen whose available area leaves a 25-pixel
// bar at the top.
struct PlacementCase
{
    // Also becomes the test's name suffix, so it may hold only letters, digits and underscores,
    // and must differ from the other cases.
    const char* name;
    QPoint position;
    QSize size;
    // The order counts: the first screen is used when the point lies on none of them.
    QVector<popupplacement::screen_area> screens;
    QPoint expected;
};

// Cases print as their name.
void PrintTo(const PlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

// First the whole screen, then the area left free by the bar.
const popupplacement::screen_area main_screen{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875)};
// Starts at x = 1500, so columns 1440 to 1499 belong to no screen.
const popupplacement::screen_area right_screen{QRect(1500, 0, 1440, 900), QRect(1500, 0, 1440, 900)};

class PopupPlacement : public ::testing::TestWithParam<PlacementCase>
{
};

TEST_P(PopupPlacement, TopLeftCorner)
{
    const PlacementCase& c = GetParam();
    EXPECT_EQ(popupplacement::top_left(c.position, c.size, c.screens), c.expected);
}

// The corner is the point minus half the size, then pushed into the available area. At x = 1400 a
// width of 300 gives 1250, which passes the right edge. QRect::right() is 1439, so x becomes 1439
// - 300 = 1139. Likewise y = 890 gives 690, pushed up to 899 - 400 = 499.
INSTANTIATE_TEST_SUITE_P(
    Screen1440x900, PopupPlacement,
    ::testing::Values(
        PlacementCase{"CentredOnThePoint", {720, 450}, {300, 400}, {main_screen}, {570, 250}},
        PlacementCase{"PushedBackFromTheRightEdge", {1400, 450}, {300, 400}, {main_screen}, {1139, 250}},
        PlacementCase{"LastColumnExactlyOnTheEdgeStays", {1289, 450}, {300, 400}, {main_screen}, {1139, 250}},
        PlacementCase{"PushedBackFromTheLeftEdge", {20, 450}, {300, 400}, {main_screen}, {0, 250}},
        PlacementCase{"KeptBelowTheTopBar", {720, 10}, {300, 400}, {main_screen}, {570, 25}},
        PlacementCase{"PushedUpFromTheBottom", {720, 890}, {300, 400}, {main_screen}, {570, 499}},
        PlacementCase{"CornerPushedBothWays", {1439, 899}, {300, 400}, {main_screen}, {1139, 499}},
        PlacementCase{
            "BetweenScreensUsesTheFirst", {1470, 450}, {300, 400}, {main_screen, right_screen}, {1139, 250}},
        PlacementCase{
            "OnTheSecondScreen", {1600, 450}, {300, 400}, {main_screen, right_screen}, {1500, 250}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

} // namespace

} // namespace RUVED_UNITY_ID
