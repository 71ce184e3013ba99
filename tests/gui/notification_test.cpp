// The notification hub and its popup on the offscreen platform: notices from
// any thread reach the GUI thread's popup, one card at a time by priority,
// blockers hold new runs back, and card texts stay plain text.
#include "MiscClasses/internationalizationmanager.h"
#include "gui/notification.h"
#include "gui/notificationcontroller.h"
#include "gui/notificationdialog.h"
#include "gui/simplenotificationwidget.h"
#include "tests/support/time_factor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

// Cases that check that nothing appears wait for twice this time, 300 ms, so a larger value slows
// them as well as the cards.
constexpr int shown_ms = 150;
constexpr int movement_ms = 20;

// Runs the event loop until the condition holds (false after the limit).
bool spin_until(const std::function<bool()>& holds, int limit_ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    // The limit goes through the tests' shared time factor, so callers give the unscaled figure.
    const qint64 limit = ruvedtest::scaled(std::chrono::milliseconds(limit_ms)).count();
    // The condition is tested before the clock: one that already holds returns at once without
    // handling an event, and one that comes true in the last round still counts.
    while (!holds()) {
        if (clock.elapsed() > limit)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        // Besides pausing, qWait carries out deferred deletions, which processEvents alone may
        // leave pending while no event loop runs. Waiting for a window to be deleted depends on
        // this.
        QTest::qWait(5);
    }
    return true;
}

// The cases share one hub and one popup, which live on from case to case. The constructor and the
// destructor both wait for the popup to be idle, so a case may end with its card still on screen
// and the next one starts clean all the same.
class HubTest : public ::testing::Test
{
protected:
    HubTest()
    {
        // Set again for every case, because the popup is shared and a case may have changed its
        // times.
        popup()->setTimings(shown_ms, movement_ms);
        // Each case starts with the popup idle and nothing waiting.
        EXPECT_TRUE(idle()) << "a card of an earlier case is still around";
    }
    // Waiting here as well charges a card that never goes to the case that left it, not to the
    // next one.
    ~HubTest() override { EXPECT_TRUE(idle()); }

    // The dialog is asked for on each call and not kept. It is null once the window has been
    // closed, so a HubTest case cannot run after the closing case at the end.
    static NotificationDialog* popup() { return Notification::getInstance()->getController()->dialog(); }

    // Idle takes both conditions: between two cards there may be no current card while others
    // wait, and the last card is still up when none waits any more. The limit is longer than usual
    // since several cards may have to run out.
    static bool idle()
    {
        return spin_until([] { return popup()->currentCard() == nullptr && popup()->waitingCards() == 0; },
                          10000);
    }

    // The titles of the cards in the order they came on screen.
    std::vector<QString> watch_titles(int count)
    {
        std::vector<QString> titles;
        // A QPointer turns null when its card is deleted, so a later card at the same address is
        // still seen as a new one. A plain pointer would miss it.
        QPointer<QWidget> last;
        // The result is ignored on purpose of the comparison that follows: after the limit the
        // titles seen so far are returned, and the caller fails with the shorter list in its
        // message. The loop looks every few milliseconds while a card stays 150 ms, so none slips
        // by unseen.
        spin_until(
            [&] {
                QWidget* now = popup()->currentCard();
                if (now != nullptr && now != last) {
                    last = now;
                    titles.push_back(static_cast<SimpleNotificationWidget*>(now)->titleLabel()->text());
                }
                return static_cast<int>(titles.size()) >= count;
            },
            10000);
        return titles;
    }
};

TEST_F(HubTest, ANoticeReachesThePopupOnlyThroughTheEventLoop)
{
    Notification::add(QStringLiteral("Démarrage"), QStringLiteral("Pré-synchronisation terminée"), QString());
    // Even a notice added on the GUI thread is only queued. No event has been handled yet, so
    // neither a waiting nor a current card may be there.
    EXPECT_EQ(popup()->waitingCards(), 0);
    EXPECT_EQ(popup()->currentCard(), nullptr);
    ASSERT_TRUE(spin_until([] { return popup()->currentCard() != nullptr; }));
    auto* card = static_cast<SimpleNotificationWidget*>(popup()->currentCard());
    EXPECT_EQ(card->titleLabel()->text(), QStringLiteral("Démarrage"));
    EXPECT_EQ(card->messageLabel()->text(), QStringLiteral("Pré-synchronisation terminée"));
    EXPECT_FALSE(card->iconLabel()->pixmap(Qt::ReturnByValue).isNull()) << "a null icon keeps the logo";
    EXPECT_TRUE(popup()->isVisible());
    EXPECT_TRUE(popup()->windowFlags() & Qt::ToolTip);
}

TEST_F(HubTest, NoticesFromOtherThreadsAreShownOneAfterTheOtherInTheSameWindow)
{
    std::thread producer([] {
        Notification::add(QStringLiteral("un"), QStringLiteral("1"), Notification::Low);
        Notification::add(QStringLiteral("deux"), QStringLiteral("2"), Notification::Low);
    });
    // With the producer joined before any event is handled here, both notices are queued, in a
    // known order, before the first card can start.
    producer.join();
    const std::vector<QString> titles = watch_titles(2);
    // Both have the same priority, so the order in which they were added decides.
    EXPECT_EQ(titles, (std::vector<QString>{QStringLiteral("un"), QStringLiteral("deux")}));
    EXPECT_TRUE(popup()->isVisible()) << "the second card replaces the first in the same window";
}

TEST_F(HubTest, HighestPriorityFirstOnceABlockerGoes)
{
    // Any QObject can block. It is held by a unique_ptr because its destruction is what releases
    // the display.
    auto blocker = std::make_unique<QObject>();
    Notification::addBlocker(blocker.get());
    // Lets the blocker reach the popup before the first notice is added.
    QApplication::processEvents();
    // Added from low to high, the reverse of the order expected, so a popup that merely kept the
    // order of arrival would fail.
    Notification::add(QStringLiteral("bas"), QStringLiteral("b"), Notification::Low);
    Notification::add(QStringLiteral("normal"), QStringLiteral("n"), Notification::Normal);
    Notification::add(QStringLiteral("haut"), QStringLiteral("h"), Notification::High);
    spin_until([] { return popup()->waitingCards() == 3; });
    // Twice the time of a card: had one started in spite of the blocker, it would show up in this
    // time, or leave fewer than three waiting.
    QTest::qWait(2 * shown_ms);
    EXPECT_EQ(popup()->currentCard(), nullptr) << "nothing starts while a blocker lives";
    EXPECT_EQ(popup()->waitingCards(), 3);
    blocker.reset();
    const std::vector<QString> titles = watch_titles(3);
    EXPECT_EQ(titles, (std::vector<QString>{QStringLiteral("haut"), QStringLiteral("normal"),
                                            QStringLiteral("bas")}));
}

TEST_F(HubTest, TheDisplayStaysOffUntilTheLastOfTwoBlockersGoes)
{
    auto first = std::make_unique<QObject>();
    auto second = std::make_unique<QObject>();
    Notification::addBlocker(first.get());
    Notification::addBlocker(second.get());
    Notification::add(QStringLiteral("attend"), QStringLiteral("w"), QString());
    spin_until([] { return popup()->waitingCards() == 1; });
    // Destroying one of the two blockers must not start the display, so the popup has to keep
    // track of each and not just of a state that the first departure clears.
    first.reset();
    QTest::qWait(2 * shown_ms);
    EXPECT_EQ(popup()->waitingCards(), 1) << "one blocker is left";
    second.reset();
    EXPECT_TRUE(spin_until([] { return popup()->currentCard() != nullptr; }));
}

TEST_F(HubTest, ANoticeQueuedWhileThePopupSinksIsShownWhenItHasSunk)
{
    // A slow sinking, so that the notice surely comes during it.
    popup()->setTimings(shown_ms, 400);
    Notification::add(QStringLiteral("premier"), QStringLiteral("1"), QString());
    ASSERT_TRUE(spin_until([] { return popup()->currentCard() != nullptr; }));
    // The card's time ends: the window starts sinking with nothing queued.
    const QRect shown = popup()->geometry();
    ASSERT_TRUE(spin_until([&] { return popup()->geometry().height() < shown.height(); }));
    Notification::add(QStringLiteral("pendant"), QStringLiteral("2"), QString());
    // By its title: a new card may take the freed first one's address.
    ASSERT_TRUE(spin_until([&] {
        // There may be no card while the window sinks. The cast leaves null as null, and the test
        // for it comes before the title is read.
        const auto* now = static_cast<SimpleNotificationWidget*>(popup()->currentCard());
        return now != nullptr && now->titleLabel()->text() == QStringLiteral("pendant");
    })) << "the card waited for a further notice";
    EXPECT_EQ(static_cast<SimpleNotificationWidget*>(popup()->currentCard())->titleLabel()->text(),
              QStringLiteral("pendant"));
    // The quick movement is back before the fixture's closing wait, so the last card sinks in 20
    // ms instead of 400.
    popup()->setTimings(shown_ms, movement_ms);
}

TEST_F(HubTest, PlatformNamesAreShownAsPlainText)
{
    // A label left on automatic text format would take this name for rich text and show a link.
    // The text read back must still hold its tags.
    const QString name = QStringLiteral("<a href=\"https://example.org\">rapport</a>.txt");
    Notification::add(QStringLiteral("<b>Fichier</b>"), name, QString());
    ASSERT_TRUE(spin_until([] { return popup()->currentCard() != nullptr; }));
    auto* card = static_cast<SimpleNotificationWidget*>(popup()->currentCard());
    for (QLabel* label : {card->titleLabel(), card->messageLabel()}) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_FALSE(label->openExternalLinks());
    }
    EXPECT_EQ(card->messageLabel()->text(), name);
}

TEST_F(HubTest, TheWindowGrowsUpFromTheBottomRightCornerOfTheScreen)
{
    Notification::add(QStringLiteral("coin"), QStringLiteral("c"), QString());
    ASSERT_TRUE(spin_until([] { return popup()->currentCard() != nullptr; }));
    const QSize hint = popup()->currentCard()->sizeHint();
    // The popup has finished growing when it is as high as the card's hint; measured earlier, its
    // position and height would be those of a moment in the movement.
    ASSERT_TRUE(spin_until([&] { return popup()->geometry().height() == hint.height(); }));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The corner is 10 pixels off both edges. For an available area of 800 x 600 and a card of 300
    // x 80, the left edge is 800 - 300 - 10 = 490 and the top 600 - 10 - 80 = 510.
    EXPECT_EQ(popup()->geometry(),
              QRect(available.width() - hint.width() - 10, available.height() - 10 - hint.height(),
                    hint.width(), hint.height()));
}

TEST_F(HubTest, APictureOfThePopupIsSaved)
{
    // The notice of a first synchronisation's end, in the session's language.
    internationalizationmanager::get_instance()->load_static_langs();
    Notification::add(internationalizationmanager::get(QStringLiteral("TV_GUI_NOTIFICATION_INIT_TITLE")),
                      internationalizationmanager::get(QStringLiteral("TV_GUI_NOTIFICATION_INIT_DONE")),
                      QString());
    ASSERT_TRUE(spin_until([] { return popup()->currentCard() != nullptr; }));
    const QSize hint = popup()->currentCard()->sizeHint();
    // The picture is taken at full height; during the movement it would show only part of the
    // card.
    ASSERT_TRUE(spin_until([&] { return popup()->geometry().height() == hint.height(); }));
    // The folder comes from the environment, else it is the current one. It has to exist already,
    // since saving an image creates no folders.
    const QString folder = qEnvironmentVariable("RUVED_SHELL_PICTURES_OUT", QDir::currentPath());
    const QImage image = popup()->grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QDir(folder).filePath(QStringLiteral("notification-popup.png")), "PNG"));
}

// The card is tested on its own, without hub or popup. The right click comes first, so the single
// count at the end can only stem from the left one.
TEST(NotificationCard, OnlyALeftClickSignals)
{
    SimpleNotificationWidget card(QStringLiteral("Initialisation"), QStringLiteral("Initialisation terminée"),
                                  QString());
    int clicks = 0;
    QObject::connect(&card, &SimpleNotificationWidget::clicked, [&] { ++clicks; });
    card.show();
    QTest::mouseClick(&card, Qt::RightButton);
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&card, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

// A path that leads nowhere is not the same as a null icon: the null one keeps the logo, this one
// leaves no picture at all.
TEST(NotificationCard, AnIconThatCannotBeLoadedLeavesTheLabelEmpty)
{
    SimpleNotificationWidget card(QStringLiteral("t"), QStringLiteral("m"),
                                  QStringLiteral("/nowhere/icon.png"));
    EXPECT_TRUE(card.iconLabel()->pixmap(Qt::ReturnByValue).isNull());
}

// Last: closing the window deletes it for good.
TEST(NotificationHubClosed, NoticesAfterTheWindowWasClosedAreDropped)
{
    NotificationController* controller = Notification::getInstance()->getController();
    ASSERT_NE(controller->dialog(), nullptr);
    controller->dialog()->close();
    // Closing does not clear the pointer at once; the deletion needs the event loop, hence the
    // wait.
    ASSERT_TRUE(spin_until([&] { return controller->dialog() == nullptr; }));
    Notification::add(QStringLiteral("perdu"), QStringLiteral("x"), QString());
    // Gives the notice the chance to arrive, so that the null dialog afterwards means it was
    // dropped and not that it was still on its way.
    QApplication::processEvents();
    EXPECT_EQ(controller->dialog(), nullptr) << "no second window is made";
}

} // namespace

} // namespace RUVED_UNITY_ID
