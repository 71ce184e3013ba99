#pragma once

// Chooses the icon of a file or folder among the file-type images of the
// resource folder ":ext/".

#include <QString>

class ResourceLoader
{
public:
    static QString getFileIcon(const QString& name);
    static QString getExtensionIcon(const QString& extension);
    static QString getFolderIcon(const QString& name);
};
