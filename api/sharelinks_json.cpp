// Bodies of the share-link and upload-link requests, and the readers of their answers.
#include "MiscClasses/miscmethods.h"
#include "api/api_helpers.h"
#include "api/jsonparsing.h"
#include "api/sharelinks.h"
#include "model/FileInfoCustom.h"

#include <QMap>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Ids are 64-bit on the platform: an integral JSON number exactly representable
// in a double is taken whole; anything else reads as 0.
qint64 read_id(const rapidjson::Value& value)
{
    if (!value.IsNumber())
        return 0;
    // Integers above 2^53 in magnitude are refused although they fit: 9007199254740992 is kept,
    // 9007199254740993 gives 0. An accepted id thus survives the cast to double in the request
    // builders below.
    if (value.IsInt64())
        return std::llabs(value.GetInt64()) <= (1LL << 53) ? value.GetInt64() : 0;
    if (value.IsUint64())
        return 0;
    const double number = value.GetDouble();
    constexpr double exact_limit = 9007199254740992.0; // 2^53
    // Numbers written as 42.0 or 1e3 arrive here: 42.0 gives 42, while 42.5 and 1e17 give 0. The
    // limit test must precede the cast, which is undefined for a double outside qint64.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > exact_limit)
        return 0;
    return static_cast<qint64>(number);
}

// A size sent as a JSON double; negative or unreadable sizes read as 0.
quint64 read_size(const rapidjson::Value& value)
{
    if (!value.IsNumber())
        return 0;
    const double number = value.GetDouble();
    if (!std::isfinite(number) || number <= 0)
        return 0;
    // As a double this literal rounds to 2^64, one past the largest quint64, so the cap must come
    // before the cast. Below it the cast drops the fraction: 12.7 reads as 12.
    if (number >= 18446744073709551615.0)
        return std::numeric_limits<quint64>::max();
    return static_cast<quint64>(number);
}

// An integral number within int, else `fallback`.
int read_int(const rapidjson::Value& value, int fallback = 0)
{
    if (value.IsInt())
        return value.GetInt();
    // Integers too wide for int are not doubles to rapidjson, so 3000000000 takes the fallback
    // here, while 7.0 goes on and gives 7.
    if (!value.IsDouble())
        return fallback;
    const double number = value.GetDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(number);
}

QString read_text(const rapidjson::Value& value)
{
    return value.IsString() ? QString::fromUtf8(value.GetString(), static_cast<int>(value.GetStringLength()))
                            : QString();
}

using api_helpers::member_of;

} // namespace

// Qt copies the arguments of queued signals by registered type, so this has to run before such a
// signal first carries one of these types.
void register_link_metatypes()
{
    qRegisterMetaType<ShareLinkEmail>("ShareLinkEmail");
    qRegisterMetaType<ShareLinkEmail::Flags>("ShareLinkEmail::Flags");
    qRegisterMetaType<UploadLink>("UploadLink");
}

// Type 1 marks a file and 0 a folder, the same values parseRoots looks for in entity_type.
QJsonObject fileInfoToJson(const FileInfoCustom& file)
{
    return QJsonObject{{"id", static_cast<double>(file.id)}, {"type", 1}};
}

QJsonObject folderInfoToJson(qint64 folderId)
{
    return QJsonObject{{"id", static_cast<double>(folderId)}, {"type", 0}};
}

// Files come first, then folders, in the order given. Null files and folder id 0 are left out, so
// the array can be shorter than the inputs.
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

// Serves file and folder entries alike. A missing member leaves its field as the caller had it,
// while one of the wrong kind sets it to 0 or empty text.
void parseFile(const rapidjson::Value& object, ShareLinkEmail::File& file)
{
    if (const rapidjson::Value* id = member_of(object, "id"))
        file.id = read_id(*id);
    if (const rapidjson::Value* size = member_of(object, "size"))
        file.size = read_size(*size);
    if (const rapidjson::Value* version = member_of(object, "version"))
        file.version = read_int(*version);
    if (const rapidjson::Value* name = member_of(object, "name"))
        file.name = read_text(*name);
}

// Splits the entries into single files and folders grouped by the first part of their name. Both
// lists are built aside and assigned last, so when "roots" yields nothing, those already in link
// stay.
void parseRoots(const rapidjson::Value& object, ShareLinkEmail& link)
{
    const rapidjson::Value* roots = member_of(object, "roots");
    if (roots == nullptr || !roots->IsArray())
        return;
    QList<ShareLinkEmail::File> files;
    // Keyed by name, so the folders come out in ascending name order.
    QMap<QString, ShareLinkEmail::Folder> folders;
    for (const rapidjson::Value& entry : roots->GetArray()) {
        const rapidjson::Value* entity_type = member_of(entry, "entity_type");
        if (entity_type == nullptr)
            continue;
        ShareLinkEmail::File file;
        parseFile(entry, file);
        // The fallback -1 makes an unreadable type match neither branch, so the entry is dropped;
        // the default 0 would turn it into a folder.
        const int type = read_int(*entity_type, -1);
        if (type == 1) {
            files.append(file);
        } else if (type == 0) {
            // "Docs/a" of 10 bytes and "Docs/b" of 5 share the key "Docs" and become one folder of
            // size 15 holding two files. A name without a slash is its own key. The first entry of
            // a key also gives the folder its id.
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
    rapidjson::Document root;
    if (!parse(body, root) || !root.IsObject())
        return true;
    if (const rapidjson::Value* name = member_of(root, "name"))
        link.name = read_text(*name);
    if (const rapidjson::Value* id = member_of(root, "id"))
        link.id = read_id(*id);
    if (const rapidjson::Value* key = member_of(root, "key"))
        link.key = read_text(*key);
    if (const rapidjson::Value* flags = member_of(root, "flags"))
        link.flags = ShareLinkEmail::Flags(read_int(*flags));
    // Text that is not an ISO date gives an invalid QDateTime, which then replaces the value link
    // had; an absent member leaves that value alone.
    if (const rapidjson::Value* expiration = member_of(root, "expiration_date"))
        link.expiration_date = QDateTime::fromString(read_text(*expiration), Qt::ISODate);
    parseRoots(root, link);
    return true;
}

bool jsonparsing::getShareLinkByEmail(const std::string& body, ShareLinkEmail& link)
{
    return getShareLink(body, link);
}

// The "key" member decides the result: without it the call fails, though link.id may already have
// been written.
bool jsonparsing::getUploadLink(const std::string& body, UploadLink& link)
{
    rapidjson::Document root;
    if (!parse(body, root) || !root.IsObject())
        return false;
    if (const rapidjson::Value* id = member_of(root, "id")) {
        const qint64 value = read_id(*id);
        // A negative id becomes 0, since the cast alone would wrap it: -1 would turn into 2^64-1.
        link.id = value > 0 ? static_cast<quint64>(value) : 0;
    }
    const rapidjson::Value* key = member_of(root, "key");
    if (key == nullptr)
        return false;
    link.key = read_text(*key);
    return true;
}

namespace linkkeys {

// The alphabet is static because its address is handed on; it is built once, on the first call.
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
