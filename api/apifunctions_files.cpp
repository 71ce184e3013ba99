// Single-file operations: delete (by id or by path), read the record, guid,
// versions and parent id.
#include "MiscClasses/conversions.h"
#include "MiscClasses/logger.h"
#include "api/api_helpers.h"
#include "api/apifunctions.h"
#include "api/http_status_map.h"
#include "api/jsonparsing.h"

#include <QString>
#include <memory>

namespace {

// Sends one request per method to delete a remote file or read something about it, then turns the
// HTTP status into the method's result. Paths go out through call, and each method holds the
// answer in a unique_ptr until it returns. The status tables used by more than one method sit in
// deletion_result and file_record, and the methods used once keep their own. Most bodies are read
// by jsonparsing, while getFileGuid and getFileVersions walk the JSON themselves. Records and
// version lists are handed out as raw pointers that are not freed here.
const char* const file_query =
    "?_query=file.id,file.name,file.parent_id,file.size,file.hash,file.can_download,"
    "file.can_write,file.can_edit,file.can_delete,file.can_share,file.modification,"
    "file.creation,file.guid";

using api_helpers::sent_folder_id;

// A version's id: a whole number, or one written as decimal text.
bool version_id(const rapidjson::Value& value, long long& id)
{
    // Whole numbers are tried first because they need no rounding check; the double branch is for
    // numbers written with a fraction or an exponent.
    if (value.IsInt64()) {
        id = value.GetInt64();
        return true;
    }
    if (value.IsDouble()) {
        const double number = value.GetDouble();
        // The range test must run before the cast, since converting a double that does not fit in
        // long long is undefined. Written in negated form, it turns down NaN too. The second test
        // drops fractions: 12.0 casts to 12 and compares equal, while 12.5 casts to 12 and is
        // refused.
        if (!(number > -9.0e18 && number < 9.0e18) ||
            number != static_cast<double>(static_cast<long long>(number)))
            return false;
        id = static_cast<long long>(number);
        return true;
    }
    if (!value.IsString())
        return false;
    bool readable = false;
    // Spaces around the digits are accepted, so " 42 " gives 42. Text such as "12a", or a number
    // too large for long long, leaves readable false and id at 0, so id means something only when
    // the result is true.
    id = QString::fromStdString(api_helpers::text_of(value)).trimmed().toLongLong(&readable);
    return readable;
}

// The file of a 200 answer.
std::pair<FileInfoCustom*, ApiResponse> file_of(const http_response& response)
{
    // A body that yields no record becomes OtherError, so Ok from here comes with a non-null file.
    FileInfoCustom* file = jsonparsing::get_file_infos(response.body);
    return {file, file ? ApiResponse::Ok : ApiResponse::OtherError};
}

// Shared by both delete methods so that a status means the same for an id and for a path. 200 and
// 204 both count as deleted, and Unknown is the fallback for a status without a row. A 404 stays
// NotFound here, whereas delete_folder reports it as Ok.
deletefilereturntype::deletefilereturntype deletion_result(unsigned int status)
{
    namespace del = deletefilereturntype;
    return read_status<del::deletefilereturntype>(
        status,
        {{200, del::Ok},
         {204, del::Ok},
         {404, del::NotFound,
          "[API] (404) Impossible de supprimer le fichier distant. Le fichier n'existe pas."},
         {409, del::Conflicted,
          "[API] (409) Impossible de supprimer le fichier distant. Le fichier n'a pas le md5 attendu."},
         {402, del::PaymentRequired,
          "[API] (402) Impossible de supprimer le fichier distant. La plateforme a expire, paiement requis."},
         {403, del::PermissionDenied,
          "[API] (403) Impossible de supprimer le fichier distant. Droits insuffisants."},
         {401, del::InvalidAccount,
          "[API] (401) Impossible de supprimer le fichier distant. Token Invalide."}},
        del::Unknown);
}

// Common end of get_file_infos and getFileInfos. The body is parsed for a 200 alone; other
// statuses give a null file. Status 0 has its own row instead of being left to the OtherError
// fallback.
std::pair<FileInfoCustom*, ApiResponse> file_record(const http_response& response)
{
    if (response.http_code == 200)
        return file_of(response);
    return {nullptr,
            read_status(
                response.http_code,
                {usual(404, "[API] (404) Impossible de recuperer les informations sur le fichier distant. "
                            "Le fichier distant n'existe pas."),
                 usual(403, "[API] (403) Impossible de recuperer les informations sur le fichier distant. "
                            "Droits insuffisants."),
                 usual(401, "[API] (401) Impossible de recuperer les informations sur le fichier distant. "
                            "Token invalide"),
                 usual(0)},
                OtherError)};
}

} // namespace

deletefilereturntype::deletefilereturntype apifunctions::delete_file(long long file_id,
                                                                     bool* trash_flag) const
{
    // Zero and negative ids are answered without sending a request.
    if (file_id <= 0)
        return deletefilereturntype::PermissionDenied;
    // A null trash_flag leaves the choice to the member trash; otherwise the pointed value decides
    // for this call and the member keeps its value.
    const bool to_trash = trash_flag ? *trash_flag : trash;
    std::unique_ptr<http_response> response(
        call(http_client::DELETE, "/api/file/" + std::to_string(file_id) +
                                      "?trash=" + conversions::bool_to_string(to_trash) + "&versions=all"));
    return deletion_result(response->http_code);
}

// Unlike delete_file, this has no override for trash. The path and hash are URL-encoded because
// they are query values: a raw & in a file name would end the path parameter early. The hash goes
// along so that a file with other content is refused, which comes back as 409 and Conflicted.
deletefilereturntype::deletefilereturntype
apifunctions::delete_file_by_path(long long root_id, const std::string& path, const std::string& hash) const
{
    std::unique_ptr<http_response> response(call(
        http_client::DELETE, "/api/path?root=" + std::to_string(sent_folder_id(root_id)) + "&path=" +
                                 conversions::url_encode(path) + "&hash=" + conversions::url_encode(hash) +
                                 "&trash=" + conversions::bool_to_string(trash) + "&versions=all"));
    return deletion_result(response->http_code);
}

// file_query starts with "?", so it has to follow the id directly, and anything added later, such
// as latest, must start with "&".
std::pair<FileInfoCustom*, ApiResponse> apifunctions::get_file_infos(long long file_id, bool latest) const
{
    std::unique_ptr<http_response> response(
        call(http_client::GET,
             "/api/file/" + std::to_string(file_id) + file_query + (latest ? "&latest=true" : "")));
    return file_record(*response);
}

std::pair<FileInfoCustom*, ApiResponse> apifunctions::getFileInfos(const QString& file_id) const
{
    // The text is one path segment, whatever it holds.
    std::unique_ptr<http_response> response(
        call(http_client::GET, "/api/file/" + conversions::url_encode(file_id.toStdString()) + file_query));
    return file_record(*response);
}

// Sends no _query, so the fields returned are the platform's choice, not the list in file_query.
// The 404 row has no message here, so a missing file is told to the caller through the returned
// ApiResponse.
std::pair<FileInfoCustom*, ApiResponse> apifunctions::get_file_by_path(long long root_id,
                                                                       const std::string& path) const
{
    std::unique_ptr<http_response> response(
        call(http_client::GET, "/api/path?root=" + std::to_string(sent_folder_id(root_id)) +
                                   "&path=" + conversions::url_encode(path)));
    if (response->http_code == 200)
        return file_of(*response);
    return {nullptr,
            read_status(
                response->http_code,
                {usual(404),
                 usual(403, "[API] (403) Impossible de recuperer le fichier distant a partir de son path. "
                            "Droits insuffisants."),
                 usual(402, "[API] (402) Impossible de recuperer le fichier distant a partir de son path. "
                            "La plateforme a expire, paiement requis.")},
                OtherError)};
}

// status is filled in before the first check, so after a false result the caller can tell a
// refusal (status other than 200) from a 200 whose body was not usable. guid is left untouched
// when the result is false.
bool apifunctions::getFileGuid(long long file_id, QString& guid, int& status) const
{
    std::unique_ptr<http_response> response(
        call(http_client::GET, "/api/file/" + std::to_string(file_id) + "?_query=file.guid"));
    status = static_cast<int>(response->http_code);
    if (status != 200)
        return false;
    rapidjson::Document document;
    if (!jsonparsing::parse(response->body, document))
        return false;
    const rapidjson::Value* value = api_helpers::member_of(document, "guid");
    if (!value)
        return false;
    // A missing guid member is a failure, but one that is present without being text, such as
    // null, succeeds with an empty guid.
    guid = value->IsString() ? QString::fromStdString(api_helpers::text_of(*value)) : QString();
    return true;
}

// The pair is in the reverse order of the other methods here: response first, pointer second. The
// list is null whenever the response is not Ok.
std::pair<ApiResponse, std::list<FileInfoCustom*>*> apifunctions::get_file_versions(long long file_id) const
{
    std::unique_ptr<http_response> response(
        call(http_client::GET, "/api/file/" + std::to_string(file_id) + "/versions"));
    if (response->http_code == 200) {
        std::list<FileInfoCustom*>* versions = jsonparsing::get_file_versions(response->body);
        return {versions ? ApiResponse::Ok : ApiResponse::OtherError, versions};
    }
    return {read_status(
                response->http_code,
                {usual(403, "[API] (403) Impossible de recuperer la liste des versions du fichier. Droits "
                            "insuffisants."),
                 usual(404, "[API] (404) Impossible de recuperer la liste des versions du fichier. Le "
                            "fichier n'existe pas")},
                OtherError),
            nullptr};
}

// Ids are appended and the list is not cleared first, so whatever the caller already had in it
// stays at the front.
bool apifunctions::getFileVersions(long long file_id, QList<long long>& ids, int& status) const
{
    std::unique_ptr<http_response> response(
        call(http_client::GET, "/api/file/" + std::to_string(file_id) + "/versions?_query=file.id"));
    status = static_cast<int>(response->http_code);
    if (status != 200)
        return false;
    rapidjson::Document document;
    if (!jsonparsing::parse(response->body, document) || !document.IsArray())
        return true;
    for (const rapidjson::Value& entry : document.GetArray()) {
        const rapidjson::Value* value = api_helpers::member_of(entry, "id");
        long long id = 0;
        // One bad entry does not spoil the list: it is logged and skipped. With ids "7", 7.5 and
        // 0, only 7 is added, as 7.5 is not whole and 0 is not positive.
        if (!value || !version_id(*value, id) || id <= 0) {
            logger::error_log("[API] Version de fichier ignoree : id illisible. fiid=" +
                              std::to_string(file_id));
            continue;
        }
        ids.append(id);
    }
    return true;
}

std::pair<long long, ApiResponse> apifunctions::get_file_parent_id(long long file_id) const
{
    std::unique_ptr<http_response> response(
        call(http_client::GET, "/api/file/" + std::to_string(file_id) + "?_query=" + "file.parent_id"));
    if (response->http_code == 200) {
        const long long parent = jsonparsing::get_file_or_folder_parent_id(response->body);
        // 0 stands for "no parent found", so it is turned into OtherError and Ok comes only with a
        // nonzero id.
        return {parent, parent != 0 ? ApiResponse::Ok : ApiResponse::OtherError};
    }
    return {0,
            read_status(response->http_code,
                        {usual(404, "[API] (404) Impossible de recuperer le parentid du fichier distant. Le "
                                    "fichier n'existe pas"),
                         usual(403, "[API] (403) Impossible de recuperer le parentid du fichier distant. "
                                    "Droits insuffisants")},
                        OtherError)};
}
