// The engine's notice of the end of a new task's first synchronisation,
// through the whole client: it reaches the notification hub once, and the
// hub's popup shows it (the presync's notice: tests/app/startupseams_test.cpp).
#include "MiscClasses/internationalizationmanager.h"
#include "engine/EventManager.h"
#include "gui/notification.h"
#include "gui/notificationcontroller.h"
#include "gui/notificationdialog.h"
#include "gui/simplenotificationwidget.h"
#include "tests/scenarios/scenario_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <mutex>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;
using notice = std::pair<QString, QString>;

// Runs a whole client against a platform that already holds a folder and two files, and follows
// one notice along its path: first as the hub's signal, then as the text on the popup's card. The
// slot is connected before the client starts, so an early notice is not missed. The notices
// collected by the slot are shared with the test's own checks, and a mutex guards every access to
// them.
TEST_F(ScenarioTest, TheFirstSynchronisationNoticeReachesTheHubAndItsPopup)
{
    std::mutex mutex;
    std::vector<notice> added;
    Notification* hub = Notification::getInstance();
    // A direct connection runs the slot on whichever thread emits the signal, without needing an
    // event loop there; this is why the list needs the lock.
    QObject::connect(
        hub, &Notification::newNotification, hub,
        [&](const QString& title, const QString& msg, const QString&, int priority) {
            std::lock_guard<std::mutex> lock(mutex);
            added.emplace_back(title, msg);
            EXPECT_EQ(priority, Notification::Low);
        },
        Qt::DirectConnection);
    NotificationDialog* popup = hub->getController()->dialog();
    ASSERT_NE(popup, nullptr);
    popup->setTimings(300, 20);

    remote_folder("Docs");
    remote_file("Docs/a.txt", "from the platform");
    remote_file("top.txt", "top of the platform");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    // In the user's language (English here), as the popup's title names the product.
    internationalizationmanager::get_instance()->load_static_langs();
    const notice first_sync{QStringLiteral("Initialization"), QStringLiteral("Initialization complete")};
    EXPECT_EQ(popup->windowTitle(), QStringLiteral("Brindlecove Ruved"));
    // Title and text must both match, and the count must be exactly one: a list already holding
    // the notice twice does not satisfy the condition.
    ASSERT_TRUE(within(
        std::chrono::seconds(30),
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return std::count(added.begin(), added.end(), first_sync) == 1;
        },
        "the first synchronisation's notice"))
        << [&] {
               // Taking the lock again cannot deadlock, because the condition's lambda released it
               // on returning. This text is built only when the assertion fails.
               std::lock_guard<std::mutex> lock(mutex);
               std::string seen = "presync count " +
                                  std::to_string(EventManager::getInstance()->getPresyncEventCount()) + "\n";
               for (const notice& each : added)
                   seen += each.first.toStdString() + ": " + each.second.toStdString() + "\n";
               return seen;
           }();

    // The popup shows it on the GUI thread.
    QString shown;
    QElapsedTimer clock;
    clock.start();
    // This thread has to run the event loop itself, or the popup would never get to show its card.
    // After 20 s the loop gives up and the empty string fails the comparison below.
    while (shown.isEmpty() && clock.elapsed() < 20000) {
        QApplication::processEvents();
        // There may be no card yet, hence the null check. The ": " makes the string non-empty even
        // for blank labels, so the first card found ends the loop and has to be the expected one.
        if (auto* card = static_cast<SimpleNotificationWidget*>(popup->currentCard()))
            shown = card->titleLabel()->text() + ": " + card->messageLabel()->text();
        QTest::qWait(5);
    }
    EXPECT_EQ(shown, first_sync.first + ": " + first_sync.second);
    EXPECT_TRUE(converged());
}

} // namespace

} // namespace RUVED_UNITY_ID
