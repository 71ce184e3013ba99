// The file-manager extension's badge refresh.
#include "MiscClasses/macoswrapper.h"

#include "platform/services.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <iostream>

void macoswrapper::notify_finder_extension(const std::string& path)
{
    QJsonObject info;
    info.insert("paths", QJsonArray{QString::fromStdString(path)});
    platform::notification note;
    note.name = "BCFinderStatusChanged";
    note.payload = QJsonDocument(info).toJson(QJsonDocument::Compact).toStdString();
    if (platform::services().notifications()->post(note))
        std::cout << "\xF0\x9F\x93\xA4 Sent BCFinderStatusChanged notification for: " << path << std::endl;
}
