// Single-folder operations: create (one or a chain), rename, move, delete,
// parent id, path, ancestry and element paths.
#include "MiscClasses/conversions.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "api/api_helpers.h"
#include "api/apifunctions.h"
#include "api/apimanager.h"
#include "api/http_status_map.h"
#include "api/jsonparsing.h"
#include "api/jsonwriter.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using api_helpers::sent_folder_id;

// The account root, the roots the signed-in account lists and the virtual
// folders are never changed by the client.
bool is_untouchable(long long id)
{
    // Ids of 0 and below are settled here without asking for the account; positive ids go on to
    // the comparison with its roots.
    if (id <= 0)
        return true;
    // Taking a copy means begin and end belong to the same vector, and that it outlives the call
    // chain even if get_account returns a temporary.
    const std::vector<long long> roots = apimanager::get_instance()->get_account().roots;
    return std::find(roots.begin(), roots.end(), id) != roots.end();
}

// Frees the direct children and empties both lists. The clearing matters as much as the deletes:
// without it the folder would keep pointers to freed objects.
void release_children(FolderInfoCustom& folder)
{
    for (FolderInfoCustom* sub : folder.folders)
        delete sub;
    folder.folders.clear();
    for (FileInfoCustom* file : folder.files)
        delete file;
    folder.files.clear();
}

// Used by rename_folder and moveFolder to read the updated folder from the answer to their PUT. A
// body that gives no folder becomes OtherError.
std::pair<FolderInfoCustom*, ApiResponse> folder_record(const http_response& response, long long folder_id)
{
    FolderInfoCustom* folder = jsonparsing::get_folder_infos(response.body, folder_id);
    return {folder, folder ? ApiResponse::Ok : ApiResponse::OtherError};
}

} // namespace

// Sends a JSON request for the file methods as well as the folder ones. The caller owns the
// returned response and has to delete it, which is why callers wrap it in a unique_ptr at once.
http_response* apifunctions::call(http_client::method_type method, const std::string& path,
                                  const std::string& body) const
{
    return api_client.request(path, method, nullptr, body, nullptr, basic_http_client::JSON);
}

// Creates one folder, or takes an existing one when accept_existing is set: 201 means new, 200
// means it was already there. Without accept_existing a 200 goes to the status table at the end,
// where it has no row and falls back to OtherError. The returned folder belongs to the caller.
std::pair<FolderInfoCustom*, ApiResponse> apifunctions::create_folder(const std::string& name,
                                                                      long long parent_id,
                                                                      bool accept_existing, bool* not_new,
                                                                      bool release_children_flag) const
{
    jsonwriter writer;
    writer.add_string("name", name);
    writer.add_string("parent_id", std::to_string(sent_folder_id(parent_id)));
    std::unique_ptr<http_response> response(call(http_client::POST, "/api/folder", writer.get_json()));
    const unsigned int status = response->http_code;
    if (status == 201 || (status == 200 && accept_existing)) {
        // The id is not known before the answer, so 0 is passed to the parser. The unique_ptr
        // frees the folder on the AlreadyExists return below.
        std::unique_ptr<FolderInfoCustom> folder(jsonparsing::get_folder_infos(response->body, 0));
        if (!folder) {
            logger::error_log("[API] creation de dossier distant, erreur : erreur de parsage lors de la "
                              "creation du dossier '" +
                              name + "'");
            return {nullptr, ApiResponse::OtherError};
        }
        // An existing folder whose name differs only in case is refused: asking for "Docs" when
        // "docs" exists gives AlreadyExists. Any other difference between the two names is
        // accepted, and the folder is returned under the name the platform gave.
        if (status == 200 && folder->name != name &&
            conversions::to_lower(folder->name) == conversions::to_lower(name)) {
            logger::error_log("[API] creation de dossier distant, erreur : dossier '" + name +
                              "' deja existant sous la forme '" + folder->name + "'");
            return {nullptr, ApiResponse::AlreadyExists};
        }
        // Written on success only, so a caller that reads it after a failure sees its own starting
        // value.
        if (not_new)
            *not_new = status != 201;
        if (release_children_flag)
            release_children(*folder);
        return {folder.release(), ApiResponse::Ok};
    }
    // A status without a row is logged through the last message with its number put in for {}, so
    // a 503 reads "(HTTP 503)".
    return {nullptr,
            read_status(status,
                        {usual(403, "[API] (403) Impossible de creer le dossier. L'utilisateur n'a pas les "
                                    "droits d'ecriture."),
                         usual(507, "[API] (507) Impossible de creer le dossier. Espace insuffisant sur la "
                                    "plateforme"),
                         usual(422, "[API] (422) Impossible de creer le dossier. Caractere invalide"),
                         {500, OtherError, "[API] (500) Impossible de creer le dossier. Erreur inconnue"},
                         usual(402, "[API] (402) Impossible de creer le dossier. La plateforme a expire. "
                                    "Paiement requis."),
                         usual(401, "[API] (401) Impossible de creer le dossier. Token invalide.")},
                        OtherError, std::to_string(status),
                        "[API] (HTTP {}) Impossible de creer le dossier.")};
}

// Creates the names one inside the other and returns the deepest folder. With names "a" and "b"
// under parent 10, "a" is created in 10 and gets, say, id 11, then "b" is created in 11 and
// returned, with "a" as its parent. An empty list gives a null folder together with Ok, so the
// pointer needs its own check.
std::pair<FolderInfoCustom*, ApiResponse>
apifunctions::create_folders(const std::list<std::string>& names, long long parent_id, bool accept_existing,
                             std::list<long long>* existing_ids, bool release_children_flag) const
{
    long long current = sent_folder_id(parent_id);
    // Holds the first folder while the chain is being built, so an early return deletes it.
    // Folders already created on the platform stay there, as no request is sent to remove them.
    std::unique_ptr<FolderInfoCustom> top;
    FolderInfoCustom* deepest = nullptr;
    for (const std::string& name : names) {
        // Reset for each name, so that one existing folder does not mark the next as existing.
        bool not_new = false;
        const auto created = create_folder(name, current, accept_existing, &not_new, release_children_flag);
        if (!created.first) {
            logger::error_log(internationalizationmanager::get_instance()->get_translation_for(
                "TV2_CREATEFOLDER_ERROR", name, std::to_string(current)));
            return {nullptr, created.second};
        }
        FolderInfoCustom* folder = created.first;
        // Ids are added as the loop goes, so after a failure further down the list still names the
        // existing folders met until then.
        if (not_new && existing_ids)
            existing_ids->push_back(folder->id);
        if (!top) {
            top.reset(folder);
        } else {
            // Both directions are linked: the caller gets the deepest folder and climbs through
            // parent, while the folder above lists it as a child.
            folder->parent = deepest;
            deepest->folders.push_back(folder);
        }
        deepest = folder;
        current = folder->id;
    }
    // Ownership of the whole chain passes to the caller, who reaches the first folder by following
    // parent upwards from the returned one. With a single name the two are the same object.
    top.release();
    return {deepest, ApiResponse::Ok};
}

std::pair<FolderInfoCustom*, ApiResponse> apifunctions::rename_folder(long long folder_id,
                                                                      const std::string& name) const
{
    // Checked before anything is sent, so Forbidden here means that the platform was not asked.
    if (is_untouchable(folder_id))
        return {nullptr, ApiResponse::Forbidden};
    jsonwriter writer;
    writer.add_string("name", name);
    std::unique_ptr<http_response> response(
        call(http_client::PUT, "/api/folder/" + std::to_string(folder_id), writer.get_json()));
    if (response->http_code == 200)
        return folder_record(*response, folder_id);
    return {
        nullptr,
        read_status(
            response->http_code,
            {usual(404, "[API] (404) Impossible de renommer le dossier distant. Le dossier n'existe "
                        "pas."),
             usual(403, "[API] (403) Impossible de renommer le dossier distant. Droits insuffisants."),
             usual(401, "[API] (401) Impossible de renommer le dossier distant. Token invalide."),
             usual(402, "[API] (402) Impossible de renommer le dossier distant. Paiement requis"), usual(0)},
            OtherError)};
}

std::pair<FolderInfoCustom*, ApiResponse> apifunctions::moveFolder(long long folder_id,
                                                                   long long parent_id) const
{
    // A negative parent would go out as a wrapped unsigned number.
    if (is_untouchable(folder_id) || parent_id < 0)
        return {nullptr, ApiResponse::Forbidden};
    jsonwriter writer;
    // The check above leaves parent_id at 0 or more, so the cast keeps its value.
    writer.add_uint("parent_id", static_cast<unsigned long long>(parent_id));
    std::unique_ptr<http_response> response(
        call(http_client::PUT, "/api/folder/" + std::to_string(folder_id), writer.get_json()));
    if (response->http_code == 200)
        return folder_record(*response, folder_id);
    // The error text of the response is put in for the {} of the 403 message.
    return {
        nullptr,
        read_status(response->http_code,
                    {usual(404, "[API] (404) Impossible de deplacer le dossier distant. Le dossier n'existe "
                                "pas."),
                     usual(403, "[API] (403) Impossible de deplacer le dossier distant.{}")},
                    OtherError, response->error)};
}

// Follows the member trash, with no override per call as in delete_file. Deleting the same folder
// twice gives Ok both times, since a 404 counts as done.
ApiResponse apifunctions::delete_folder(long long folder_id) const
{
    if (is_untouchable(folder_id))
        return ApiResponse::Forbidden;
    std::unique_ptr<http_response> response(
        call(http_client::DELETE,
             "/api/folder/" + std::to_string(folder_id) + "?trash=" + conversions::bool_to_string(trash)));
    // A folder already gone is deleted.
    return read_status(response->http_code,
                       {usual(200),
                        usual(204),
                        {404, Ok},
                        usual(402, "[API] (402) Impossible de supprimer le dossier. La plateforme a expire, "
                                   "paiement requis."),
                        usual(403, "[API] (403) Impossible de supprimer le dossier. Droits insuffisants."),
                        usual(401, "[API] (401) Impossible de supprimer le dossier. Token Invalide.")},
                       OtherError);
}

std::pair<long long, ApiResponse> apifunctions::get_folder_parent_id(long long folder_id) const
{
    std::unique_ptr<http_response> response(
        call(http_client::GET, "/api/folder/" + std::to_string(sent_folder_id(folder_id)) + "?depth=0"));
    if (response->http_code == 200) {
        const long long parent = jsonparsing::get_file_or_folder_parent_id(response->body);
        // A parent of 0 is how a missing one shows up, so it is reported as OtherError and not as
        // a folder at the root.
        return {parent, parent != 0 ? ApiResponse::Ok : ApiResponse::OtherError};
    }
    return {0,
            read_status(response->http_code,
                        {usual(404, "[API] (404) Impossible de recuperer le parentid du dossier distant. Le "
                                    "dossier n'existe pas"),
                         usual(403, "[API] (403) Impossible de recuperer le parentid du dossier distant. "
                                    "Droits insuffisants")},
                        OtherError)};
}

// Asks the platform for the path of a file or folder as seen from root_id. "Fichier" and "Dossier"
// are values of the request and not display text, so they must not be translated. Only the root
// goes through sent_folder_id; object_id is sent as given.
std::pair<std::string, ApiResponse> apifunctions::get_element_path(long long root_id, long long object_id,
                                                                   bool is_file) const
{
    std::unique_ptr<http_response> response(
        call(http_client::GET, "/api/objectpath?root=" + std::to_string(sent_folder_id(root_id)) +
                                   "&object_type=" + (is_file ? "Fichier" : "Dossier") +
                                   "&object_id=" + std::to_string(object_id)));
    if (response->http_code == 200) {
        std::string path = jsonparsing::get_object_path(response->body);
        // A 200 without a usable path becomes NotFound, so Ok comes with a non-empty path.
        if (path.empty())
            return {"", ApiResponse::NotFound};
        return {path, ApiResponse::Ok};
    }
    return {"", read_status(response->http_code, {usual(401), usual(404), usual(403)}, OtherError)};
}

// Returns either the path or a marker in its place: "404", "403", "401" or "no_connection". There
// is no separate error value, so callers have to compare the text with these markers before using
// it as a path. The request goes through listing_get and so runs under the listing timeouts.
std::string apifunctions::getFolderPath(long long folder_id) const
{
    const std::string id = std::to_string(sent_folder_id(folder_id));
    std::unique_ptr<http_response> response(
        listing_get("/api/folder/" + id + "?depth=" + "0" + "&_query=folder.path"));
    if (response->http_code == 200)
        return jsonparsing::getFolderPath(response->body);
    // The status itself stands for the path the platform would not give.
    const std::string refused = read_status<std::string>(
        response->http_code,
        {{404, "404",
          "[API] (404) Impossible de recuperer certaines informations du dossier distant. Le dossier "
          "n'existe "
          "pas. foid={}",
          status_line::info},
         {403, "403",
          "[API] (403) Impossible de recuperer certaines informations du dossier distant. Droits "
          "insuffisants. "
          "foid={}",
          status_line::info},
         {401, "401",
          "[API] (401) Impossible de recuperer certaines informations du dossier distant. Token invalide. "
          "foid={}",
          status_line::info}},
        "no_connection", id);
    // "no_connection" is the fallback for other statuses too, so the text alone cannot decide
    // this. A 500 gives the same marker but does not call disconnect; only status 0 does.
    if (response->http_code == 0)
        apimanager::get_instance()->disconnect(false);
    return refused;
}

// The answer lies in the status alone and the body is not read: Ok for 200, otherwise the reason.
// Both ids are converted once, up front, so the request and the log message show the same numbers.
ApiResponse apifunctions::is_child_of(long long root_id, long long folder_id) const
{
    const std::string root = std::to_string(sent_folder_id(root_id));
    const std::string folder = std::to_string(sent_folder_id(folder_id));
    std::unique_ptr<http_response> response(
        call(http_client::GET, "/api/ischildof?root=" + root + "&folder=" + folder));
    return read_status(
        response->http_code,
        {usual(200),
         usual(404,
               "[API] (404) is_child_of - Un des 2 dossiers n'existe pas. Il ne fait peut etre "
               "pas partie de l'espace de synchronisation de l'utilisateur : {}",
               status_line::info),
         usual(403, "[API] (403) is_child_of - Droits insuffisants sur l'un des 2 dossiers. : {}")},
        OtherError, "parentid=" + root + ", folderid=" + folder);
}
