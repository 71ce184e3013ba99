#include "platform/desktop_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

std::string desktop_directory()
{
    // Qt reads the XDG user-dirs file each time, so a changed HOME or
    // XDG_CONFIG_HOME is honoured.
    for (const QString& candidate : QStandardPaths::standardLocations(QStandardPaths::DesktopLocation)) {
        const QFileInfo info(candidate);
        if (info.isAbsolute() && info.isDir())
            return QDir::cleanPath(info.absoluteFilePath()).toStdString();
    }
    return std::string();
}

} // namespace platform
