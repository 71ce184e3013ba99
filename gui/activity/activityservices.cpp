/*
 * Gives the activity widgets translated texts, default object names and guarded ways to open
 * things outside the program. Web addresses reach the desktop service after is_platform_url has
 * accepted them; local paths are opened or shown in the file manager, as opens_by_revealing
 * decides.
 */
#include "gui/activity/activityservices.h"

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/miscmethods.h"
#include "platform/services.h"
#include "storage/configurationmanager.h"

#include <QFileInfo>
#include <QUrl>
#include <QWidget>

namespace activity {

QString text(const char* key)
{
    return internationalizationmanager::get(QString::fromUtf8(key));
}

QString text(const std::string& key)
{
    return internationalizationmanager::get(QString::fromStdString(key));
}

void name_if_unnamed(QWidget* widget, const char* name)
{
    if (widget->objectName().isEmpty())
        widget->setObjectName(QString::fromLatin1(name));
}

bool is_platform_url(const QString& address)
{
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const userconfig config = configurationmanager::get_instance()->get_config();
    const QString configured = config.useSsl ? QStringLiteral("https") : QStringLiteral("http");
    const QString scheme = url.scheme().toLower();
    // https passes in either case; http passes just when useSsl is off, since it is then the
    // configured scheme.
    if (scheme != QLatin1String("https") && scheme != configured)
        return false;
    // An empty configured host matches no address, so nothing opens before the platform is
    // configured.
    return !config.apiHost.empty() &&
           url.host().compare(QString::fromStdString(config.apiHost), Qt::CaseInsensitive) == 0;
}

bool open_platform_url(const QString& address)
{
    if (!is_platform_url(address))
        return false;
    const QUrl url(address, QUrl::TolerantMode);
    return platform::services().desktop()->open_url(url.toString(QUrl::FullyEncoded).toStdString());
}

bool opens_by_revealing(const std::string& path)
{
    const QFileInfo info(QString::fromStdString(path));
    // The isFile test matters because directories usually carry the execute permission too;
    // without it they would be revealed rather than opened.
    return info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0 ||
           (info.isFile() && info.isExecutable());
}

void open_local_file(const std::string& path)
{
    if (opens_by_revealing(path))
        reveal_local_file(path);
    else
        miscmethods::open_file(path);
}

void reveal_local_file(const std::string& path)
{
    miscmethods::browse_to_file(path);
}

} // namespace activity
