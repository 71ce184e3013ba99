// What the legacy controller tells the user outside its windows, through the
// program's own road (bus, GUI updater thread, controller): finished transfers
// reach the desktop's notification service on a private session bus, served
// by a small notification server of this test; muting stops them; and a burst
// of errors of the registry gives one notice of the hub per kind. The mute is
// the legacy popup's "For 1 hour".
#include "MiscClasses/containerkeys.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/loggingtypes.h"
#include "MiscClasses/msgdispatch.h"
#include "errors/error_manager.h"
#include "gui/notification.h"
#include "gui/shell/tolvanemainwindow.h"
#include "gui/shell/tolvanenotification.h"
#include "gui/shell/usernotices.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

namespace keys = containerkeys;
using notice = std::pair<QString, QString>;

// A session bus of this test's own, stopped with the object.
class private_session_bus
{
public:
    private_session_bus()
    {
        daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address=1")});
        if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~private_session_bus()
    {
        daemon_.terminate();
        if (!daemon_.waitForFinished(3000)) {
            daemon_.kill();
            daemon_.waitForFinished(3000);
        }
    }
    private_session_bus(const private_session_bus&) = delete;
    private_session_bus& operator=(const private_session_bus&) = delete;

    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

// The desktop's notification service, as far as the client uses it.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    std::vector<notice> received;

public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        (void)app, (void)replaces, (void)icon, (void)actions, (void)hints, (void)timeout;
        received.emplace_back(summary, body);
        return static_cast<uint>(received.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

bool spin_until(const std::function<bool()>& holds, int limit_ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!holds()) {
        if (clock.elapsed() > limit_ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
    return true;
}

void spin_for(int ms)
{
    spin_until([] { return false; }, ms);
}

class UserNoticesTest : public ::testing::Test
{
protected:
    UserNoticesTest()
    {
        internationalizationmanager::get_instance()->load_static_langs();
        internationalizationmanager::get_instance()->set_language("en");
        settings.transfersNotifications = true;
        TolvaneMainWindow::hooks hooks;
        hooks.windows_shown = false;
        hooks.updater_sources = [this] {
            guiupdater_sources sources;
            sources.events_count = [] { return 0u; };
            sources.connection_state = [] { return 0u; };
            sources.settings = [this] {
                std::lock_guard<std::mutex> lock(settings_mutex);
                ++settings_reads;
                return settings;
            };
            return sources;
        };
        controller = std::make_unique<TolvaneMainWindow>(std::move(hooks));
    }
    ~UserNoticesTest() override { controller->stop(); }

    static void transfer_done(const std::string& path)
    {
        auto* line = new genericcontainer<std::string>();
        line->set(keys::TYPE, guilogging::TRANSFER);
        line->set(keys::MESSAGE, path);
        msgdispatch::get_instance()->add_to_group(line, keys::GUI_MSGS);
    }

    void set_transfer_notices(bool on)
    {
        std::lock_guard<std::mutex> lock(settings_mutex);
        settings.transfersNotifications = on;
    }

    // Every refresh reads the settings first: two more reads, and a whole
    // refresh began and ended after the call (it took what the bus held).
    bool whole_refresh_after()
    {
        std::size_t from = 0;
        {
            std::lock_guard<std::mutex> lock(settings_mutex);
            from = settings_reads;
        }
        return spin_until([this, from] {
            std::lock_guard<std::mutex> lock(settings_mutex);
            return settings_reads >= from + 2;
        });
    }

    std::mutex settings_mutex;
    std::size_t settings_reads = 0;
    userconfig settings;
    std::unique_ptr<TolvaneMainWindow> controller;
};

class DesktopNoticesTest : public UserNoticesTest
{
protected:
    static void SetUpTestSuite()
    {
        bus = new private_session_bus();
        ASSERT_FALSE(bus->address().isEmpty()) << "dbus-daemon did not start";
        // The client's session bus is this one (first use in this process).
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
        server = new NotificationServer();
        QDBusConnection connection =
            QDBusConnection::connectToBus(bus->address(), QStringLiteral("test-server"));
        ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), server,
                                              QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    static void TearDownTestSuite()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("test-server"));
        delete server;
        server = nullptr;
        delete bus;
        bus = nullptr;
    }

    static private_session_bus* bus;
    static NotificationServer* server;
};

private_session_bus* DesktopNoticesTest::bus = nullptr;
NotificationServer* DesktopNoticesTest::server = nullptr;

TEST_F(DesktopNoticesTest, FinishedTransfersReachTheDesktopServiceAndMutingStopsThem)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.Notifications")));
    server->received.clear();
    controller->start_gui_refresh();

    // Three transfers of one quiet moment: one notice with their count.
    for (const char* path : {"/Sync/a.txt", "/Sync/b.txt", "/Sync/c.txt"})
        transfer_done(path);
    ASSERT_TRUE(spin_until([] { return server->received.size() == 1; }));
    EXPECT_EQ(server->received[0],
              notice(QStringLiteral("Tolvane"), QStringLiteral("3 files have been updated.")));

    // One transfer: its file's name, as written (this server reads no markup).
    transfer_done("/Sync/Docs/R&D <b>rapport<b>.txt");
    ASSERT_TRUE(spin_until([] { return server->received.size() == 2; }));
    EXPECT_EQ(server->received[1].first, QStringLiteral("Tolvane"));
    EXPECT_EQ(server->received[1].second,
              QStringLiteral("The file \"R&D <b>rapport<b>.txt\" has been updated."));

    // "For 1 hour" of the legacy popup's do-not-disturb row.
    {
        TolvaneNotification popup("3", TolvaneNotification::PathsUpdate, true);
        popup.show();
        QTest::mouseClick(popup.findChild<QPushButton*>(QStringLiteral("NotificationHideText")),
                          Qt::LeftButton);
        QTest::mouseClick(popup.findChild<QPushButton*>(QStringLiteral("NotificationHideOneHour")),
                          Qt::LeftButton);
    }
    ASSERT_TRUE(whole_refresh_after()); // the mute is read by a refresh
    for (const char* path : {"/Sync/d.txt", "/Sync/e.txt"})
        transfer_done(path);
    ASSERT_TRUE(whole_refresh_after());
    EXPECT_EQ(server->received.size(), 2u) << "muted for an hour";

    // The mute's end, then "Permanently": the setting is off.
    auto* unmute = new genericcontainer<std::string>();
    unmute->set(keys::MSG_DIS_NOTIFS, QDateTime::currentDateTime().addSecs(-1));
    msgdispatch::get_instance()->add(unmute);
    set_transfer_notices(false);
    ASSERT_TRUE(whole_refresh_after());
    transfer_done("/Sync/f.txt");
    ASSERT_TRUE(whole_refresh_after());
    EXPECT_EQ(server->received.size(), 2u) << "transfer notifications are off";

    // The next notice is g's alone: a notice of d, e or f, had one been kept
    // back, would come first or count them with it.
    set_transfer_notices(true);
    transfer_done("/Sync/g.txt");
    ASSERT_TRUE(spin_until([] { return server->received.size() >= 3; })) << "heard again";
    EXPECT_EQ(server->received.size(), 3u);
    EXPECT_EQ(server->received[2].second, QStringLiteral("The file \"g.txt\" has been updated."));
}

TEST_F(UserNoticesTest, ABurstOfAThousandErrorsGivesOneNoticeOfTheHubPerKind)
{
    std::mutex mutex;
    std::vector<notice> hub;
    const QMetaObject::Connection seen = QObject::connect(
        Notification::getInstance(), &Notification::newNotification, Notification::getInstance(),
        [&](const QString& title, const QString& msg, const QString&, int) {
            std::lock_guard<std::mutex> lock(mutex);
            hub.emplace_back(title, msg);
        },
        Qt::DirectConnection);
    controller->start_gui_refresh();
    error_manager* registry = error_manager::get_instance();
    for (int i = 0; i < 1000; ++i)
        registry->handle_invalid_remote_name_error("/Sync/nom invalide " + std::to_string(i) + "?", 1);
    for (int i = 0; i < 5; ++i)
        registry->handleInsufficientRemoteRight("/Sync/lecture seule/" + std::to_string(i), 1);
    spin_for(2 * GuiUpdater::REFRESH_MS + 2 * user_notices::ERROR_BURST_MS + 500);
    QObject::disconnect(seen);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(hub,
              (std::vector<notice>{
                  {QStringLiteral("Tolvane"), user_notices::error_text(user_notices::generic_error)},
                  {QStringLiteral("Tolvane"), user_notices::error_text(user_notices::remote_right_error)}}));
    EXPECT_EQ(user_notices::error_text(user_notices::generic_error),
              QStringLiteral("An error has occurred. Click here for more information."));
    error_manager::dispose();
}

} // namespace

} // namespace RUVED_UNITY_ID

#include "usernotices_test.moc"
