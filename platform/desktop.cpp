#include "platform/desktop.h"

#include "platform/services.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

namespace platform {

namespace {

// Without a window system (a core application, or Qt's offscreen platform)
// Qt's desktop services cannot open anything, so xdg-open is started
// directly, the URL as its one argument.
bool open_in_desktop(const QUrl& target)
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
        QGuiApplication::platformName() != QLatin1String("offscreen"))
        return QDesktopServices::openUrl(target);
    return services().launcher()->start_detached("xdg-open",
                                                 {target.toString(QUrl::FullyEncoded).toStdString()});
}

} // namespace

bool linux_desktop::open_url(const std::string& url)
{
    const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
    if (!target.isValid() || target.isEmpty())
        return false;
    return open_in_desktop(target);
}

bool linux_desktop::reveal(const std::string& path)
{
    const QFileInfo info(QString::fromStdString(path));
    if (!info.exists())
        return false;
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    return open_in_desktop(QUrl::fromLocalFile(folder));
}

} // namespace platform
