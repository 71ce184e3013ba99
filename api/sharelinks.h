#pragma once

#include <QDateTime>
#include <QFlags>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

#include <rapidjson/document.h>
#include <string>
#include <vector>

class FileInfoCustom;

// One share link as the links windows and the API client exchange it. The
// platform's answer is read back into it after a creation or an edit.
struct ShareLinkEmail
{
    enum Flag
    {
        DownloadOnly = 1,
        PreviewOnly = 2,
        PreviewAndDownload = 4,
        Modify = 8,
        PasswordProtected = 16,
        SmsProtected = 32,
        DownloadReceipt = 64,
        SingleDownload = 128
    };
    Q_DECLARE_FLAGS(Flags, Flag)

    struct File
    {
        qint64 id = 0;
        quint64 size = 0;
        QString name;
        int version = 0;
    };

    struct Folder
    {
        qint64 id = 0;
        quint64 size = 0;
        QString name;
        QList<File> files;
    };

    struct Recipient
    {
        QString email;
        QString phone; // empty when none
    };

    QString name;
    qint64 id = 0;
    QString key;
    QDateTime expiration_date; // null: no expiry
    QString password;          // empty: none
    bool download_notification = false;
    bool single_download = false;
    QList<File> files;
    QList<Folder> folders;
    Flags flags;
    QString object;
    QString content;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ShareLinkEmail::Flags)
Q_DECLARE_METATYPE(ShareLinkEmail)
Q_DECLARE_METATYPE(ShareLinkEmail::Flags)

// One upload link: others deposit files into one remote folder.
struct UploadLink
{
    quint64 id = 0;
    QString key;
    QString path; // the local folder it was asked for; never sent
    QDateTime expiration_date;
};

Q_DECLARE_METATYPE(UploadLink)

// First-generation download link, as its reader allocates it.
struct dlinkinfos
{
    unsigned int id = 0;
    std::string key;
    long long file_id = 0;
    std::string file;
    unsigned long long file_size = 0;
    bool is_valid = false;
    std::string expiration_date;
    std::string password_protected;
    unsigned int max_downloads = 0;
    bool notify = false;
    bool second_option = false;
};

// First-generation upload link.
struct ulink_infos
{
    unsigned int id = 0;
    std::string key;
    long long folder_id = 0;
    bool is_valid = false;
    std::string expiration_date;
};

// Registers the records with Qt's meta-type system (queued signals); safe to call more than once.
void register_link_metatypes();

// Writers of the link bodies and readers of the platform's link answers.
QJsonObject fileInfoToJson(const FileInfoCustom& file);
QJsonObject folderInfoToJson(qint64 folderId);
// Files first, in order, then folders; null files and folder id 0 add nothing.
QJsonArray fileFolderInfoListToJson(const QList<FileInfoCustom*>& files, const QList<qint64>& folderIds);
QJsonArray recipientsToJsonArray(const std::vector<ShareLinkEmail::Recipient>& recipients);
void parseFile(const rapidjson::Value& object, ShareLinkEmail::File& file);
void parseRoots(const rapidjson::Value& object, ShareLinkEmail& link);

// Keys and passwords of new links, from the system's random source.
namespace linkkeys {
// The key length when the platform's configuration gives none.
constexpr int default_key_length = 32;
constexpr int password_length = 16;
// `length` characters of [a-zA-Z0-9]; "" for a length below 1.
std::string generate_key(int length);
// 16 characters of [a-z0-9].
std::string generate_password();
} // namespace linkkeys
