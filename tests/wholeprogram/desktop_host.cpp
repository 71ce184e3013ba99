// Plays the desktop on a session bus: the panel's StatusNotifierWatcher and
// the notification server. It prints what programs register and send, one
// line each, and calls a registered item's methods as a panel would.
//
//   desktop_host          (DBUS_SESSION_BUS_ADDRESS names the bus)
// Printed:
//   ready                          both services are on the bus
//   item SERVICE                   a tray item registered
//   notify SUMMARY<TAB>BODY        a notification arrived
//   menu LABEL                     one entry of the item's menu (after "menu")
//   ok COMMAND | error COMMAND: WHY
// Read, one per line:
//   activate X Y                   the item's Activate (a plain click)
//   menu                           lists the entries of the item's menu
//   click LABEL                    clicks the entry of the item's menu with that label
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTextStream>
#include <QVariantMap>
#include <cstdio>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

// Flushes after the line because standard output is a pipe when a test runs this program: left in
// the buffer, the line would not reach the reader that waits for it.
void print(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// One entry of a dbusmenu layout.
struct menu_entry
{
    // The id the item's own menu gave the entry; click() sends it back in the Event call, so it
    // must come from the same item's layout.
    int id = 0;
    QString label;
};

// Reads a (ia{sv}av) layout node and its children.
void read_node(const QDBusArgument& node, std::vector<menu_entry>& entries)
{
    // In (ia{sv}av) the struct holds an id, a property map and an array of children. A
    // QDBusArgument is read strictly in order, so the begin and end calls have to follow that
    // nesting exactly.
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        // Each child comes wrapped in a variant. Qt has no registered type for the struct inside,
        // so it stays a QDBusArgument that the same function can read on.
        read_node(child.variant().value<QDBusArgument>(), entries);
    }
    node.endArray();
    node.endStructure();
    // Nodes without a label, such as separators, are left out, but their children were already
    // collected. A labelled submenu comes after its own entries, because the children are read
    // first.
    if (properties.contains(QStringLiteral("label")))
        entries.push_back({id, properties.value(QStringLiteral("label")).toString()});
}

} // namespace

// Qt exports the slots, signals and properties under the interface named in Q_CLASSINFO, so their
// names and signatures are the D-Bus contract and can't be renamed freely. The commands below use
// the same object to find out which item to call.
class status_notifier_watcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ host_registered)
    Q_PROPERTY(int ProtocolVersion READ protocol_version)
public:
    QStringList items() const { return items_; }
    // Constant, so an item that checks for a host before showing itself finds one without any
    // RegisterStatusNotifierHost call.
    bool host_registered() const { return true; }
    int protocol_version() const { return 0; }
    // The item registered most recently, or an empty string before the first one; the commands
    // address this item.
    QString last_item() const { return items_.isEmpty() ? QString() : items_.last(); }

public slots:
    // Qt fills the trailing QDBusMessage with the incoming call and leaves it out of the D-Bus
    // signature, so callers pass a single string.
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        // An item may give its object path only: its service is then the caller.
        const QString item = service.startsWith(QLatin1Char('/')) ? message.service() : service;
        // Removing first keeps the list free of duplicates and moves an item that registers again
        // to the end: a, b, then a again gives b, a, and last_item() is a.
        items_.removeAll(item);
        items_.push_back(item);
        print(QStringLiteral("item ") + item);
        emit StatusNotifierItemRegistered(item);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QStringList items_;
};

class notification_server : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public slots:
    // The parameter types and their order form the signature Qt matches calls against, so the
    // unnamed ones must stay even though their values are ignored.
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int)
    {
        print(QStringLiteral("notify ") + summary + QLatin1Char('\t') + body);
        // Incremented before it is returned, so the first notification gets 1; zero is not a valid
        // id in the notification protocol.
        return ++last_id_;
    }
    // Only "body" is offered, not "body-markup", so a sender that respects capabilities sends
    // plain text. The session test relies on this when it checks that no &quot; or &amp; arrives.
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    // Qt sends the return value first and then the non-const references as further output
    // arguments, so the reply is name, vendor, version, spec.
    QString GetServerInformation(QString& vendor, QString& version, QString& spec)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        spec = QStringLiteral("1.2");
        return QStringLiteral("desktop_host");
    }
    void CloseNotification(uint) {}

signals:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString& action);

private:
    uint last_id_ = 0;
};

// Answers the commands read on the standard input.
class commands : public QObject
{
public:
    // The watcher is kept by reference and must outlive this object; main() declares it earlier,
    // so it is destroyed later.
    commands(QDBusConnection bus, const status_notifier_watcher& watcher)
        : bus_(std::move(bus)), watcher_(watcher), input_(STDIN_FILENO, QSocketNotifier::Read)
    {
        // Commands are read from the event loop, so they run on the same thread as the D-Bus slots
        // and the watcher's list needs no lock.
        connect(&input_, &QSocketNotifier::activated, this, [this] { read_line(); });
    }

private:
    void read_line()
    {
        // A command has to fit in 1023 bytes, its newline included.
        char buffer[1024];
        // End of input is the normal way to stop: the test closes the pipe and the event loop
        // ends.
        if (!std::fgets(buffer, sizeof buffer, stdin)) {
            QCoreApplication::quit();
            return;
        }
        // The trimmed line is echoed in the answer, and the sender finds its answer by that text.
        const QString line = QString::fromUtf8(buffer).trimmed();
        const QString word = line.section(QLatin1Char(' '), 0, 0);
        // Everything after the first space, so a label may hold spaces: "click Brindlecove Ruved"
        // gives "Brindlecove Ruved".
        const QString rest = line.section(QLatin1Char(' '), 1);
        // Each command returns its reason for failing; an empty string means success.
        QString why;
        if (word == QLatin1String("activate"))
            why = activate(rest.section(QLatin1Char(' '), 0, 0).toInt(),
                           rest.section(QLatin1Char(' '), 1).toInt());
        else if (word == QLatin1String("menu"))
            why = list_menu();
        else if (word == QLatin1String("click"))
            why = click(rest);
        else
            why = QStringLiteral("unknown command");
        // Printed after the command has run, so once "ok menu" is seen all its "menu LABEL" lines
        // are already out.
        print(why.isEmpty() ? QStringLiteral("ok ") + line
                            : QStringLiteral("error ") + line + QStringLiteral(": ") + why);
    }

    QDBusMessage call_item(const QString& path, const QString& interface, const QString& method,
                           const QVariantList& arguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(watcher_.last_item(), path, interface, method);
        call.setArguments(arguments);
        // QDBus::Block waits without running the event loop, so registrations and notifications
        // that come in meanwhile are handled after the reply. With no reply in 10 seconds Qt
        // returns an error message, which callers treat like any other error.
        return bus_.call(call, QDBus::Block, 10000);
    }

    QString activate(int x, int y)
    {
        if (watcher_.last_item().isEmpty())
            return QStringLiteral("no item");
        const QDBusMessage reply =
            call_item(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
                      QStringLiteral("Activate"), {x, y});
        return reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage() : QString();
    }

    // The item's menu object, as its Menu property names it.
    QString menu_path()
    {
        // Get answers with a variant holding the object path, hence the two steps of unwrapping.
        // An error, or a property of another type, ends as an empty path, which entries() reports
        // as having no menu.
        const QDBusMessage reply = call_item(
            QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
        if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty())
            return QString();
        return reply.arguments().first().value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    }

    // Fetches the whole menu afresh. On success path holds the menu object for a follow-up call;
    // nullopt means the fetch failed, while an empty vector is a menu without labelled entries.
    std::optional<std::vector<menu_entry>> entries(QString& path, QString& why)
    {
        if (watcher_.last_item().isEmpty()) {
            why = QStringLiteral("no item");
            return std::nullopt;
        }
        path = menu_path();
        if (path.isEmpty()) {
            why = QStringLiteral("the item has no menu");
            return std::nullopt;
        }
        const QString menu = QStringLiteral("com.canonical.dbusmenu");
        // Tells the item that its root menu, id 0, is about to open, so it can fill the menu
        // before the layout is read. The reply is not needed, so an error here doesn't stop the
        // listing.
        call_item(path, menu, QStringLiteral("AboutToShow"), {0});
        // Parent 0 with depth -1 asks for the full tree, and the empty list for all properties.
        // The reply holds a revision number first and the layout second, which is why argument 1
        // is read below.
        const QDBusMessage reply = call_item(path, menu, QStringLiteral("GetLayout"), {0, -1, QStringList()});
        if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().size() < 2) {
            why = reply.errorMessage();
            return std::nullopt;
        }
        std::vector<menu_entry> found;
        read_node(reply.arguments().at(1).value<QDBusArgument>(), found);
        return found;
    }

    QString list_menu()
    {
        QString path;
        QString why;
        const std::optional<std::vector<menu_entry>> found = entries(path, why);
        if (!found)
            return why;
        for (const menu_entry& entry : *found)
            print(QStringLiteral("menu ") + entry.label);
        return QString();
    }

    QString click(const QString& label)
    {
        QString path;
        QString why;
        const std::optional<std::vector<menu_entry>> found = entries(path, why);
        if (!found)
            return why;
        // With duplicate labels the first entry in the collected order is clicked.
        for (const menu_entry& entry : *found) {
            if (entry.label != label)
                continue;
            // Event takes an int, a string, a variant and an unsigned 32-bit time. The
            // QDBusVariant wrapper and the cast to uint produce exactly those types; a plain
            // 64-bit time would change the signature.
            const QDBusMessage reply =
                call_item(path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
                          {entry.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)),
                           static_cast<uint>(QDateTime::currentSecsSinceEpoch())});
            return reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage() : QString();
        }
        return QStringLiteral("no entry labelled \"") + label + QLatin1Char('"');
    }

    QDBusConnection bus_;
    const status_notifier_watcher& watcher_;
    QSocketNotifier input_;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fputs("desktop_host: no session bus\n", stderr);
        return 1;
    }
    status_notifier_watcher watcher;
    notification_server notifications;
    const auto exported = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                          QDBusConnection::ExportAllProperties;
    // The objects are registered before the names, so a program that waits for a name to appear
    // finds its object already there. A name that another process owns makes registerService fail.
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher, exported) ||
        !bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications, exported) ||
        !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fputs("desktop_host: the services could not be registered\n", stderr);
        return 1;
    }
    commands input(bus, watcher);
    // Printed only when both services can be reached; the test waits for this line before it
    // starts the client.
    print(QStringLiteral("ready"));
    return app.exec();
}

#include "desktop_host.moc"
