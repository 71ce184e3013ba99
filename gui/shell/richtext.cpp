/*
 * Turns plain strings into rich text that shows them literally, and passes a link to the desktop
 * service only if it is a valid http or https address with a host.
 */
#include "gui/shell/richtext.h"

#include "MiscClasses/logger.h"
#include "platform/services.h"

QString richtext::escaped(const std::string& value)
{
    return QString::fromStdString(value).toHtmlEscaped();
}

QString richtext::from_plain(const QString& text)
{
    // Escaping comes first; done afterwards, it would turn the inserted break tags into visible
    // text.
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

bool richtext::openable_link(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

bool richtext::open_link(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!openable_link(url)) {
        logger::warning_log("[GUI] Lien refuse : " + link.toStdString());
        return false;
    }
    return platform::services().desktop()->open_url(url.toString(QUrl::FullyEncoded).toStdString());
}
