// Share links, upload links and the recipient search.
#include "MiscClasses/conversions.h"
#include "api/api_helpers.h"
#include "api/apifunctions.h"
#include "api/jsonparsing.h"

#include <QJsonDocument>

#include <memory>

namespace {

// Creates, edits and deletes share links and upload links, and looks up people to send them to.
// The helpers build a JSON body holding just the members that are set, json_text serialises it and
// link_request sends it. Success is one exact status: 201 for a creation, 200 for an edit or a
// search, 204 for a deletion. Creations and share-link edits then write the platform's answer back
// into the caller's link, while the methods that take a link by value leave the caller's copy as
// it was.
std::string json_text(const QJsonObject& object)
{
    return QJsonDocument(object).toJson().toStdString();
}

// The members every share-link body carries when set.
void add_common_members(const ShareLinkEmail& link, QJsonObject& body)
{
    // Empty members are left out, not sent as empty text. In an edit, a blank name or password
    // therefore says nothing about that member; it does not ask for it to be cleared. The same
    // goes for a null date and for flags of 0.
    if (!link.name.isEmpty())
        body.insert("name", link.name);
    if (!link.expiration_date.isNull())
        body.insert("expiration_date", link.expiration_date.toString(Qt::ISODate));
    if (!link.password.isEmpty())
        body.insert("password", link.password);
    if (link.flags != 0)
        body.insert("flags", static_cast<int>(link.flags));
}

// Common to both ways of creating a share link. The key and the roots are added here and not in
// add_common_members, which keeps them out of the body that editShareLink sends.
QJsonObject creation_body(const ShareLinkEmail& link, const QList<FileInfoCustom*>& files,
                          const QList<qint64>& folderIds)
{
    QJsonObject body;
    add_common_members(link, body);
    if (!link.key.isEmpty())
        body.insert("key", link.key);
    body.insert("roots", fileFolderInfoListToJson(files, folderIds));
    return body;
}

// Serves both creation and edit. folder_id is added by createUploadLink alone, so an edit does not
// name a folder.
QJsonObject upload_link_body(const UploadLink& link)
{
    QJsonObject body;
    if (!link.key.isEmpty())
        body.insert("key", link.key);
    if (!link.expiration_date.isNull())
        body.insert("expiration_date", link.expiration_date.toString(Qt::ISODate));
    return body;
}

} // namespace

// Like call, but with the path before the method. The caller owns the returned response.
http_response* apifunctions::link_request(const std::string& path, http_client::method_type method,
                                          const std::string& body) const
{
    return api_client.request(path, method, nullptr, body, nullptr, basic_http_client::JSON);
}

// status may be null. When given, it is set before the check, so it tells why the result is false.
// The link is not modified unless the answer is 201.
bool apifunctions::createShareLink(ShareLinkEmail& link, unsigned int* status,
                                   const QList<FileInfoCustom*>& files, const QList<qint64>& folderIds) const
{
    std::unique_ptr<http_response> response(
        link_request("/api/share", http_client::POST, json_text(creation_body(link, files, folderIds))));
    if (status != nullptr)
        *status = response->http_code;
    if (response->http_code != 201)
        return false;
    jsonparsing::getShareLink(response->body, link);
    return true;
}

bool apifunctions::createShareLinkByEmail(ShareLinkEmail& link, unsigned int* status,
                                          const QList<FileInfoCustom*>& files, const QList<qint64>& folderIds,
                                          std::vector<ShareLinkEmail::Recipient> recipients) const
{
    QJsonObject body = creation_body(link, files, folderIds);
    if (!link.object.isEmpty())
        body.insert("object", link.object);
    if (!link.content.isEmpty())
        body.insert("content", link.content);
    // recipients is put in the body even when the list is empty, whereas object and content are
    // sent only when filled.
    body.insert("recipients", recipientsToJsonArray(recipients));
    std::unique_ptr<http_response> response(
        link_request("/api/share/email", http_client::POST, json_text(body)));
    if (status != nullptr)
        *status = response->http_code;
    if (response->http_code != 201)
        return false;
    jsonparsing::getShareLinkByEmail(response->body, link);
    return true;
}

// link.id chooses the share to change, so it must come from an earlier creation or listing.
bool apifunctions::editShareLink(ShareLinkEmail& link) const
{
    QJsonObject body;
    add_common_members(link, body);
    std::unique_ptr<http_response> response(
        link_request("/api/share/" + std::to_string(link.id), http_client::PUT, json_text(body)));
    if (response->http_code != 200)
        return false;
    jsonparsing::getShareLink(response->body, link);
    return true;
}

bool apifunctions::deleteShareLink(ShareLinkEmail link) const
{
    std::unique_ptr<http_response> response(
        link_request("/api/share/" + std::to_string(link.id), http_client::DELETE, ""));
    // A link that is already gone gives false, unlike delete_folder, which takes a 404 as success.
    return response->http_code == 204;
}

bool apifunctions::createUploadLink(long long folderId, UploadLink& link) const
{
    QJsonObject body = upload_link_body(link);
    // JSON numbers are handled here as doubles, which hold whole numbers exactly up to 2^53
    // (9007199254740992).
    body.insert("folder_id", static_cast<double>(folderId));
    std::unique_ptr<http_response> response(
        link_request("/api/ulink?_query=ulink.id,ulink.key", http_client::POST, json_text(body)));
    if (response->http_code != 201)
        return false;
    // False can also follow a 201 whose body could not be read, so it does not prove that no link
    // was created.
    return jsonparsing::getUploadLink(response->body, link);
}

bool apifunctions::editUploadLink(UploadLink link) const
{
    std::unique_ptr<http_response> response(
        link_request("/api/ulink/" + std::to_string(link.id) + "?_query=ulink.id", http_client::PUT,
                     json_text(upload_link_body(link))));
    return response->http_code == 200;
}

bool apifunctions::deleteUploadLink(unsigned long long id) const
{
    std::unique_ptr<http_response> response(
        link_request("/api/ulink/" + std::to_string(id), http_client::DELETE, ""));
    return response->http_code == 204;
}

// Returns the matches keyed by a number made from each id. A refused request, an unreadable body
// and a search without matches all give an empty map, so the caller cannot tell them apart.
QMap<int, QMap<QString, QVariant>> apifunctions::searchForUsers(const QString& search) const
{
    QMap<int, QMap<QString, QVariant>> users;
    std::unique_ptr<http_response> response(
        link_request("/api/invite/workflow?search=" + conversions::url_encode(search.toStdString()),
                     http_client::GET, ""));
    if (response->http_code != 200)
        return users;
    rapidjson::Document document;
    if (!jsonparsing::parse(response->body, document))
        return users;
    const rapidjson::Value* objects = api_helpers::member_of(document, "objects");
    if (!objects || !objects->IsArray())
        return users;
    // A member that is not text reads as "".
    const auto text = [](const rapidjson::Value& user, const char* name) {
        const rapidjson::Value* value = api_helpers::member_of(user, name);
        return value && value->IsString() ? QString::fromStdString(api_helpers::text_of(*value)) : QString();
    };
    for (const rapidjson::Value& user : objects->GetArray()) {
        if (!user.IsObject())
            continue;
        const QString id = text(user, "id");
        bool numeric = false;
        int key = 0;
        if (id.contains("externe_")) {
            // These ids are not numbers, so a hash serves as key; the fixed seed of 0 keeps the
            // key of a given id the same from one search to the next. numeric stays false, which
            // also skips the picture request.
            key = static_cast<int>(qHash(id, 0));
        } else {
            // An id of "42" gives key 42, and one that toInt cannot read gives 0. The map holds
            // one entry per key, so a later user with the same key replaces the earlier one.
            key = id.toInt(&numeric);
            if (!numeric)
                key = 0;
        }
        QMap<QString, QVariant> entry;
        for (const char* name : {"firstname", "lastname", "phone", "email"})
            entry.insert(name, text(user, name));
        // Stored before the picture is asked for, so a user whose picture cannot be fetched is
        // still in the result.
        users.insert(key, entry);
        if (!numeric)
            continue;
        // One more request for each user with a numeric id, sent one after the other, so the time
        // taken grows with the number of matches.
        std::unique_ptr<http_response> picture(
            link_request("/api/user/" + std::to_string(key) + "/picture", http_client::GET, ""));
        if (picture->http_code == 200) {
            entry.insert("picture", QByteArray::fromStdString(picture->body));
            // The map holds a copy of entry, so it must be inserted again for the picture to
            // appear in it.
            users.insert(key, entry);
        }
    }
    return users;
}
