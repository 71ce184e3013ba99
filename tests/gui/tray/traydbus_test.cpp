// The tray as a desktop panel sees it: a private session bus, a
// StatusNotifierWatcher of the test's own, and the client's tray in a child
// process (the bus address and the display are read when its application
// starts). The item must register and its tooltip, icon and
// com.canonical.dbusmenu layout must follow the client's state.
#include "api/apimanager.h"
#include "gui/shell/guiupdater.h"
#include "gui/shell/initwindows.h"
#include "gui/tray/trayicon.h"
#include "gui/tray/traypresence.h"
#include "http/connectionspeedmanager.h"
#include "tests/gui/tray/tray_fixture.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>
#include <atomic>
#include <iostream>
#include <unistd.h>

// The watcher a panel registers: items register with it, and it says a host
// (the panel) is there.
class tray_test_watcher : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    // This answer alone stands for the panel: an item that asks is told that somebody will show
    // it, though no host has registered.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return items_; }
    // The bus name each item registered from.
    QStringList senders;

public slots:
    // Called over the bus. message() is valid only while a D-Bus call is being handled, so this
    // slot must not be called directly from the test.
    void RegisterStatusNotifierItem(const QString& service)
    {
        items_ << service;
        senders << message().service();
        emit StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QStringList items_;
};

namespace RUVED_UNITY_ID {

namespace {

using traytest::TrayTest;

// A helper program for the test's lifetime: killed and reaped at the end.
class owned_process
{
public:
    owned_process(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        // Has to come before start(), because the environment is passed on when the program is
        // launched.
        process_.setProcessEnvironment(environment);
        process_.start(program, arguments);
    }
    ~owned_process()
    {
        // A program that has already ended is left alone. Otherwise waitForFinished() collects it
        // after the kill, so that no process is still running when QProcess is destroyed.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    QProcess& get() { return process_; }
    // The first line it prints, within the time given.
    QString first_line(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        // Waits in slices of at most 100 ms until a whole line, with its newline, is there. When
        // the time runs out, readLine() gives what has arrived, possibly nothing, and the callers
        // take an empty string to mean that the program did not start.
        while (!process_.canReadLine() && timer.elapsed() < ms)
            process_.waitForReadyRead(100);
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

private:
    QProcess process_;
};

// Empty until an item has registered; afterwards the first one, in the order of registration.
QString item_service(const tray_test_watcher& watcher)
{
    return watcher.items().isEmpty() ? QString() : watcher.items().front();
}

QVariant property(QDBusConnection& bus, const QString& service, const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, "/StatusNotifierItem",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QStringLiteral("org.kde.StatusNotifierItem") << name;
    // Blocks without running this process's event loop. That works because the item lives in
    // another process and can answer meanwhile.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
    // An error or a timeout gives an invalid QVariant, which the readers below turn into empty
    // values, so a polling caller simply tries again.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Properties.Get wraps its result in a D-Bus variant, which has to be taken off to reach the
    // value itself.
    return reply.arguments().front().value<QDBusVariant>().variant();
}

// The pixels of the largest image of an a(iiay) value.
QByteArray read_pixmaps(const QDBusArgument& argument)
{
    // The images are compared by the size of their data, which grows with the number of pixels. An
    // empty array gives an empty result.
    QByteArray largest;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0, height = 0;
        QByteArray data;
        argument.beginStructure();
        argument >> width >> height >> data;
        argument.endStructure();
        if (data.size() > largest.size())
            largest = data;
    }
    argument.endArray();
    return largest;
}

struct tooltip
{
    QString title;
    QByteArray image;
};

// The fields have to be taken out in the order they have on the bus: icon name, images, title,
// subtitle. The icon name and the subtitle are read only to get past them.
tooltip read_tooltip(const QVariant& value)
{
    tooltip read;
    if (!value.canConvert<QDBusArgument>())
        return read;
    // The const matters: on a non-const QDBusArgument, beginStructure() is the overload for
    // writing.
    const QDBusArgument argument = value.value<QDBusArgument>();
    QString icon, subtitle;
    argument.beginStructure();
    argument >> icon;
    read.image = read_pixmaps(argument);
    argument >> read.title >> subtitle;
    argument.endStructure();
    return read;
}

// The labels of a dbusmenu layout (ia{sv}av), depth first.
void read_labels(const QDBusArgument& node, QStringList& labels)
{
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    // A node's own label is added before its children are visited, and entries without one, such
    // as the root, add nothing.
    if (properties.contains("label"))
        labels << properties.value("label").toString();
    node.beginArray();
    while (!node.atEnd()) {
        // Each child arrives wrapped in a variant that holds another node of the same form, so it
        // is unwrapped and read by the same function.
        QDBusVariant child;
        node >> child;
        read_labels(child.variant().value<QDBusArgument>(), labels);
    }
    node.endArray();
    node.endStructure();
}

QStringList menu_labels(QDBusConnection& bus, const QString& service)
{
    // The item itself says at which object path its menu lives, so the path is asked for rather
    // than assumed.
    const QVariant path = property(bus, service, "Menu");
    QDBusMessage layout = QDBusMessage::createMethodCall(service, path.value<QDBusObjectPath>().path(),
                                                         "com.canonical.dbusmenu", "GetLayout");
    // Parent 0 is the root of the menu, a depth of -1 means the whole tree, and an empty list of
    // names asks for all properties.
    layout << 0 << -1 << QStringList();
    const QDBusMessage reply = bus.call(layout, QDBus::Block, 5000);
    QStringList labels;
    // The reply carries a revision number and then the layout, hence the index 1. A failed call
    // leaves the list empty, which a polling caller sees as "not there yet".
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
        read_labels(reply.arguments().at(1).value<QDBusArgument>(), labels);
    return labels;
}

// What the child's GUI updater reads; set from the parent's commands.
std::atomic<unsigned int> child_events{0};
// Starts as connected, with no events, so the states the parent waits for come from the commands
// it sends.
std::atomic<unsigned int> child_connection{brinx::connectionstate::connected};

class TrayDbus : public TrayTest
{
};

// The client side, run by the parent test in its own process: the running
// application's windows with the tray installed as the start-up installs it,
// a GUI updater reading the state the parent sends on the standard input.
TEST_F(TrayDbus, ChildServesTheTray)
{
    // Without the variable the test would sit in its event loop waiting for commands that nobody
    // sends. The parent sets it when it starts this same program again.
    if (qEnvironmentVariableIsEmpty("RUVED_TRAY_CHILD"))
        GTEST_SKIP() << "run by TrayDbus.TheItemRegistersAndFollowsTheClientsState";
    TrayIcon::setProductText("Brindlecove Ruved 2.1.25.0");
    // The presence is put in its slot before the windows are built and started; the check after
    // the start proves that it created the icon.
    InitWindows::presence_slot().install(std::make_shared<const InitWindows::presence>(traypresence::attach));
    TolvaneMainWindow::hooks hooks;
    // The updater gets its numbers from the two atomics above, so a command from the parent
    // reaches the tray through the same updater the application uses.
    hooks.updater_sources = [] {
        guiupdater_sources sources;
        sources.events_count = [] { return child_events.load(); };
        sources.connection_state = [] { return child_connection.load(); };
        sources.settings = [] { return userconfig(); };
        return sources;
    };
    InitWindows windows(hooks, {});
    windows.start_main_application();
    ASSERT_NE(TrayIcon::existing(), nullptr);
    QEventLoop loop;
    // Reports input through the event loop, so that commands are handled between the client's
    // other events and reading never holds up the tray.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // At the end of the input, as when the parent has died and its pipe is closed, the child
        // leaves its loop instead of running on alone.
        if (got <= 0) {
            loop.quit();
            return;
        }
        // A read may stop in the middle of a command or bring several at once.
        // "connected\npause\n" is carried out as two commands, while an unfinished "eve" stays in
        // pending until the rest arrives.
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string command = pending.substr(0, end);
            // rfind() with position 0 is a test for the prefix. In "events 3" the prefix takes
            // seven characters, so substr(7) is "3".
            if (command.rfind("events ", 0) == 0)
                child_events = static_cast<unsigned int>(std::stoul(command.substr(7)));
            else if (command == "connected")
                child_connection = brinx::connectionstate::connected;
            else if (command == "disconnected")
                child_connection = brinx::connectionstate::disconnected;
            else if (command == "pause")
                ConnectionSpeedManager::get_instance()->pause_transfers();
            else if (command == "quit")
                loop.quit();
        }
    });
    loop.exec();
    // The controller is stopped first and the icon destroyed after it, so that no further update
    // is made for an icon that is gone.
    windows.controller()->stop();
    TrayIcon::destroy();
}

TEST_F(TrayDbus, TheItemRegistersAndFollowsTheClientsState)
{
    // A display of its own for the client's widgets, and a private session bus.
    owned_process display("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    // With -displayfd 1 the server picks a free display number itself and prints it once it is
    // ready, so parallel runs do not collide and the line also tells that clients may connect.
    const QString number = display.first_line(20000);
    ASSERT_FALSE(number.isEmpty()) << "Xvfb gave no display";
    // --nofork keeps the daemon in the process started here. If it went to the background, the
    // kill at the end would miss it.
    owned_process daemon("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    const QString address = daemon.first_line(20000);
    ASSERT_FALSE(address.isEmpty()) << "dbus-daemon gave no address";

    // A named connection of its own, apart from this process's default session bus. The same name
    // is needed at the end to drop it.
    QDBusConnection bus = QDBusConnection::connectToBus(address, "tray-test-panel");
    ASSERT_TRUE(bus.isConnected());
    tray_test_watcher watcher;
    // The object is exported before the service name is claimed, so whoever sees the name appear
    // can already call it.
    ASSERT_TRUE(bus.registerObject("/StatusNotifierWatcher", &watcher,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                       QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(bus.registerService("org.kde.StatusNotifierWatcher"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("RUVED_TRAY_CHILD", "1");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    environment.insert("RUVED_TEST_OWN_BUS", "1");
    // The client is led to the private display through the xcb platform; a Wayland display
    // inherited from the desktop is removed below so that it cannot be chosen instead.
    environment.insert("DISPLAY", ":" + number);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("XDG_CURRENT_DESKTOP");
    environment.remove("WAYLAND_DISPLAY");
    // Runs this same test program with only the child test selected. Declared last, it is also
    // destroyed first, so the client ends while its bus and display still exist.
    owned_process client(QCoreApplication::applicationFilePath(),
                         {"--gtest_filter=TrayDbus.ChildServesTheTray"}, environment);
    // Error output is merged in, so that the failure messages below show it as well. Reading
    // consumes it: each piece of output appears in one message only.
    client.get().setProcessChannelMode(QProcess::MergedChannels);
    const auto client_output = [&client] { return client.get().readAll().toStdString(); };

    // qWaitFor() runs the event loop, and only that lets the item's call reach the watcher's slot.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.items().isEmpty(); }, 30000))
        << "the tray never registered with the watcher\n"
        << client_output();
    const QString service = item_service(watcher);
    EXPECT_TRUE(service.startsWith("org.kde.StatusNotifierItem")) << service.toStdString();
    EXPECT_TRUE(bus.interface()->isServiceRegistered(service));
    EXPECT_EQ(property(bus, service, "Id").toString().isEmpty(), false);

    // Each call asks the item anew; nothing is remembered, so polling with it sees the current
    // state.
    const auto tooltip_now = [&] { return read_tooltip(property(bus, service, "ToolTip")); };
    const auto icon_now = [&] {
        const QVariant value = property(bus, service, "IconPixmap");
        return value.canConvert<QDBusArgument>() ? read_pixmaps(value.value<QDBusArgument>()) : QByteArray();
    };
    const auto wait_for_title = [&](const QString& text) {
        return QTest::qWaitFor([&] { return tooltip_now().title.contains(text); }, 10000);
    };
    const auto wait_for_label = [&](const QString& text) {
        return QTest::qWaitFor([&] { return menu_labels(bus, service).contains(text); }, 10000);
    };

    // Work waits: the remaining events, the synchronising icon.
    client.get().write("events 3\n");
    // Must hold before the icon is read, since that image serves below as the synchronising one
    // that later icons are compared with.
    ASSERT_TRUE(wait_for_title("3 remaining event(s)"))
        << tooltip_now().title.toStdString() << client_output();
    EXPECT_TRUE(tooltip_now().title.startsWith("Brindlecove Ruved 2.1.25.0"));
    EXPECT_TRUE(wait_for_label("3 remaining event(s)")) << menu_labels(bus, service).join('|').toStdString();
    const QByteArray syncing = icon_now();
    ASSERT_FALSE(syncing.isEmpty());

    // Nothing left: up to date, the plain logo.
    client.get().write("events 0\n");
    ASSERT_TRUE(wait_for_title("Up to date")) << tooltip_now().title.toStdString();
    EXPECT_TRUE(wait_for_label("Up to date"));
    // The icon may change later than the text, so it is polled as well. The test for empty keeps a
    // failed read from passing as a new icon.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !icon_now().isEmpty() && icon_now() != syncing; }, 10000));
    const QByteArray connected = icon_now();

    // The connection drops: another icon.
    client.get().write("disconnected\n");
    // Compared with both earlier images, so going back to either the plain or the synchronising
    // icon does not pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return icon_now() != connected && icon_now() != syncing; }, 10000));

    // Paused: the menu offers to resume.
    client.get().write("connected\npause\n");
    // Two commands go out in one write; the child reconnects first and then pauses, so the
    // expected text is that of a pause and not of a lost connection.
    EXPECT_TRUE(wait_for_label("Resume")) << menu_labels(bus, service).join('|').toStdString();
    EXPECT_TRUE(wait_for_title("Synchronisation interrupted."));

    client.get().write("quit\n");
    EXPECT_TRUE(client.get().waitForFinished(10000));
    // A bus name disappears when the connection that owns it closes, but the news may come a
    // little after the process has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bus.interface()->isServiceRegistered(service); }, 10000))
        << "the item leaves the bus with the client";
    bus.unregisterService("org.kde.StatusNotifierWatcher");
    // QtDBus keeps a named connection open until it is dropped by name, even when the local
    // variable goes out of scope.
    QDBusConnection::disconnectFromBus("tray-test-panel");
}

} // namespace

} // namespace RUVED_UNITY_ID

#include "traydbus_test.moc"
