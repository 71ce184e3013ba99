// The engine's notices and the grouped warning of refused folder moves are
// seams of the start-up: left on a test double or on the logging stand-in,
// they count as left on their default. The windows' seams, the tray icon's
// among them, are there before the windows start. The presync's notice of a task
// synchronised earlier reaches the hub and its popup through the whole start.
#include "app/startup/startupruntime.h"
#include "app/startup/startupseams.h"
#include "engine/EventManager.h"
#include "engine/move_refusal_warnings.h"
#include "gui/notification.h"
#include "gui/notificationcontroller.h"
#include "gui/notificationdialog.h"
#include "gui/settings/settingservices.h"
#include "gui/shell/hubnotifier.h"
#include "gui/shell/initwindows.h"
#include "gui/shell/setupwindow.h"
#include "gui/simplenotificationwidget.h"
#include "tests/app/startup_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

using namespace startuptest;

// A test double of the engine's notifier.
class recording_notifier : public user_notifier
{
public:
    void add(const QString& title, const QString&, const QString&) override { titles.push_back(title); }
    std::vector<QString> titles;
};

TEST_F(StartupTest, TheEngineNoticesGoToTheHubAndADoubleOrAStandInCountsAsDefault)
{
    startupruntime runtime;
    bool show_error = true;
    ASSERT_TRUE(start(show_error));
    ASSERT_EQ(seams_left_on_default(), std::vector<std::string>{});

    // The product's notifier queues the engine's notices in the hub.
    std::vector<QString> queued;
    Notification* hub = Notification::getInstance();
    const QMetaObject::Connection seen = QObject::connect(
        hub, &Notification::newNotification, hub,
        [&](const QString& title, const QString&, const QString&, int) { queued.push_back(title); },
        Qt::DirectConnection);
    EventManager::getInstance()->notifier()->add(QStringLiteral("Démarrage"),
                                                 QStringLiteral("Pré-synchronisation terminée"), QString());
    QObject::disconnect(seen);
    EXPECT_EQ(queued, std::vector<QString>{QStringLiteral("Démarrage")});

    user_notifier_slot().install(std::make_shared<recording_notifier>());
    move_refusal_warnings::install();
    EXPECT_EQ(seams_left_on_default(), (std::vector<std::string>{"move_refusal_warnings", "user_notifier"}));
    user_notifier_slot().install(nullptr);
    EXPECT_EQ(seams_left_on_default(), (std::vector<std::string>{"move_refusal_warnings", "user_notifier"}));
    install_startup_seams();
    EXPECT_EQ(seams_left_on_default(), std::vector<std::string>{});
}

TEST_F(StartupTest, TheWindowsFindTheirSeamsTheTrayIconIncludedBeforeTheyStart)
{
    ASSERT_FALSE(InitWindows::presence_slot().installed());
    // What the program entry makes before it starts the windows.
    startupruntime runtime;
    EXPECT_TRUE(InitWindows::presence_slot().installed());
    EXPECT_TRUE(setupwindow_slot().installed());
    EXPECT_TRUE(settingservices::folder_selection_slot().installed());
}

TEST_F(StartupTest, ThePresyncNoticeOfATaskSynchronisedEarlierReachesTheHubAndItsPopup)
{
    auto* facade = databasesynchronisation::get_instance();
    ASSERT_TRUE(facade->addTaskStatus(task_id, "none", true));
    mark_synchronised(task_id);
    // Changes made on the platform while the client was not running.
    const std::uint64_t folder =
        platform.tree().add_folder(static_cast<std::uint64_t>(root), "Nouveau", "2002");
    platform.tree().add_file(folder, "compte-rendu.txt", "fait sur la plateforme", "2002");
    configurationmanager::dispose();

    std::mutex mutex;
    std::vector<std::pair<QString, QString>> added;
    Notification* hub = Notification::getInstance();
    const QMetaObject::Connection seen = QObject::connect(
        hub, &Notification::newNotification, hub,
        [&](const QString& title, const QString& msg, const QString&, int) {
            std::lock_guard<std::mutex> lock(mutex);
            added.emplace_back(title, msg);
        },
        Qt::DirectConnection);
    NotificationDialog* popup = hub->getController()->dialog();
    ASSERT_NE(popup, nullptr);
    popup->setTimings(300, 20);

    bool show_error = true;
    ASSERT_TRUE(start(show_error));
    // In the session's language (English here).
    const std::pair<QString, QString> presync{QStringLiteral("Starting"),
                                              QStringLiteral("Pre-synchronization complete")};
    QString shown;
    QElapsedTimer clock;
    clock.start();
    while (shown.isEmpty() && clock.elapsed() < 30000) {
        QApplication::processEvents();
        if (auto* card = static_cast<SimpleNotificationWidget*>(popup->currentCard()))
            shown = card->titleLabel()->text() + ": " + card->messageLabel()->text();
        QTest::qWait(10);
    }
    QObject::disconnect(seen);
    EXPECT_EQ(shown, presync.first + ": " + presync.second) << log.text();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(std::count(added.begin(), added.end(), presync), 1);
}

} // namespace

} // namespace RUVED_UNITY_ID
