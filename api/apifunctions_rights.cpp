// Rights on a folder, platform locks of files, locked files below a folder, quotas.
#include "MiscClasses/logger.h"
#include "api/api_helpers.h"
#include "api/apifunctions.h"
#include "api/http_status_map.h"
#include "api/jsonparsing.h"

#include <QMap>
#include <memory>

namespace {

// The names of the single rights; a combination of bits has none.
const QMap<BaseFileInfo::Permission, QString>& permission_names()
{
    static const QMap<BaseFileInfo::Permission, QString> names{
        {BaseFileInfo::None, QStringLiteral("None")},   {BaseFileInfo::Read, QStringLiteral("Read")},
        {BaseFileInfo::Write, QStringLiteral("Write")}, {BaseFileInfo::Download, QStringLiteral("Download")},
        {BaseFileInfo::Edit, QStringLiteral("Edit")},   {BaseFileInfo::Delete, QStringLiteral("Delete")},
        {BaseFileInfo::Share, QStringLiteral("Share")}};
    return names;
}

using api_helpers::sent_folder_id;

} // namespace

bool apifunctions::getFolderRightById(long long folder_id, BaseFileInfo::Permission permission) const
{
    // A permission without a name is refused before any request is sent: Read and Write combined
    // match no key, so the answer is false. Callers have to ask for one right at a time.
    const auto name = permission_names().constFind(permission);
    if (name == permission_names().constEnd())
        return false;
    std::unique_ptr<http_response> response(
        call(http_client::GET, "/api/rights/" + std::to_string(folder_id)));
    if (response->http_code != 200)
        return false;
    rapidjson::Document document;
    // Only the first element of the array is read, so an empty array has to be ruled out before
    // document[0].
    if (!jsonparsing::parse(response->body, document) || !document.IsArray() || document.Empty())
        return false;
    // The name in the table is also the JSON key, so renaming an entry changes what is looked up.
    // Asked for Write, [{"Write": true}] gives true; a missing member or the text "true" gives
    // false.
    const rapidjson::Value* value = api_helpers::member_of(document[0], name->toStdString().c_str());
    return value && value->IsBool() && value->GetBool();
}

lockreturntype::lockreturntype apifunctions::lock_file(long long file_id) const
{
    std::unique_ptr<http_response> response(call(http_client::PUT, "/api/lock/" + std::to_string(file_id)));
    namespace lock = lockreturntype;
    // Statuses outside this table, 404 or 500 for example, end as Failed without a message of
    // their own here.
    return read_status<lock::lockreturntype>(
        response->http_code,
        {{200, lock::Locked},
         {403, lock::Forbidden, "[API] (403) Le fichier n'a pas pu etre verrouille. Droits insuffisants."},
         {402, lock::PaymentRequired,
          "[API] (402) Le fichier n'a pas pu etre verrouille. La plateforme a expire, paiement requis."},
         {423, lock::AlreadyLocked,
          "[API] (423) Le fichier n'a pas pu etre verouille car il est deja verrouille par quelqu'un "
          "d'autre"}},
        lock::Failed);
}

bool apifunctions::unlock_file(long long file_id) const
{
    std::unique_ptr<http_response> response(
        call(http_client::DELETE, "/api/lock/" + std::to_string(file_id) + "?all"));
    // Success is 204 alone; a 200 would count as a failure.
    return response->http_code == 204;
}

std::vector<FileInfoCustom*> apifunctions::get_locked_files(long long folder_id) const
{
    std::vector<FileInfoCustom*> locks;
    std::unique_ptr<http_response> response(
        call(http_client::GET, "/api/locks/" + std::to_string(sent_folder_id(folder_id))));
    // A failed request leaves the vector empty, so a caller cannot tell it from a folder without
    // locked files; the status shows up only through read_status.
    if (response->http_code == 200)
        jsonparsing::generate_locks_from_json(response->body, locks);
    else
        read_status(
            response->http_code,
            {usual(404, "[API] (404||403) get_lock_files."), usual(403, "[API] (404||403) get_lock_files.")},
            OtherError);
    // The entries are raw pointers and nothing here keeps them: the caller has to delete them.
    return locks;
}

std::pair<ApiResponse, quotainfos*> apifunctions::get_quota_infos(long long folder_id) const
{
    const long long sent = sent_folder_id(folder_id);
    // Folder 42 asks for /api/quotas?folder=42; a sent id of 0 leaves the parameter out.
    std::unique_ptr<http_response> response(call(
        http_client::GET, "/api/quotas" + (sent != 0 ? "?folder=" + std::to_string(sent) : std::string())));
    if (response->http_code != 200)
        return {ApiResponse::OtherError, nullptr};
    quotainfos* quotas = jsonparsing::get_quota_infos(response->body);
    // A 200 whose body gives no quotas is reported as OtherError, so Ok goes with a non-null
    // pointer, which the caller then owns.
    return {quotas ? ApiResponse::Ok : ApiResponse::OtherError, quotas};
}
