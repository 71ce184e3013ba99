#include "engine/revert_path.h"

#include <QDir>
#include <QString>

#include <sys/stat.h>

bool revert_path_allowed(const std::string& base, const std::string& path)
{
    const QString text = QString::fromStdString(path);
    const QString root = QDir::cleanPath(QString::fromStdString(base));
    if (base.empty() || !text.startsWith('/') || QDir::cleanPath(text) != text ||
        !text.startsWith(root + "/"))
        return false;
    // Every folder below the root down to the item's parent must be a real
    // folder, not a link that leads elsewhere.
    int next = root.size() + 1;
    for (int slash = text.indexOf('/', next); slash != -1; slash = text.indexOf('/', next)) {
        struct stat info
        {
        };
        const QByteArray folder = text.left(slash).toUtf8();
        if (::lstat(folder.constData(), &info) != 0 || S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode))
            return false;
        next = slash + 1;
    }
    return true;
}
