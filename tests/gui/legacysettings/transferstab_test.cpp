/*
 * Checks the transfers page: a list laid over a message, with a narrow hover scroll bar at its
 * right edge in place of the list's own bars. Input sent to the list must reach that hover bar,
 * which scrolls the list and shows the bar until a timer runs out.
 */
#include "gui/legacysettings/tolvanetransferslist.h"
#include "gui/legacysettings/transferstab.h"
#include "gui/tolvanescrollbar.h"
#include "tests/gui/legacysettings/legacy_fixture.h"

#include <QLabel>
#include <QTest>
#include <QWheelEvent>

namespace RUVED_UNITY_ID {

namespace {

class TransfersPage : public legacytest::LegacyFixture
{
protected:
    // Built after the fixture has loaded the language resources.
    void SetUp() override
    {
        LegacyFixture::SetUp();
        built = std::make_unique<TransfersTab>(nullptr);
        page = built.get();
    }
    // Owns the page; the plain pointer beside it only keeps the tests short and must not be
    // deleted.
    std::unique_ptr<TransfersTab> built;
    TransfersTab* page = nullptr;
};

TEST_F(TransfersPage, ShowsTheListOverTheMessageAndNoScrollBarInItsFrame)
{
    auto* label = page->findChild<QLabel*>(QStringLiteral("lTransfersTabText"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("No transfer in progress."));
    EXPECT_EQ(page->size(), QSize(400, 180));
    EXPECT_EQ(page->list()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(page->list()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_NE(qobject_cast<TolvaneScrollBar*>(page->list()->verticalScrollBar()), nullptr);
    EXPECT_EQ(page->list()->verticalScrollBar()->singleStep(), 12);
    auto* hover = page->findChild<TolvaneScrollBarHover*>();
    ASSERT_NE(hover, nullptr);
    // The bar is 6 pixels wide and ends at the right edge of the page: 400 - 6 = 394.
    EXPECT_EQ(hover->geometry(), QRect(394, 0, 6, 180));
    // Qt paints later children over earlier ones, so the higher index puts the list on top of the
    // message.
    EXPECT_GT(page->children().indexOf(page->list()), page->children().indexOf(label))
        << "the list lies above";
}

TEST_F(TransfersPage, WheelAndKeysOverTheListReachTheHoverScrollBar)
{
    // Sixty rows cannot fit into a height of 180 pixels, so the list has something to scroll.
    for (int i = 0; i < 60; ++i)
        page->list()->addItem(QStringLiteral("transfer %1").arg(i));
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
    QScrollBar* bar = page->list()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const auto* hover = page->findChild<TolvaneScrollBarHover*>();
    EXPECT_FALSE(hover->hideTimer().isActive());

    // An angle delta of -120 is one wheel notch towards the user, which scrolls down and so raises
    // the value of the bar.
    QWheelEvent wheel(QPointF(50, 50), page->list()->mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Wheel events over a scroll area arrive at its viewport, so the event is sent there and not
    // to the list.
    QCoreApplication::sendEvent(page->list()->viewport(), &wheel);
    EXPECT_GT(bar->value(), 0) << "the hover bar scrolled the list";
    EXPECT_TRUE(hover->hideTimer().isActive()) << "and shows the bar for a while";
    EXPECT_EQ(page->list()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

    const int after_wheel = bar->value();
    QTest::keyClick(page->list(), Qt::Key_PageDown);
    EXPECT_GT(bar->value(), after_wheel) << "keys too";
}

} // namespace

} // namespace RUVED_UNITY_ID
