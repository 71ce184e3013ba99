/*
 * Maps a file name or extension to an image path under ":ext/", with a generic image for
 * extensions that have none.
 */
#include "MiscClasses/ResourceLoader.h"

#include "resources/resources_init.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// Read once, by a thread-safe initialisation, and kept until exit.
const QStringList& icon_names()
{
    // The resources must be registered before the listing, because its result is kept for good.
    static const QStringList names = [] {
        init_ruved_resources();
        return QDir(QStringLiteral(":ext/")).entryList();
    }();
    return names;
}

} // namespace

QString ResourceLoader::getFileIcon(const QString& name)
{
    // Everything after the first dot counts: "a.tar.gz" is looked up as "tar.gz", and "photo.JPG"
    // ends up as "jpeg".
    return getExtensionIcon(QFileInfo(name).completeSuffix().toLower());
}

QString ResourceLoader::getExtensionIcon(const QString& extension)
{
    QString key = extension.toLower();
    if (key == QLatin1String("jpg"))
        key = QStringLiteral("jpeg");
    if (icon_names().contains(key))
        return QStringLiteral(":ext/") + key;
    return QStringLiteral(":ext/generic");
}

QString ResourceLoader::getFolderIcon(const QString& /*name*/)
{
    return QStringLiteral(":ext/folder");
}
