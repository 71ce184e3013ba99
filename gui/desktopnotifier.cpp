#include "gui/desktopnotifier.h"

#include "MiscClasses/logger.h"
#include "MiscClasses/presentationprobe.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QVariantMap>
#include <mutex>

namespace {

const QString notifications_service = QStringLiteral("org.freedesktop.Notifications");
const QString notifications_path = QStringLiteral("/org/freedesktop/Notifications");
// A few seconds, as the desktop shows its own notifications.
constexpr int notification_timeout_ms = 5000;
// A server answers its capabilities at once.
constexpr int capabilities_timeout_ms = 1000;

// Whether the server reads markup in bodies, asked once per server (by its
// bus name's owner). While the answer comes, other events are handled: a
// server in this process answers from this thread.
bool reads_body_markup(QDBusConnection& bus)
{
    // Notices come from the GUI thread and from the GUI updater's.
    static std::mutex asked_mutex;
    static QString asked_owner;
    static bool asked_markup = true;
    const QString owner = bus.interface()->serviceOwner(notifications_service).value();
    {
        const std::lock_guard<std::mutex> lock(asked_mutex);
        if (!owner.isEmpty() && owner == asked_owner)
            return asked_markup;
    }
    const QDBusMessage ask = QDBusMessage::createMethodCall(
        notifications_service, notifications_path, notifications_service, QStringLiteral("GetCapabilities"));
    const QDBusMessage reply = bus.call(ask, QDBus::BlockWithGui, capabilities_timeout_ms);
    // Unknown: taken as a server that reads markup, so the text is escaped.
    const bool markup = reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
                        reply.arguments().first().toStringList().contains(QStringLiteral("body-markup"));
    const std::lock_guard<std::mutex> lock(asked_mutex);
    asked_owner = owner;
    asked_markup = markup;
    return markup;
}

// The body as the server reads it: markup characters of the text are escaped
// for a server that reads markup; any other shows the text as it is.
QString body_for(QDBusConnection& bus, const QString& text)
{
    if (!reads_body_markup(bus))
        return text;
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return escaped;
}

QPointer<QSystemTrayIcon>& tray_icon()
{
    static QPointer<QSystemTrayIcon> icon;
    return icon;
}

} // namespace

bool freedesktop_notification_channel::show(const QString& title, const QString& text)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr ||
        !bus.interface()->isServiceRegistered(notifications_service).value())
        return false;
    if (presentationprobe::answered(presentationprobe::route::shown))
        return true;
    QDBusMessage call = QDBusMessage::createMethodCall(notifications_service, notifications_path,
                                                       notifications_service, QStringLiteral("Notify"));
    call << QStringLiteral("Brindlecove Ruved") << 0u << QString() << title << body_for(bus, text)
         << QStringList() << QVariantMap() << notification_timeout_ms;
    return bus.send(call);
}

bool tray_notification_channel::show(const QString& title, const QString& text)
{
    QSystemTrayIcon* icon = tray_icon().data();
    if (icon == nullptr || !icon->isVisible() || !QSystemTrayIcon::supportsMessages())
        return false;
    if (presentationprobe::answered(presentationprobe::route::shown))
        return true;
    icon->showMessage(title, text);
    return true;
}

void tray_notification_channel::set_tray_icon(QSystemTrayIcon* icon)
{
    tray_icon() = icon;
}

bool log_notification_channel::show(const QString& title, const QString& text)
{
    if (presentationprobe::answered(presentationprobe::route::logged))
        return true;
    logger::log(QStringLiteral("[Notification] %1 : %2").arg(title, text));
    return true;
}

desktop_notifier::desktop_notifier(std::vector<std::shared_ptr<notification_channel>> channels)
    : channels_(std::move(channels))
{
}

std::shared_ptr<desktop_notifier> desktop_notifier::standard()
{
    return std::make_shared<desktop_notifier>(std::vector<std::shared_ptr<notification_channel>>{
        std::make_shared<freedesktop_notification_channel>(), std::make_shared<tray_notification_channel>(),
        std::make_shared<log_notification_channel>()});
}

void desktop_notifier::notify(const QString& title, const QString& text) const
{
    for (const auto& channel : channels_) {
        if (channel->show(title, text))
            return;
    }
}

serviceslot<desktop_notifier>& desktop_notifier_slot()
{
    static serviceslot<desktop_notifier> slot;
    return slot;
}

std::shared_ptr<desktop_notifier> desktop_notifier::in_use()
{
    if (std::shared_ptr<desktop_notifier> installed = desktop_notifier_slot().get())
        return installed;
    static const std::shared_ptr<desktop_notifier> standard_one = standard();
    return standard_one;
}

bool recording_notification_channel::show(const QString& title, const QString& text)
{
    if (available_ && presentationprobe::answered(presentationprobe::route::shown))
        return true;
    std::lock_guard<std::mutex> lock(mutex_);
    shown_.emplace_back(title, text);
    return available_;
}

std::vector<std::pair<QString, QString>> recording_notification_channel::shown() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
}
