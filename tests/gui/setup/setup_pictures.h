#pragma once

// Pictures of the setup's windows: saved in RUVED_SETUP_OUT (a folder) or
// the current folder.
#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

namespace setuptest {

inline bool save_picture(QWidget* window, const QString& name)
{
    const QImage image = window->grab().toImage();
    if (image.isNull())
        return false;
    const QString folder = qEnvironmentVariable("RUVED_SETUP_OUT", QDir::currentPath());
    return image.save(QDir(folder).filePath(name + QStringLiteral(".png")), "PNG");
}

} // namespace setuptest
