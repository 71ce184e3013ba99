/*
 * Builds one tree of remote folders from several listings that can overlap. load() queues the
 * folder ids it needs, requests them one by one, flattens each listing into folder_map by id, and
 * finally links the nodes again through their parent ids. Flattening lets a later listing of a
 * folder refresh the node already known, without duplicates. Until linking, folder_map owns the
 * nodes; afterwards the tree goes to the caller and what the root does not reach is freed.
 */
#include "api/platform_mapper.h"

#include "MiscClasses/logger.h"
#include "api/api_helpers.h"

#include <QSet>
#include <QStringList>
#include <memory>
#include <vector>

namespace {

using api_helpers::log_warn;

// A path part as an id: the whole part in decimal, 0 when it is not one.
long long id_of(const QString& part)
{
    bool ok = false;
    // The conversion refuses trailing characters: "12a" gives 0, not 12.
    const long long id = part.toLongLong(&ok, 10);
    return ok ? id : 0;
}

// A folder that is gone or closed to the user is left out of the tree; any
// other failure (no answer, a time-out, the platform's own error) may pass
// later, and a tree without the folder would start the task with it unsynchronised.
bool left_out(ApiResponse outcome)
{
    return outcome == ApiResponse::NotFound || outcome == ApiResponse::Forbidden;
}

} // namespace

// The client is held by reference, so it must stay alive for as long as load() may run.
PlatformMapper::PlatformMapper(const apifunctions& api, QObject* parent) : QObject(parent), api(api) {}

PlatformMapper::~PlatformMapper()
{
    // A load that threw half-way still frees what it mapped.
    root = nullptr;
    // With root null nothing counts as reached, so each node still in folder_map is deleted; after
    // a successful load the map is already empty.
    freeUnlinked();
}

FolderInfoCustom* PlatformMapper::load(const QList<long long>& ids)
{
    folder_ids = ids;
    getNeededFolderIds();
    // The first failure ends the loop, since a partial tree is never handed out.
    while (!pending.isEmpty() && !failed)
        requestFolder(pending.takeFirst());
    if (failed) {
        log_warn(
            QString("[PlatformMapper] Listing du dossier id=%1 en echec, arborescence distante non chargee")
                .arg(failed_id));
        // The nodes mapped so far stay in folder_map, and the destructor frees them.
        return nullptr;
    }
    linkFolders();
    // From here the caller owns the tree: linkFolders() has emptied folder_map, so the destructor
    // finds none of its nodes. When the root itself was gone or forbidden, root is still null and
    // every mapped node has been freed.
    FolderInfoCustom* tree = root;
    root = nullptr;
    folder_map.clear();
    map_order.clear();
    return tree;
}

void PlatformMapper::getNeededFolderIds()
{
    addPendingRequest(ROOT, FolderInfoCustom::Partial);
    for (const long long id : folder_ids) {
        // This first lookup serves to learn the folder's path and whether it can be reached; its
        // content comes later, through the queue.
        const std::pair<FolderInfoCustom*, ApiResponse> listed =
            api.get_folder_infos(id, 0, apifunctions::Complete);
        const std::unique_ptr<FolderInfoCustom> node(listed.first);
        if (listed.second != ApiResponse::Ok || !node) {
            if (!left_out(listed.second))
                fail(id);
            continue;
        }
        for (const QString& part : node->remote_path.split('/', Qt::SkipEmptyParts))
            addPendingRequest(id_of(part), FolderInfoCustom::Partial);
        addPendingRequest(id, FolderInfoCustom::Full);
    }
}

void PlatformMapper::fail(long long id)
{
    if (!failed)
        failed_id = id;
    failed = true;
}

void PlatformMapper::addPendingRequest(long long id, FolderInfoCustom::SyncType type)
{
    if (folder_map.contains(id))
        return;
    // An id is queued once, and the type of its first request stands.
    for (const PendingRequest& request : pending)
        if (request.id == id)
            return;
    pending.append(PendingRequest{id, type});
}

void PlatformMapper::requestFolder(const PendingRequest& request)
{
    const bool full = areFlagsSet(QFlags<FolderInfoCustom::SyncType>(request.type), FolderInfoCustom::Full);
    // The root is asked with depth 0 whatever its type, an ancestor with 1 for its direct
    // children, and a synchronised folder with -1 for its whole subtree.
    const int depth = request.id == ROOT ? 0 : (full ? -1 : 1);
    const std::pair<FolderInfoCustom*, ApiResponse> listed =
        api.get_folder_infos(request.id, depth, apifunctions::Minimal);
    if (listed.second != ApiResponse::Ok || listed.first == nullptr) {
        delete listed.first;
        if (!left_out(listed.second))
            fail(request.id);
        return;
    }
    FolderInfoCustom* tree = listed.first;
    // This must come before setSyncType(), which fills in only nodes that are still NoSync: a
    // Partial ancestor keeps its own type while its children become PlaceHolder.
    tree->sync_type = request.type;
    setSyncType(tree, full ? FolderInfoCustom::Full : FolderInfoCustom::PlaceHolder);
    mapFolders(tree);
}

void PlatformMapper::setSyncType(FolderInfoCustom* folder, FolderInfoCustom::SyncType type)
{
    // Without recursion: remote trees can be deep.
    std::vector<FolderInfoCustom*> stack{folder};
    while (!stack.empty()) {
        FolderInfoCustom* at = stack.back();
        stack.pop_back();
        if (at == nullptr)
            continue;
        if (at->sync_type == FolderInfoCustom::NoSync)
            at->sync_type = type;
        // A folder whose type lacks the Files flag keeps no files, so they are deleted here before
        // the node is mapped.
        if (!isFlagSet(at->sync_type, FolderInfoCustom::Files)) {
            for (FileInfoCustom* file : at->files)
                delete file;
            at->files.clear();
        }
        stack.insert(stack.end(), at->folders.rbegin(), at->folders.rend());
    }
}

void PlatformMapper::mapFolders(FolderInfoCustom* folder)
{
    if (folder == nullptr) {
        log_warn(QString::fromUtf8("[PlatformMapper] Dossier null détecté dans mapFolders, ignoré"));
        return;
    }
    std::vector<FolderInfoCustom*> stack{folder};
    while (!stack.empty()) {
        FolderInfoCustom* at = stack.back();
        stack.pop_back();
        if (at == nullptr) {
            log_warn(QString::fromUtf8("[PlatformMapper] Dossier null détecté dans mapFolders, ignoré"));
            continue;
        }
        FolderInfoCustom* kept = at;
        const auto known = folder_map.constFind(at->id);
        // The folder is known from an earlier listing: the first node stays and takes over the
        // newer content and type. For example, the listing of ancestor 12 brings 34 as a
        // PlaceHolder; the later Full listing of 34 then gives that node its files, subfolders and
        // the Full type, and the second node is deleted.
        if (known != folder_map.constEnd() && known.value() != at) {
            kept = known.value();
            for (FileInfoCustom* file : kept->files)
                delete file;
            kept->files = std::move(at->files);
            kept->folders = std::move(at->folders);
            // The lists are emptied before the delete so that it cannot free what the kept node
            // now holds.
            at->files.clear();
            at->folders.clear();
            kept->sync_type = at->sync_type;
            delete at;
        } else {
            folder_map.insert(at->id, at);
            map_order.append(at->id);
        }
        // Files moved over from a deleted node would otherwise still point to it.
        for (FileInfoCustom* file : kept->files)
            file->parent = kept;
        // Children are pushed in reverse so that they pop in listing order, which map_order
        // records. The child list is then cleared, as linkFolders() rebuilds it from the parent
        // ids.
        stack.insert(stack.end(), kept->folders.rbegin(), kept->folders.rend());
        kept->folders.clear();
    }
}

void PlatformMapper::linkFolders()
{
    // Only linking sets parents, so a node already in its parent's list is
    // one whose parent pointer is that parent.
    for (FolderInfoCustom* node : folder_map)
        if (node != nullptr)
            node->parent = nullptr;
    for (const long long id : map_order) {
        FolderInfoCustom* node = folder_map.value(id);
        if (node == nullptr) {
            log_warn(QString::fromUtf8("[PlatformMapper] Dossier null détecté dans linkFolders, ignoré"));
            continue;
        }
        if (node->id == ROOT) {
            root = node;
            continue;
        }
        // A folder whose parent was not mapped stays unlinked, and freeUnlinked() deletes it
        // together with whatever hangs below it.
        const auto parent = folder_map.constFind(node->parent_id);
        if (parent == folder_map.constEnd()) {
            log_warn(QString("[PlatformMapper] Parent absent, dossier ignore, id=%1 parent_id=%2")
                         .arg(node->id)
                         .arg(node->parent_id));
            continue;
        }
        FolderInfoCustom* owner = parent.value();
        if (owner == nullptr) {
            log_warn(QString::fromUtf8("[PlatformMapper] Parent null détecté dans linkFolders, ignoré"));
            continue;
        }
        // A folder that names itself as parent must not become its own child, and one already
        // linked must not be listed twice.
        if (node->parent == owner || owner == node)
            continue;
        node->parent = owner;
        owner->folders.push_back(node);
    }
    freeUnlinked();
}

void PlatformMapper::freeUnlinked()
{
    QSet<const FolderInfoCustom*> reached;
    std::vector<const FolderInfoCustom*> stack;
    if (root != nullptr)
        stack.push_back(root);
    while (!stack.empty()) {
        const FolderInfoCustom* at = stack.back();
        stack.pop_back();
        if (reached.contains(at))
            continue;
        reached.insert(at);
        stack.insert(stack.end(), at->folders.begin(), at->folders.end());
    }
    // Each node is freed alone: lists of unreached nodes may link them in a loop.
    std::vector<FolderInfoCustom*> dropped;
    // Nodes are gathered first and deleted afterwards, so the hash is not walked over freed
    // pointers.
    for (FolderInfoCustom* node : folder_map)
        if (node != nullptr && !reached.contains(node))
            dropped.push_back(node);
    for (FolderInfoCustom* node : dropped) {
        node->folders.clear();
        delete node;
    }
    folder_map.clear();
    map_order.clear();
    pending.clear();
}
