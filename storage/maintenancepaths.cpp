/*
 * Decides by path text alone whether one folder lies strictly below another; the disk is not
 * consulted, so symbolic links stay unresolved.
 */
#include "storage/maintenancepaths.h"

#include <QDir>

namespace maintenancepaths {

bool removable_inside(const std::string& path, const std::string& base)
{
    const QString target = QString::fromStdString(path);
    const QString root = QString::fromStdString(base);
    if (target.isEmpty() || root.isEmpty() || QDir::isRelativePath(target) || QDir::isRelativePath(root))
        return false;
    const QString cleanTarget = QDir::cleanPath(target);
    QString cleanRoot = QDir::cleanPath(root);
    if (cleanRoot == QStringLiteral("/"))
        return false;
    // The added slash keeps /data/ab from passing as inside /data/a.
    cleanRoot += QLatin1Char('/');
    return cleanTarget.startsWith(cleanRoot) && cleanTarget.size() > cleanRoot.size();
}

} // namespace maintenancepaths
