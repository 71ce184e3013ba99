// Whole-file uploads: the entry made first (with its content when the
// platform knows the MD5), then the content in one request.
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/logger.h"
#include "api/apifunctions.h"
#include "api/http_status_map.h"
#include "api/jsonparsing.h"
#include "api/jsonwriter.h"

#include <memory>

// Sends the hash along with the name, so the returned record may already have its content;
// upload_file compares hashes to find out. The caller owns the record.
std::pair<FileInfoCustom*, ApiResponse> apifunctions::create_empty_file(const std::string& name,
                                                                        long long parent_id,
                                                                        const std::string& md5,
                                                                        bool* made) const
{
    jsonwriter writer;
    writer.add_string("name", name);
    writer.add_string("hash", md5);
    // Virtual folders are sent as parent 0. Doing it here too covers callers that do not come
    // through upload_file.
    writer.add_string("parent_id",
                      std::to_string(FolderInfoCustom::isVirtualFolder(parent_id) ? 0 : parent_id));
    std::unique_ptr<http_response> response(call(http_client::POST, "/api/file", writer.get_json()));
    // Both 200 and 201 give a record, but only 201 sets made to true. The flag is also written
    // when the request failed.
    if (made != nullptr)
        *made = response->http_code == 201;
    if (response->http_code == 200 || response->http_code == 201) {
        FileInfoCustom* file = jsonparsing::get_file_infos(response->body);
        // A success status with an unreadable body becomes OtherError, so Ok is never paired with
        // a null record.
        return {file, file ? ApiResponse::Ok : ApiResponse::OtherError};
    }
    return {
        nullptr,
        read_status(response->http_code,
                    {usual(403, "[API] (403) Impossible de creer un fichier vide. Droits insuffisants."),
                     usual(423, "[API] (423) Impossible de creer un fichier vide. Le fichier est verrouille "
                                "par quelqu'un d'autre."),
                     usual(507, "[API] (507) Impossible de creer un fichier vide. Probleme de quota/espace"),
                     usual(422, "[API] (422) Impossible de creer un fichier vide. Le nom du fichier contient "
                                "des caracteres non-autorises")},
                    OtherError)};
}

// Replaces the content of an existing entry and returns the platform's new record, owned by the
// caller, or null on failure.
FileInfoCustom* apifunctions::modify_file(const std::string& path, long long file_id) const
{
    std::unique_ptr<http_response> response(api_client.upload_file(
        "/api/file/" + std::to_string(file_id) + "/upload", http_client::PUT, nullptr, path));
    // Measured after the transfer, so a file that grew meanwhile is noticed: 1000 bytes recorded
    // against 1200 now on disk gives null.
    const std::uint64_t local_size = genericfilesystem::get_file_size(path);
    if (response->http_code != 200) {
        logger::error_log("Erreur en modifiant le fichier");
        return nullptr;
    }
    std::unique_ptr<FileInfoCustom> file(jsonparsing::get_file_infos(response->body));
    // A record of another size means the platform did not get the whole file.
    if (file && file->size != local_size)
        return nullptr;
    return file.release();
}
