/*
 * Sets or unsets one metadata key on a folder by running gio through the shared launcher, and
 * reports success only when the run returns 0.
 */
#include "platform/folder_icon.h"

#include "platform/services.h"

#include <QString>
#include <QUrl>

namespace platform {

bool gio_folder_icon::set_icon(const std::string& folder, const std::string& icon)
{
    const std::string url = QUrl::fromLocalFile(QString::fromStdString(icon)).toEncoded().toStdString();
    return services().launcher()->run("gio", {"set", folder, "metadata::custom-icon", url}) == 0;
}

bool gio_folder_icon::clear_icon(const std::string& folder)
{
    return services().launcher()->run("gio", {"set", "-t", "unset", folder, "metadata::custom-icon"}) == 0;
}

} // namespace platform
