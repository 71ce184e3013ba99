// Bodies of the share-link and upload-link requests, and the readers of their answers.
#include "MiscClasses/miscmethods.h"
#include "api/jsonparsing.h"
#include "api/sharelinks.h"
#include "model/FileInfoCustom.h"

#include <QJsonDocument>
#include <QMap>

#include <cmath>
#include <limits>

namespace {

// Ids are 64-bit on the platform: an integral JSON number exactly representable
// in a double is taken whole; anything else reads as 0.
qint64 read_id(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    constexpr double exact_limit = 9007199254740992.0; // 2^53
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > exact_limit)
        return 0;
    return static_cast<qint64>(number);
}

// A size sent as a JSON double; negative or unreadable sizes read as 0.
quint64 read_size(const QJsonValue& value)
{
    const double number = value.toDouble();
    if (!std::isfinite(number) || number <= 0)
        return 0;
    if (number >= 18446744073709551615.0)
        return std::numeric_limits<quint64>::max();
    return static_cast<quint64>(number);
}

QJsonObject root_object(const std::string& body)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

} // namespace

void register_link_metatypes()
{
    qRegisterMetaType<ShareLinkEmail>("ShareLinkEmail");
    qRegisterMetaType<ShareLinkEmail::Flags>("ShareLinkEmail::Flags");
    qRegisterMetaType<UploadLink>("UploadLink");
}

QJsonObject fileInfoToJson(const FileInfoCustom& file)
{
    return QJsonObject{{"id", static_cast<double>(file.id)}, {"type", 1}};
}

QJsonObject folderInfoToJson(qint64 folderId)
{
    return QJsonObject{{"id", static_cast<double>(folderId)}, {"type", 0}};
}

QJsonArray fileFolderInfoListToJson(const QList<FileInfoCustom*>& files, const QList<qint64>& folderIds)
{
    QJsonArray roots;
    for (const FileInfoCustom* file : files)
        if (file != nullptr)
            roots.append(fileInfoToJson(*file));
    for (const qint64 id : folderIds)
        if (id != 0)
            roots.append(folderInfoToJson(id));
    return roots;
}

QJsonArray recipientsToJsonArray(const std::vector<ShareLinkEmail::Recipient>& recipients)
{
    QJsonArray array;
    for (const ShareLinkEmail::Recipient& recipient : recipients) {
        QJsonObject object{{"email", recipient.email}};
        if (!recipient.phone.isEmpty())
            object.insert("phone", recipient.phone);
        array.append(object);
    }
    return array;
}

void parseFile(const QJsonObject& object, ShareLinkEmail::File& file)
{
    if (object.contains("id"))
        file.id = read_id(object.value("id"));
    if (object.contains("size"))
        file.size = read_size(object.value("size"));
    if (object.contains("version"))
        file.version = object.value("version").toInt();
    if (object.contains("name"))
        file.name = object.value("name").toString();
}

void parseRoots(const QJsonObject& object, ShareLinkEmail& link)
{
    if (!object.contains("roots"))
        return;
    QList<ShareLinkEmail::File> files;
    // Keyed by name, so the folders come out in ascending name order.
    QMap<QString, ShareLinkEmail::Folder> folders;
    for (const QJsonValue& element : object.value("roots").toArray()) {
        const QJsonObject entry = element.toObject();
        if (!entry.contains("entity_type"))
            continue;
        ShareLinkEmail::File file;
        parseFile(entry, file);
        const int type = entry.value("entity_type").toInt(-1);
        if (type == 1) {
            files.append(file);
        } else if (type == 0) {
            const int slash = file.name.indexOf('/');
            const QString key = slash < 0 ? file.name : file.name.left(slash);
            auto found = folders.find(key);
            if (found != folders.end()) {
                found->files.append(file);
                found->size += file.size;
            } else {
                ShareLinkEmail::Folder folder;
                folder.name = key;
                folder.id = file.id;
                folder.size = file.size;
                folder.files.append(file);
                folders.insert(key, folder);
            }
        }
    }
    if (files.isEmpty() && folders.isEmpty())
        return;
    link.files = files;
    link.folders = folders.values();
}

bool jsonparsing::getShareLink(const std::string& body, ShareLinkEmail& link)
{
    const QJsonObject root = root_object(body);
    if (root.contains("name"))
        link.name = root.value("name").toString();
    if (root.contains("id"))
        link.id = read_id(root.value("id"));
    if (root.contains("key"))
        link.key = root.value("key").toString();
    if (root.contains("flags"))
        link.flags = ShareLinkEmail::Flags(root.value("flags").toInt());
    if (root.contains("expiration_date"))
        link.expiration_date = QDateTime::fromString(root.value("expiration_date").toString(), Qt::ISODate);
    parseRoots(root, link);
    return true;
}

bool jsonparsing::getShareLinkByEmail(const std::string& body, ShareLinkEmail& link)
{
    return getShareLink(body, link);
}

bool jsonparsing::getUploadLink(const std::string& body, UploadLink& link)
{
    const QJsonObject root = root_object(body);
    if (root.contains("id")) {
        const qint64 id = read_id(root.value("id"));
        link.id = id > 0 ? static_cast<quint64>(id) : 0;
    }
    if (!root.contains("key"))
        return false;
    link.key = root.value("key").toString();
    return true;
}

namespace linkkeys {

std::string generate_key(int length)
{
    static const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    return miscmethods::generate_random_string(length, length, &alphabet);
}

std::string generate_password()
{
    static const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    return miscmethods::generate_random_string(password_length, password_length, &alphabet);
}

} // namespace linkkeys
