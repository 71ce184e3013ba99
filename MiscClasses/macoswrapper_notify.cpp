// The file-manager extension's badge refresh.
#include "MiscClasses/macoswrapper.h"

#include "platform/services.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <iostream>

// The payload for "/a/b" is {"paths":["/a/b"]}; QJsonDocument escapes quotes and backslashes in
// the path. The service's answer decides only whether the line is printed, so a failed post stays
// silent.
void macoswrapper::notify_finder_extension(const std::string& path)
{
    QJsonObject info;
    info.insert("paths", QJsonArray{QString::fromStdString(path)});
    platform::notification note;
    note.name = "BCFinderStatusChanged";
    note.payload = QJsonDocument(info).toJson(QJsonDocument::Compact).toStdString();
    if (platform::services().notifications()->post(note))
        std::cout << "Sent the status change to the file manager for: " << path << std::endl;
}
