/*
 * Loads a folder tree from the platform, in several listings when one request cannot deliver the
 * wanted depth. load() puts the requested folder in a queue and drains it: requestFolder lists one
 * entry, going less deep after an unusable answer, then registerFolder puts the tree in place and
 * mapFolders queues the folders at its edge whose contents are still unknown. Those entries take
 * the same path until the queue is empty. The steps share result, queue, requested_id and
 * unlisted_below, which load() resets, so a mapper handles one load at a time.
 */
#include "api/apifolder_mapper.h"

#include "MiscClasses/logger.h"
#include "api/api_helpers.h"
#include "api/http_status_map.h"
#include "api/jsonparsing.h"
#include "api/runtimecontext.h"

#include <QString>
#include <algorithm>
#include <memory>
#include <optional>

namespace {

using api_helpers::log_warn;

// Depths below -1 mean "everything", like -1.
int normalised(int depth)
{
    return depth < -1 ? -1 : depth;
}

} // namespace

ApiFolderMapper::ApiFolderMapper(const apifunctions& api) : api(api)
{
    if (const std::shared_ptr<const serverconfig> config = runtimecontext::server_config())
        forced_depth = normalised(config->forced_depth);
}

ApiFolderMapper::~ApiFolderMapper() = default;

std::pair<FolderInfoCustom*, ApiResponse> ApiFolderMapper::load(long long id, int depth,
                                                                apifunctions::FolderMode mode)
{
    this->mode = mode;
    // Overwrites the pointer without freeing it: the tree returned by an earlier load belongs to
    // its caller.
    result = {nullptr, ApiResponse::OtherError};
    unlisted_below = false;
    requested_id = id;
    queue.clear();
    queue.append(MissingFolder{id, normalised(depth), nullptr});
    while (!queue.isEmpty()) {
        MissingFolder entry = queue.takeFirst();
        requestFolder(entry);
    }
    if (unlisted_below) {
        // A folder below that never got a usable answer would read as empty.
        delete result.first;
        result = {nullptr, ApiResponse::OtherError};
    }
    return result;
}

void ApiFolderMapper::requestFolder(MissingFolder& entry)
{
    // The configured depth caps each request: with a cap of 3, wanted depths of 6 and -1 are both
    // sent as 3. entry.depth keeps the wanted value, from which mapFolders works out what remains
    // to be fetched.
    int depth = entry.depth;
    if (entry.depth == -1)
        depth = forced_depth;
    else if (forced_depth != -1)
        depth = std::min(entry.depth, forced_depth);
    // Taken now because registerFolder clears entry.placeholder before the outcome is recorded.
    const bool requested = entry.id == requested_id && entry.placeholder == nullptr;
    // Every path lowers the depth, so a folder gets at most five listings.
    while (depth != 0) {
        std::unique_ptr<http_response> response(api.requestFolderInfos(entry.id, depth, mode));
        const unsigned int status = response->http_code;
        std::optional<ApiResponse> outcome;
        if (status == 200 && response->result == 0) {
            std::unique_ptr<FolderInfoCustom> tree(
                jsonparsing::get_folder_infos(std::move(response->body), entry.id));
            if (tree) {
                FolderInfoCustom* placed = tree.release();
                registerFolder(entry, placed);
                mapFolders(placed, depth, entry.depth);
                outcome = ApiResponse::Ok;
            }
        } else {
            outcome = read_status<std::optional<ApiResponse>>(
                status,
                {{404, NotFound, "[LIST] (404) Le repertoire distant n'existe pas, id={}"},
                 {403, Forbidden,
                  "[LIST] (403) Le repertoire distant exite. Droits insuffisants pour recuperer les "
                  "informations du dossier, id={}"},
                 {402, PaymentRequired,
                  "[API] (402) Impossible de recuperer les informations du dossier. La plateforme a expire, "
                  "paiement requis."},
                 {401, InvalidToken,
                  "[API] (401) Le token, le nom d'utilisateur ou le mot de passe est invalide.",
                  status_line::info},
                 {507, InsufficientStorage, "[API] (507) Espace insuffisant sur la plateforme.",
                  status_line::info}},
                std::nullopt, std::to_string(entry.id));
            // Any other answer is tried again less deep.
            if (!outcome && (status >= 500 || response->result == 1))
                log_warn(QString("[LIST] (500) Timeout, id=%1 depth=%2").arg(entry.id).arg(entry.depth));
            else if (!outcome && status != 200)
                log_warn(QString("[LIST] Erreur inconnue. Status:%1 Etat:%2, id=%3 depth=%4")
                             .arg(status)
                             .arg(response->result)
                             .arg(entry.id)
                             .arg(entry.depth));
        }
        if (outcome) {
            // Only the folder load() was asked for decides the returned status; an outcome for a
            // folder below just ends its own retries.
            if (requested)
                result.second = *outcome;
            return;
        }
        decreaseDepth(depth);
    }
    // The depths are used up. For the requested folder, result still holds the null tree and
    // OtherError from load(); for one below, the whole load is given up.
    if (entry.placeholder != nullptr) {
        logger::error_log(QString("[LIST] Aucune reponse exploitable, liste abandonnee, id=%1")
                              .arg(entry.id)
                              .toStdString());
        unlisted_below = true;
        queue.clear();
    }
}

void ApiFolderMapper::decreaseDepth(int& depth)
{
    // An unlimited request is tried at -1, 4, 3, 2 and 1 before 0 ends the loop.
    depth = depth == -1 ? 4 : depth - 1;
    log_warn(QString::fromUtf8("[LIST] récupération arborescence : passage à depth=%1").arg(depth));
}

void ApiFolderMapper::registerFolder(MissingFolder& entry, FolderInfoCustom* tree)
{
    if (entry.placeholder == nullptr) {
        if (entry.id == requested_id && result.first == nullptr) {
            result.first = tree;
            return;
        }
        delete tree;
        return;
    }
    FolderInfoCustom* parent = entry.placeholder->parent;
    if (parent == nullptr) {
        // A placeholder is always a child of a listed folder; a loose tree is freed.
        delete tree;
        entry.placeholder = nullptr;
        return;
    }
    // The new tree takes the placeholder's slot, which keeps the order of the siblings; the
    // placeholder is freed only after the list has stopped pointing to it.
    tree->parent = parent;
    const auto slot = std::find(parent->folders.begin(), parent->folders.end(), entry.placeholder);
    if (slot != parent->folders.end())
        parent->folders.set(static_cast<std::size_t>(slot - parent->folders.begin()), tree);
    else
        parent->folders.push_back(tree);
    delete entry.placeholder;
    entry.placeholder = nullptr;
}

// Walks down the listed levels, lowering both depths together. With 3 delivered and 5 wanted, the
// folders three levels down arrive with 0 and 2 and are queued for two more levels. When
// everything wanted was delivered, both reach 0 together and nothing is queued.
void ApiFolderMapper::mapFolders(FolderInfoCustom* folder, int delivered, int wanted)
{
    if (delivered == -1 || wanted == 0)
        return;
    if (delivered == 0) {
        // An empty folder and one whose children were not listed look alike here, so both are
        // requested again.
        if (folder->folders.empty())
            queue.append(MissingFolder{folder->id, wanted, folder});
        return;
    }
    for (FolderInfoCustom* child : folder->folders)
        mapFolders(child, delivered - 1, wanted == -1 ? -1 : wanted - 1);
}
