// Folder listings: the request, the depth-0 listing, the access probe and the root spaces.
#include "MiscClasses/logger.h"
#include "api/api_helpers.h"
#include "api/apifolder_mapper.h"
#include "api/apifunctions.h"
#include "api/calltimeouts.h"
#include "api/http_status_map.h"
#include "api/jsonparsing.h"

#include <memory>

namespace {

// Builds folder listing requests, sends them and reads their answers. A FolderMode is turned into
// two sets of field bits, folder_listing_path spells these out as a query, and listing_get sends
// it under timeouts of its own. Those timeouts are set on a client that other requests use too, so
// they are put back afterwards, while the value learnt is kept in listing_timeout for the next
// listing. get_folder_infos parses depth 0 itself and leaves any other depth to ApiFolderMapper.
// The access probe and the root list go straight to api_client.
bool lists_account_root(long long id)
{
    return id == 0 || FolderInfoCustom::isVirtualFolder(id);
}

// Ties one bit of a field set to the name that asks for it. The bits must match the Field enums of
// FolderInfoCustom and FileInfoCustom, because the sets are cast to unsigned int and tested
// against these values.
struct FieldName
{
    unsigned int bit;
    const char* name;
};

// Query order of the folder names; "folder.files" and the file names come last.
const FieldName folder_names[] = {{0x1, "folder.id"},
                                  {0x2, "folder.name"},
                                  {0x4, "folder.parent_id"},
                                  {0x8, "folder.can_read"},
                                  {0x10, "folder.can_download"},
                                  {0x20, "folder.can_write"},
                                  {0x40, "folder.can_edit"},
                                  {0x80, "folder.can_delete"},
                                  {0x100, "folder.can_share"},
                                  {0x200, "folder.folders"},
                                  {0x800, "folder.creation"},
                                  {0x1000, "folder.modification"},
                                  {0x2000, "folder.owner_id"},
                                  {0x4000, "folder.flags"},
                                  {0x8000, "folder.path"},
                                  {0x10000, "folder.size"},
                                  {0x20000, "folder.nb_d_folders"}};

const FieldName file_names[] = {{0x1, "file.id"},
                                {0x800, "file.guid"},
                                {0x2, "file.name"},
                                {0x4, "file.parent_id"},
                                {0x8, "file.size"},
                                {0x10, "file.hash"},
                                {0x20, "file.can_download"},
                                {0x40, "file.can_write"},
                                {0x80, "file.can_edit"},
                                {0x100, "file.can_delete"},
                                {0x200, "file.can_share"},
                                {0x400, "file.modification"},
                                {0x1000, "file.creation"}};

void append_name(std::string& query, const char* name)
{
    if (!query.empty())
        query += ',';
    query += name;
}

} // namespace

// Each mode widens the one before. The default 0x7FF covers bits 0x1 to 0x400: ids, names, rights,
// subfolders and files. 0x3FFF adds creation, modification and owner_id, and 0x3FFFF adds flags,
// path, size and nb_d_folders.
QFlags<FolderInfoCustom::Field> apifunctions::folder_fields_of(FolderMode mode)
{
    switch (mode) {
    case WithDates:
        return QFlags<FolderInfoCustom::Field>(0x3FFF);
    case Complete:
        return QFlags<FolderInfoCustom::Field>(0x3FFFF);
    default:
        return QFlags<FolderInfoCustom::Field>(0x7FF);
    }
}

// The two masks differ by bit 0x1000 alone, file.creation. The modification date and the guid are
// thus asked for in every mode.
QFlags<FileInfoCustom::Field> apifunctions::file_fields_of(FolderMode mode)
{
    return QFlags<FileInfoCustom::Field>(mode == WithDates || mode == Complete ? 0x1FFF : 0xFFF);
}

std::string apifunctions::folder_listing_path(long long id, int depth,
                                              QFlags<FolderInfoCustom::Field> folder_fields,
                                              QFlags<FileInfoCustom::Field> file_fields)
{
    // The account root and the virtual folders have no id in the path: they are listed through
    // /api/folders.
    const bool root = lists_account_root(id);
    std::string path = root ? std::string("/api/folders") : "/api/folder/" + std::to_string(id);
    path += "?depth=" + std::to_string(depth);
    const unsigned int folder_bits = static_cast<unsigned int>(folder_fields);
    std::string query;
    for (const FieldName& field : folder_names) {
        // For the root, owner_id and flags are asked for whatever the caller chose, so even two
        // empty sets give "&_query=folder.owner_id,folder.flags".
        const bool forced = root && (field.bit == 0x2000 || field.bit == 0x4000);
        if ((folder_bits & field.bit) != 0 || forced)
            append_name(query, field.name);
    }
    // Bit 0x400 is missing from folder_names because it is handled here, after all folder names.
    // Without it no file name is added, whatever file_fields holds.
    if ((folder_bits & 0x400) != 0) {
        append_name(query, "folder.files");
        for (const FieldName& field : file_names)
            if ((static_cast<unsigned int>(file_fields) & field.bit) != 0)
                append_name(query, field.name);
    }
    // With nothing selected the parameter is left out altogether, so no empty _query is sent.
    if (!query.empty())
        path += "&_query=" + query;
    return path;
}

http_response* apifunctions::listing_get(const std::string& path) const
{
    http_client& client = api_client.get_client();
    unsigned long long current = 0;
    unsigned long long step = 0;
    long long maximum = 0;
    // Read before anything is changed: these three values are what both ways out of the method
    // restore.
    client.get_timeout(&current, &step, &maximum);
    const calltimeouts::values waits = calltimeouts::current();
    client.set_adaptative_timeout(listing_timeout, waits.listing_step, waits.listing_most);
    std::unique_ptr<http_response> response;
    try {
        response.reset(
            api_client.request(path, http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
    } catch (...) {
        // The old timeouts go back before the exception moves on; otherwise later requests on this
        // client would run with the listing values.
        client.set_adaptative_timeout(current, step, maximum);
        throw;
    }
    unsigned long long learnt = 0;
    unsigned long long listing_step = 0;
    long long listing_maximum = 0;
    // Must be read before the restore below, which overwrites it. The request may have raised the
    // client's timeout, and a higher value is kept: starting from 30, ending at 50 makes the next
    // listing start at 50, while ending at 20 leaves it at 30.
    client.get_timeout(&learnt, &listing_step, &listing_maximum);
    if (learnt > listing_timeout)
        listing_timeout = static_cast<unsigned int>(learnt);
    client.set_adaptative_timeout(current, step, maximum);
    return response.release();
}

http_response* apifunctions::requestFolderInfos(long long id, int depth,
                                                QFlags<FolderInfoCustom::Field> folder_fields,
                                                QFlags<FileInfoCustom::Field> file_fields) const
{
    return listing_get(folder_listing_path(id, depth, folder_fields, file_fields));
}

http_response* apifunctions::requestFolderInfos(long long id, int depth, FolderMode mode) const
{
    return requestFolderInfos(id, depth, folder_fields_of(mode), file_fields_of(mode));
}

std::pair<FolderInfoCustom*, ApiResponse> apifunctions::get_folder_infos(long long id, int depth,
                                                                         FolderMode mode) const
{
    // Any depth other than 0, negative ones included, goes to the mapper, so the rest of this
    // method handles a single level.
    if (depth != 0) {
        ApiFolderMapper mapper(*this);
        return mapper.load(id, depth, mode);
    }
    std::unique_ptr<http_response> response(requestFolderInfos(id, 0, mode));
    if (response->http_code == 200) {
        // A 200 is parsed only if result is 0 as well; otherwise the tree is null and the answer
        // is OtherError. The body is moved into the parser, so response->body must not be used
        // after this.
        FolderInfoCustom* tree =
            response->result == 0 ? jsonparsing::get_folder_infos(std::move(response->body), id) : nullptr;
        return {tree, tree ? ApiResponse::Ok : ApiResponse::OtherError};
    }
    const ApiResponse refused = read_status(
        response->http_code,
        {usual(404, "[API] (404) Le repertoire distant n'existe pas."),
         usual(403,
               "[API] (403) Le repertoire distant exite. Droits insuffisants pour recuperer les informations "
               "du dossier"),
         usual(402,
               "[API] (402) Impossible de recuperer les informations du dossier. La plateforme a expire, "
               "paiement requis."),
         usual(401, "[API] (401) Le token, le nom d'utilisateur ou le mot de passe est invalide.",
               status_line::info),
         usual(507, "[API] (507) Espace insuffisant sur la plateforme.", status_line::info)},
        OtherError);
    // The timeout is logged only when the status gave no better reason; a 404, for instance,
    // already has its own message.
    if (refused == OtherError && response->result == 1)
        logger::error_log("[API] Un timeout est apparu durant le listing non recursif du dossier distant");
    return {nullptr, refused};
}

// Sends HEAD because the status is all that is needed. The rows have no messages, so a refused
// folder is reported through the return value, and the client's ordinary timeouts apply.
ApiResponse apifunctions::canAccessFolder(long long id) const
{
    const std::string path = lists_account_root(id)
                                 ? std::string("/api/folders?depth=0&_query=folder.id")
                                 : "/api/folder/" + std::to_string(id) + "?depth=0&_query=folder.id";
    std::unique_ptr<http_response> response(
        api_client.request(path, http_client::HEAD, nullptr, "", nullptr, basic_http_client::JSON));
    return read_status(response->http_code,
                       {usual(200), usual(401), usual(402), usual(403), usual(404), usual(507)}, OtherError);
}

bool apifunctions::getRoots(QList<QSharedPointer<FolderInfoCustom>>& list) const
{
    std::unique_ptr<http_response> response(api_client.request("/api/roots?mode", http_client::GET, nullptr,
                                                               "", nullptr, basic_http_client::JSON));
    // A nonzero result is a failure even with status 200. The list is not touched in that case.
    if (response->http_code != 200 || response->result != 0)
        return false;
    return jsonparsing::getRoots(response->body, list);
}
