// Chosen-field reads of one folder or file.
#include "MiscClasses/logger.h"
#include "api/apifunctions.h"
#include "api/http_status_map.h"
#include "api/jsonparsing.h"

#include <memory>

namespace {

// Fields name and size with the prefix "file." give "file.name,file.size"; an empty list gives an
// empty string.
std::string prefixed(const std::list<std::string>& fields, const char* prefix)
{
    std::string out;
    for (const std::string& field : fields) {
        // An empty out marks the first field, which works because both callers pass a prefix that
        // is not empty.
        if (!out.empty())
            out += ',';
        out += prefix + field;
    }
    return out;
}

} // namespace

genericcontainer<std::string>
apifunctions::get_custom_folder_infos(long long folderId, int depth,
                                      const std::list<std::string>& fields) const
{
    genericcontainer<std::string> container;
    // This default stands when a 200 comes with a nonzero result or a body the parser refuses,
    // since that branch sets Ok only when both tests pass.
    container.set("return_value", ApiResponse::OtherError);
    const std::string path = "/api/folder/" + std::to_string(folderId) + "?depth=" + std::to_string(depth) +
                             "&_query=" + prefixed(fields, "folder.");
    std::unique_ptr<http_response> response(listing_get(path));
    if (response->http_code == 200) {
        // The test on result comes first, so the parser is given container only when it is 0.
        if (response->result == 0 && jsonparsing::get_custom_folder_infos(response->body, fields, container))
            container.set("return_value", ApiResponse::Ok);
        return container;
    }
    // The folder id passed last is for the {} of the two log lines; a status without a row gives
    // OtherError.
    container.set(
        "return_value",
        read_status(response->http_code,
                    {usual(404, "[API] (404) Impossible de recuperer certaines informations du dossier "
                                "distant. Le dossier n'existe pas. foid={}"),
                     usual(403, "[API] (403) Impossible de recuperer certaines informations du dossier "
                                "distant. Droits insuffisants. foid={}")},
                    OtherError, std::to_string(folderId)));
    return container;
}

genericcontainer<std::string> apifunctions::get_custom_file_infos(long long fileId, bool latest,
                                                                  const std::list<std::string>& fields) const
{
    genericcontainer<std::string> container;
    container.set("return_value", ApiResponse::OtherError);
    std::string path = "/api/file/" + std::to_string(fileId) + "?_query=" + prefixed(fields, "file.");
    // The query string is already opened by _query, so this joins with an ampersand. When latest
    // is false the parameter is left out, not sent as false.
    if (latest)
        path += "&latest=true";
    std::unique_ptr<http_response> response(
        api_client.request(path, http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
    if (response->http_code == 200) {
        if (response->result == 0 && jsonparsing::get_custom_file_infos(response->body, fields, container))
            container.set("return_value", ApiResponse::Ok);
        return container;
    }
    // No id is passed last, unlike for a folder, because neither line has a {} to fill.
    container.set("return_value",
                  read_status(response->http_code,
                              {usual(404, "[API] (404) Impossible de recuperer certaines informations d'un "
                                          "fichier distant. Le fichier n'existe pas"),
                               usual(403, "[API] (403) Impossible de recuperer certaines informations d'un "
                                          "fichier distant. Droits insuffisants.")},
                              OtherError));
    return container;
}
