// Single-folder operations: create (one or a chain), rename, move, delete,
// parent id, path, ancestry and element paths.
#include "MiscClasses/conversions.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "api/api_helpers.h"
#include "api/apifunctions.h"
#include "api/apimanager.h"
#include "api/jsonparsing.h"
#include "api/jsonwriter.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using api_helpers::log_info;
using api_helpers::sent_folder_id;

// The account root, the roots the signed-in account lists and the virtual
// folders are never changed by the client.
bool is_untouchable(long long id)
{
    if (id <= 0)
        return true;
    const std::vector<long long> roots = apimanager::get_instance()->get_account().roots;
    return std::find(roots.begin(), roots.end(), id) != roots.end();
}

void release_children(FolderInfoCustom& folder)
{
    for (FolderInfoCustom* sub : folder.folders)
        delete sub;
    folder.folders.clear();
    for (FileInfoCustom* file : folder.files)
        delete file;
    folder.files.clear();
}

} // namespace

http_response* apifunctions::call(http_client::method_type method, const std::string& path,
                                  const std::string& body) const
{
    return api_client.request(path, method, nullptr, body, nullptr, basic_http_client::JSON);
}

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
        std::unique_ptr<FolderInfoCustom> folder(jsonparsing::get_folder_infos(response->body, 0));
        if (!folder) {
            logger::error_log("[API] creation de dossier distant, erreur : erreur de parsage lors de la "
                              "creation du dossier '" +
                              name + "'");
            return {nullptr, ApiResponse::OtherError};
        }
        if (status == 200 && folder->name != name &&
            conversions::to_lower(folder->name) == conversions::to_lower(name)) {
            logger::error_log("[API] creation de dossier distant, erreur : dossier '" + name +
                              "' deja existant sous la forme '" + folder->name + "'");
            return {nullptr, ApiResponse::AlreadyExists};
        }
        if (not_new)
            *not_new = status != 201;
        if (release_children_flag)
            release_children(*folder);
        return {folder.release(), ApiResponse::Ok};
    }
    switch (status) {
    case 403:
        logger::error_log("[API] (403) Impossible de creer le dossier. L'utilisateur n'a pas les droits "
                          "d'ecriture.");
        return {nullptr, ApiResponse::Forbidden};
    case 507:
        logger::error_log("[API] (507) Impossible de creer le dossier. Espace insuffisant sur la plateforme");
        return {nullptr, ApiResponse::InsufficientStorage};
    case 422:
        logger::error_log("[API] (422) Impossible de creer le dossier. Caractere invalide");
        return {nullptr, ApiResponse::InvalidName};
    case 500:
        logger::error_log("[API] (500) Impossible de creer le dossier. Erreur inconnue");
        return {nullptr, ApiResponse::OtherError};
    case 402:
        logger::error_log(
            "[API] (402) Impossible de creer le dossier. La plateforme a expire. Paiement requis.");
        return {nullptr, ApiResponse::PaymentRequired};
    case 401:
        logger::error_log("[API] (401) Impossible de creer le dossier. Token invalide.");
        return {nullptr, ApiResponse::InvalidToken};
    default:
        logger::error_log("[API] (HTTP " + std::to_string(status) + ") Impossible de creer le dossier.");
        return {nullptr, ApiResponse::OtherError};
    }
}

std::pair<FolderInfoCustom*, ApiResponse>
apifunctions::create_folders(const std::list<std::string>& names, long long parent_id, bool accept_existing,
                             std::list<long long>* existing_ids, bool release_children_flag) const
{
    long long current = sent_folder_id(parent_id);
    std::unique_ptr<FolderInfoCustom> top;
    FolderInfoCustom* deepest = nullptr;
    for (const std::string& name : names) {
        bool not_new = false;
        const auto created = create_folder(name, current, accept_existing, &not_new, release_children_flag);
        if (!created.first) {
            logger::error_log(internationalizationmanager::get_instance()->get_translation_for(
                "TV2_CREATEFOLDER_ERROR", name, std::to_string(current)));
            return {nullptr, created.second};
        }
        FolderInfoCustom* folder = created.first;
        if (not_new && existing_ids)
            existing_ids->push_back(folder->id);
        if (!top) {
            top.reset(folder);
        } else {
            folder->parent = deepest;
            deepest->folders.push_back(folder);
        }
        deepest = folder;
        current = folder->id;
    }
    top.release();
    return {deepest, ApiResponse::Ok};
}

std::pair<FolderInfoCustom*, ApiResponse> apifunctions::rename_folder(long long folder_id,
                                                                      const std::string& name) const
{
    if (is_untouchable(folder_id))
        return {nullptr, ApiResponse::Forbidden};
    jsonwriter writer;
    writer.add_string("name", name);
    std::unique_ptr<http_response> response(
        call(http_client::PUT, "/api/folder/" + std::to_string(folder_id), writer.get_json()));
    switch (response->http_code) {
    case 200: {
        FolderInfoCustom* folder = jsonparsing::get_folder_infos(response->body, folder_id);
        return {folder, folder ? ApiResponse::Ok : ApiResponse::OtherError};
    }
    case 404:
        logger::error_log("[API] (404) Impossible de renommer le dossier distant. Le dossier n'existe pas.");
        return {nullptr, ApiResponse::NotFound};
    case 403:
        logger::error_log("[API] (403) Impossible de renommer le dossier distant. Droits insuffisants.");
        return {nullptr, ApiResponse::Forbidden};
    case 401:
        logger::error_log("[API] (401) Impossible de renommer le dossier distant. Token invalide.");
        return {nullptr, ApiResponse::InvalidToken};
    case 402:
        logger::error_log("[API] (402) Impossible de renommer le dossier distant. Paiement requis");
        return {nullptr, ApiResponse::PaymentRequired};
    case 0:
        return {nullptr, ApiResponse::NoAnswer};
    default:
        return {nullptr, ApiResponse::OtherError};
    }
}

std::pair<FolderInfoCustom*, ApiResponse> apifunctions::moveFolder(long long folder_id,
                                                                   long long parent_id) const
{
    // A negative parent would go out as a wrapped unsigned number.
    if (is_untouchable(folder_id) || parent_id < 0)
        return {nullptr, ApiResponse::Forbidden};
    jsonwriter writer;
    writer.add_uint("parent_id", static_cast<unsigned long long>(parent_id));
    std::unique_ptr<http_response> response(
        call(http_client::PUT, "/api/folder/" + std::to_string(folder_id), writer.get_json()));
    switch (response->http_code) {
    case 200: {
        FolderInfoCustom* folder = jsonparsing::get_folder_infos(response->body, folder_id);
        return {folder, folder ? ApiResponse::Ok : ApiResponse::OtherError};
    }
    case 404:
        logger::error_log("[API] (404) Impossible de deplacer le dossier distant. Le dossier n'existe pas.");
        return {nullptr, ApiResponse::NotFound};
    case 403:
        logger::error_log("[API] (403) Impossible de deplacer le dossier distant." + response->error);
        return {nullptr, ApiResponse::Forbidden};
    default:
        return {nullptr, ApiResponse::OtherError};
    }
}

ApiResponse apifunctions::delete_folder(long long folder_id) const
{
    if (is_untouchable(folder_id))
        return ApiResponse::Forbidden;
    std::unique_ptr<http_response> response(
        call(http_client::DELETE,
             "/api/folder/" + std::to_string(folder_id) + "?trash=" + conversions::bool_to_string(trash)));
    switch (response->http_code) {
    case 200:
    case 204:
    case 404:
        return ApiResponse::Ok;
    case 402:
        logger::error_log("[API] (402) Impossible de supprimer le dossier. La plateforme a expire, paiement "
                          "requis.");
        return ApiResponse::PaymentRequired;
    case 403:
        logger::error_log("[API] (403) Impossible de supprimer le dossier. Droits insuffisants.");
        return ApiResponse::Forbidden;
    case 401:
        logger::error_log("[API] (401) Impossible de supprimer le dossier. Token Invalide.");
        return ApiResponse::InvalidToken;
    default:
        return ApiResponse::OtherError;
    }
}

std::pair<long long, ApiResponse> apifunctions::get_folder_parent_id(long long folder_id) const
{
    std::unique_ptr<http_response> response(
        call(http_client::GET, "/api/folder/" + std::to_string(sent_folder_id(folder_id)) + "?depth=0"));
    switch (response->http_code) {
    case 200: {
        const long long parent = jsonparsing::get_file_or_folder_parent_id(response->body);
        return {parent, parent != 0 ? ApiResponse::Ok : ApiResponse::OtherError};
    }
    case 404:
        logger::error_log("[API] (404) Impossible de recuperer le parentid du dossier distant. Le dossier "
                          "n'existe pas");
        return {0, ApiResponse::NotFound};
    case 403:
        logger::error_log("[API] (403) Impossible de recuperer le parentid du dossier distant. Droits "
                          "insuffisants");
        return {0, ApiResponse::Forbidden};
    default:
        return {0, ApiResponse::OtherError};
    }
}

std::pair<std::string, ApiResponse> apifunctions::get_element_path(long long root_id, long long object_id,
                                                                   bool is_file) const
{
    std::unique_ptr<http_response> response(
        call(http_client::GET, "/api/objectpath?root=" + std::to_string(sent_folder_id(root_id)) +
                                   "&object_type=" + (is_file ? "Fichier" : "Dossier") +
                                   "&object_id=" + std::to_string(object_id)));
    switch (response->http_code) {
    case 200: {
        std::string path = jsonparsing::get_object_path(response->body);
        if (path.empty())
            return {"", ApiResponse::NotFound};
        return {path, ApiResponse::Ok};
    }
    case 401:
        return {"", ApiResponse::InvalidToken};
    case 404:
        return {"", ApiResponse::NotFound};
    case 403:
        return {"", ApiResponse::Forbidden};
    default:
        return {"", ApiResponse::OtherError};
    }
}

std::string apifunctions::getFolderPath(long long folder_id) const
{
    const std::string id = std::to_string(sent_folder_id(folder_id));
    std::unique_ptr<http_response> response(
        listing_get("/api/folder/" + id + "?depth=" + "0" + "&_query=folder.path"));
    switch (response->http_code) {
    case 200:
        return jsonparsing::getFolderPath(response->body);
    case 404:
        log_info("[API] (404) Impossible de recuperer certaines informations du dossier distant. Le dossier "
                 "n'existe pas. foid=" +
                 id);
        return "404";
    case 403:
        log_info("[API] (403) Impossible de recuperer certaines informations du dossier distant. Droits "
                 "insuffisants. foid=" +
                 id);
        return "403";
    case 401:
        log_info("[API] (401) Impossible de recuperer certaines informations du dossier distant. Token "
                 "invalide. foid=" +
                 id);
        return "401";
    case 0:
        apimanager::get_instance()->disconnect(false);
        return "no_connection";
    default:
        return "no_connection";
    }
}

ApiResponse apifunctions::is_child_of(long long root_id, long long folder_id) const
{
    const std::string root = std::to_string(sent_folder_id(root_id));
    const std::string folder = std::to_string(sent_folder_id(folder_id));
    std::unique_ptr<http_response> response(
        call(http_client::GET, "/api/ischildof?root=" + root + "&folder=" + folder));
    switch (response->http_code) {
    case 200:
        return ApiResponse::Ok;
    case 404:
        log_info("[API] (404) is_child_of - Un des 2 dossiers n'existe pas. Il ne fait peut etre pas partie "
                 "de l'espace de synchronisation de l'utilisateur : parentid=" +
                 root + ", folderid=" + folder);
        return ApiResponse::NotFound;
    case 403:
        logger::error_log(
            "[API] (403) is_child_of - Droits insuffisants sur l'un des 2 dossiers. : parentid=" + root +
            ", folderid=" + folder);
        return ApiResponse::Forbidden;
    default:
        return ApiResponse::OtherError;
    }
}
