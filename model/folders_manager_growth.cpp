/*
 * Brings a folder or a transferred file into a task's local and remote trees, and from there into
 * the rows of the cache store. The disk is first looked at without the mutex; that glance then
 * goes to walks made under the mutex, which discard it when its base or folder no longer matches.
 * The walks follow the path component by component, create what is missing on disk or on the
 * platform, then attach, index and store the new nodes. For a file the remote walk must come
 * first, because a missing local folder can only be built from the remote folder at the same path.
 * The last folder mirrored by id is remembered with the value of folder_changes_, so that a
 * repeated request can be answered from the disk alone while that value stands.
 */
#include "model/folders_manager.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/folderrights.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/path_shortcuts.h"
#include "model/cache_support.h"
#include "model/notsynced_items.h"
#include "model/own_creations.h"
#include "model/placed_file.h"
#include "model/tree_paths.h"

#include <algorithm>
#include <boost/date_time/posix_time/conversion.hpp>
#include <sys/stat.h>

using cache_support::comparable;
using cache_support::log;
using cache_support::nfc;
using cache_support::status_of;
using cache_support::text_of;

namespace {

// Creates one folder of a local mirroring on disk, its watcher event
// cancelled beforehand. 0 when done, else the code of the failure.
list_manipulation_status create_folder_on_disk(int task, const std::string& base,
                                               const std::string& parent_path, const std::string& path)
{
    // Refused before rights, counters or disk are touched. The base itself does not count as
    // strictly inside.
    if (!cache_support::strictly_inside(base, path))
        return status_of(list_code::other_failure);
    // The platform's names ignore letter case: a sibling that differs only
    // in case would be the same folder there.
    if (cache_support::sibling_in_other_case(path))
        return status_of(list_code::other_letter_case, path);
    // The object lives until the function returns, so it covers both the creation and the
    // existence tests after it.
    brinx::ntfs::tmp_rights_change lift(parent_path, true, true, true);
    cache_support::counter_events counters(task);
    counters.add(path, cache_engine_service::addition);
    // Registered before the directory exists: the watcher may report the creation at once, and an
    // event arriving first would find nothing to cancel it.
    counters.register_all();
    // A successful creation is not enough: the entry must also be found with exactly this letter
    // case before the counter is recorded as written.
    if (genericfilesystem::create_directory(path) && genericfilesystem::exists_with_case(path)) {
        counters.record_written();
        return status_of(list_code::done);
    }
    // The expected event is taken back, or it could swallow a later, genuine creation at this
    // path. What is found at the path afterwards picks the code: something present gives a
    // letter-case clash, nothing gives a general failure.
    counters.withdraw_all();
    return genericfilesystem::exists(path) ? status_of(list_code::other_letter_case, path)
                                           : status_of(list_code::other_failure);
}

// Joins components below a root: "/r" with {"a", "b"} gives "/r/a/b", and no components gives "/r"
// itself. Callers compare the result with a path to learn whether the components spell exactly
// that path.
std::string spelled_path(const std::string& root_path, const std::vector<std::string>& components)
{
    std::string path = root_path;
    for (const std::string& component : components)
        path += "/" + component;
    return path;
}

} // namespace

// Returns the local folder at path, building missing nodes from the remote folders at the same
// place. Callers hold the mutex. On failure the pointer is null and the status says why;
// directories already created on disk by the same walk stay there.
std::pair<list_manipulation_status, FolderInfoCustom*>
folders_manager::padd_folder_to_local_list(folder_data* data, const std::string& path, bool create_on_disk,
                                           bool remote_names, const disk_glance* glance)
{
    (void)remote_names; // names of both trees are compared in NFC either way
    // Backing storage for the reference below, which points either into the glance or at this
    // variable, so it has to live as long as the walk. components_for may also set glance to null,
    // after which no folder counts as already seen.
    std::optional<std::vector<std::string>> own;
    const std::optional<std::vector<std::string>>& components = components_for(data, path, glance, own);
    if (!components)
        return {status_of(list_code::not_in_tree), nullptr};
    FolderInfoCustom* local = data->local_root();
    // The remote tree is walked only as far as a local folder has to be made
    // from it: a file's caller has just walked it to the same folder.
    FolderInfoCustom* remote = data->remote_root();
    // Number of components that remote has been walked down. It may lag behind depth while local
    // folders are found, and catches up only when a node has to be made.
    std::size_t remote_depth = 0;
    if (components->empty())
        return {status_of(list_code::done), local};

    // New nodes are built apart and attached only once the whole walk
    // succeeded: a failed walk leaves the tree as it was.
    std::unique_ptr<FolderInfoCustom> fresh;
    // The node of the existing tree that will receive the top of the new chain. Deeper new nodes
    // hang from that top, so this one link is all that is missing until the end.
    FolderInfoCustom* fresh_parent = nullptr;
    std::string current_path = tree_paths::absolute_path(data->base_directory, local);
    for (std::size_t depth = 0; depth < components->size(); ++depth) {
        const std::string& component = (*components)[depth];
        FolderInfoCustom* local_match = tree_paths::sub_folder(local, component);
        FolderInfoCustom* remote_match = nullptr;
        if (local_match == nullptr) {
            // Catches up before the lookup: at depth 2 with remote_depth 0, components 0 and 1 are
            // stepped through, then component 2 is searched. A missing step leaves remote null,
            // and the component then counts as absent.
            for (; remote != nullptr && remote_depth < depth; ++remote_depth)
                remote = tree_paths::sub_folder(remote, (*components)[remote_depth]);
            remote_match = remote == nullptr ? nullptr : tree_paths::sub_folder(remote, component);
        }
        // With no remote folder there is no id to give a new node, so the walk ends here even when
        // creation on disk was asked for.
        if (local_match == nullptr && remote_match == nullptr) {
            const std::string flag = create_on_disk ? "1" : "0";
            log("[Evt] padd_folder_to_local_list : impossible de recuperer le dossier local : \"" + path +
                    "\" Create on FileSystem : " + flag,
                LoggingLevel::INFO);
            log("[Evt] padd_folder_to_local_list : impossible de recuperer le dossier distant : \"" + path +
                    "\" Create on FileSystem : " + flag,
                LoggingLevel::INFO);
            return {status_of(list_code::not_in_tree), nullptr};
        }
        if (local_match == nullptr) {
            auto node = std::make_unique<FolderInfoCustom>();
            // The local node takes the platform's id, which is how the two trees are matched
            // elsewhere, but keeps the spelling of the path as its name.
            node->id = remote_match->id;
            node->sync_type = remote_match->sync_type;
            node->name = component;
            node->parent = local;
            node->parent_id = local->id;
            // A remote folder marked NoSync takes its type from the local parent instead of
            // passing NoSync on.
            if (node->sync_type == FolderInfoCustom::NoSync)
                inherit_sync_type(*local, *node);
            local_match = node.get();
            if (fresh == nullptr) {
                fresh = std::move(node);
                fresh_parent = local;
            } else {
                // Once one node is new, local is itself a new node without children, so the
                // following ones can be linked directly without touching the live tree.
                local->folders.push_back(node.release());
            }
        }
        const std::string parent_path = current_path;
        // Uses the name held by the node, in NFC, rather than the component of the path. If this
        // differs from the glance's spelling, the folder is merely looked at on disk again.
        current_path += "/" + nfc(local_match->name);
        // A folder the glance found on the disk with its case is not looked at again.
        const bool seen =
            glance != nullptr && std::find(glance->folders_present.begin(), glance->folders_present.end(),
                                           current_path) != glance->folders_present.end();
        // Done level by level, from the top down, so the parent directory exists by the time its
        // child is created.
        if (create_on_disk && !seen && !genericfilesystem::exists_with_case(current_path)) {
            list_manipulation_status created =
                create_folder_on_disk(data->task_id, data->base_directory, parent_path, current_path);
            if (created.code != list_code::done)
                return {created, nullptr};
        }
        local = local_match;
        // remote moves only when it was consulted at this level. A match at depth 2 lies three
        // components below the root, hence depth + 1.
        if (remote_match != nullptr) {
            remote = remote_match;
            remote_depth = depth + 1;
        }
    }

    // Reached only after a complete walk. A walk that met existing nodes only skips this block, so
    // it announces no folder change and writes no row.
    if (fresh != nullptr) {
        note_folder_change();
        FolderInfoCustom* top = fresh.release();
        fresh_parent->folders.push_back(top);
        data->index(true).add_subtree(top);
        // Insert or replace: a row left by an earlier run takes the new node.
        cache_support::store()->add_folder(top, data->task_id, true, true);
    }
    return {status_of(list_code::done), local};
}

// The glance is taken before the lock so that disk access does not hold up the trees. The presence
// of folders is looked at only when they may have to be created. False means no task data or a
// failed walk.
bool folders_manager::add_folder_to_local_list(int task, const std::string& path, bool create_on_disk)
{
    const disk_glance glance = glance_at_folder(task, path, create_on_disk);
    scoped_owned_lock lock(mutex_);
    folder_data* data = get_manager(task);
    return data != nullptr &&
           padd_folder_to_local_list(data, path, create_on_disk, false, &glance).second != nullptr;
}

// Makes the local folder at the remote folder's path exist with the id folder_id. A first short
// lock either finds the same request remembered or checks that the folder can be located; the disk
// is looked at unlocked; a last lock locates the folder again before walking, because the trees
// may have changed in between.
list_manipulation_status folders_manager::add_folder_to_local_list(int task, long long folder_id,
                                                                   bool create_on_disk)
{
    // The remote folder's local path; its task's data on success.
    const auto locate = [&](std::string& path, folder_data*& data) {
        data = get_manager(task);
        if (data == nullptr)
            return status_of(list_code::no_task_record);
        const FolderInfoCustom* remote = data->find_folder(folder_id, false);
        if (remote == nullptr)
            return status_of(list_code::not_in_tree);
        // Platform names become local path components only when they are
        // usable as such.
        if (!cache_support::safe_names_to(remote))
            return status_of(list_code::other_failure);
        path = tree_paths::absolute_path(data->base_directory, remote);
        return status_of(list_code::done);
    };
    std::string path;
    folder_data* data = nullptr;
    std::optional<mirrored_folder> last;
    {
        scoped_owned_lock lock(mutex_);
        // A remembered result counts only for the same task and folder, with no folder change
        // noted since. Only requests that create on disk are remembered, so only those may use the
        // shortcut.
        if (create_on_disk && last_mirrored_ && last_mirrored_->task == task &&
            last_mirrored_->folder_id == folder_id && last_mirrored_->changes == folder_changes_) {
            // Copied, because the check on disk runs after the lock is released and another thread
            // may reset the member meanwhile.
            last = last_mirrored_;
        } else {
            const list_manipulation_status located = locate(path, data);
            if (located.code != list_code::done)
                return located;
        }
    }
    // Nothing moved in the trees since: the disk alone may have changed.
    if (last && still_on_disk(*last))
        return status_of(list_code::done);
    // The disk no longer agrees with what was remembered. This way through has not computed path
    // yet, so it is located now, before the glance needs it.
    if (last) {
        scoped_owned_lock lock(mutex_);
        const list_manipulation_status located = locate(path, data);
        if (located.code != list_code::done)
            return located;
    }
    // The disk is looked at without the trees' lock (every transfer waits on
    // it); a folder that moved meanwhile is looked at again under the lock.
    const disk_glance glance = glance_at_folder(task, path);
    scoped_owned_lock lock(mutex_);
    // Forgotten before the walk, so that a failure below leaves no outdated entry behind.
    last_mirrored_.reset();
    // If the path is now different, glance.parent no longer equals it and the walk discards the
    // glance.
    const list_manipulation_status located = locate(path, data);
    if (located.code != list_code::done)
        return located;
    const auto mirrored = padd_folder_to_local_list(data, path, create_on_disk, true, &glance);
    FolderInfoCustom* local = mirrored.second;
    if (local == nullptr)
        return mirrored.first;
    if (local->id == folder_id) {
        // The walk discards an outdated glance only through its own copy of the pointer, so the
        // base has to be compared again here before the glance is used to remember the result.
        if (glance.base == data->base_directory)
            remember_mirrored(task, folder_id, path, glance, create_on_disk);
        return status_of(list_code::done);
    }
    // From here on a local folder exists at the path but carries another id.
    note_folder_change();
    {
        // Another remote folder at the same local path (names that differ
        // only in composition): the second of the pair is a name clash.
        const FolderInfoCustom* holder = local->id != 0 ? data->find_folder(local->id, false) : nullptr;
        // Suppose the local folder has id 7 and 9 is wanted. If remote folder 7 still lies at this
        // very path, both claim it and the request is a clash. If 7 has moved or gone, its id is
        // outdated and the folder takes 9.
        if (holder != nullptr && tree_paths::absolute_path(data->base_directory, holder) == path)
            return status_of(list_code::other_letter_case, path);
        auto store = cache_support::store();
        if (local->id != 0) {
            log(text_of("TV2_ADD_FOLDER_TO_LOCAL_CACHE_ID_WARNING", path, std::to_string(folder_id),
                        std::to_string(task), std::to_string(local->id)),
                LoggingLevel::WARN);
            // The row is removed while the node still carries the old id; after the next step that
            // id could no longer be read from it.
            store->delete_folder(local->id, task, true);
        }
        // The id is changed through the index so that node and index change together. Children
        // hold a copy of their folder's id in parent_id, hence adopt_children afterwards.
        data->index(true).set_folder_id(local, folder_id);
        cache_support::adopt_children(local);
        store->add_folder(local, task, true, true);
    }
    return status_of(list_code::done);
}

// Returns the remote folder at path, creating the missing end of it on the platform with a single
// request. A null folder means failure, explained by the status. Callers hold the mutex.
folderreturnvalue folders_manager::padd_folder_to_remote_list(folder_data* data, const std::string& path,
                                                              const cache_platform& api,
                                                              const disk_glance* glance)
{
    folderreturnvalue result;
    if (data == nullptr) {
        log("[DBG] Impossible de trouver le gestionnaire de dossier (padd_folder_to_remote_list)",
            LoggingLevel::INFO);
        result.status = list_code::no_task_record;
        return result;
    }
    std::optional<std::vector<std::string>> own;
    const std::optional<std::vector<std::string>>& components = components_for(data, path, glance, own);
    FolderInfoCustom* current = data->remote_root();
    if (!components || current == nullptr) {
        result.status = list_code::no_task_record;
        return result;
    }

    // After the first missing component the rest are collected without lookup. For a/b/c with only
    // a present, missing_parent becomes a and names becomes {b, c}.
    FolderInfoCustom* missing_parent = nullptr;
    std::list<std::string> names;
    for (const std::string& component : *components) {
        if (missing_parent == nullptr) {
            FolderInfoCustom* next = tree_paths::sub_folder(current, component);
            if (next != nullptr) {
                current = next;
                continue;
            }
            missing_parent = current;
        }
        names.push_back(component);
    }
    // The whole path is already in the tree: no request is sent and nothing is stored.
    if (missing_parent == nullptr) {
        result.folder = current;
        return result;
    }

    std::list<long long> existing_ids;
    cache_platform::answer<FolderInfoCustom> created =
        api.create_folders(names, missing_parent->id, existing_ids);
    if (created.record == nullptr) {
        // An answer without a record but with status done is turned into an error, so the caller
        // does not read success beside a null folder.
        result.status = created.status == list_code::done ? list_code::no_task_record : created.status;
        return result;
    }
    note_folder_change();
    FolderInfoCustom* top = created.record.get();
    top->parent_id = missing_parent->id;
    // The names form one line of descent, so following the first sub-folder leads from the top to
    // the folder of path.
    FolderInfoCustom* deepest = top;
    while (!deepest->folders.empty())
        deepest = deepest->folders.front();

    // The folders of the chain made here: the platform's report of their
    // creation is the echo of this one.
    for (const FolderInfoCustom* chain = top; chain != nullptr;
         chain = chain->folders.empty() ? nullptr : chain->folders.front())
        if (std::find(existing_ids.begin(), existing_ids.end(), chain->id) == existing_ids.end())
            own_creations::get_instance()->record(own_creations::folder, chain->id);

    // A folder that already existed on the platform was missing from the
    // remote tree: its content has to be looked at.
    if (!existing_ids.empty()) {
        for (FolderInfoCustom* chain = top; chain != nullptr;
             chain = chain->folders.empty() ? nullptr : chain->folders.front()) {
            if (std::find(existing_ids.begin(), existing_ids.end(), chain->id) == existing_ids.end())
                continue;
            log(text_of("TV2_CREATING_PARTIAL_SYNC_EVENT", std::to_string(chain->id), path),
                LoggingLevel::WARN);
            RemoteEventEntity event(RemoteEventEntity::Generated);
            event.setEventId(0);
            event.setTargetId(chain->id);
            event.setEventType(RemoteEventEntity::InternalPartialSync);
            event.setSpecialType(RemoteEventEntity::NonRecursivePartialSync);
            event.setTaskId(data->task_id);
            event.setParentId(chain->parent_id);
            if (auto engine = cache_support::engine())
                engine->add_remote_event(event, false);
            // Only the highest folder that already existed gets an event; the search stops there.
            break;
        }
    }

    // Local folders of the same names take the platform's ids.
    FolderInfoCustom* renumbered = nullptr;
    // Only the highest renumbered folder and its former id are kept: the store is later told of
    // the change once, starting from that folder.
    long long old_id = 0;
    // The local counterpart is found by the shared id. Without one there is nothing to renumber
    // and the loop does not run.
    FolderInfoCustom* local = data->find_folder(missing_parent->id, true);
    for (FolderInfoCustom* chain = top; local != nullptr && chain != nullptr;) {
        FolderInfoCustom* match = tree_paths::sub_folder(local, nfc(chain->name));
        if (match == nullptr)
            break;
        // Equal ids need no change, but the descent goes on, since a deeper folder may still carry
        // another id.
        if (match->id != chain->id) {
            if (renumbered == nullptr) {
                renumbered = match;
                old_id = match->id;
            }
            data->index(true).set_folder_id(match, chain->id);
            cache_support::adopt_children(match);
        }
        local = match;
        chain = chain->folders.size() == 1 ? chain->folders.front() : nullptr;
    }

    // Made on the platform: none of them is left out any more.
    std::string made = path;
    // Climbs one parent for each created name. For /r/a/b/c with names {b, c}, it forgets /r/a/b/c
    // and then /r/a/b, and leaves /r/a alone.
    for (std::size_t level = 0; level < names.size(); ++level, made = genericfilesystem::get_parent(made))
        notsynced_items::instance().forget(made);

    top->parent = missing_parent;
    inherit_sync_type(*missing_parent, *top);
    // Ownership passes to the parent's list only now; until here created.record held the chain.
    // The raw pointers top and deepest stay valid across the release.
    missing_parent->folders.push_back(created.record.release());
    data->index(false).add_subtree(top);

    auto store = cache_support::store();
    store->add_folder(top, data->task_id, false, true);
    if (renumbered != nullptr) {
        // The old row goes before the new one is written. An old id of 0 is treated as no id, so
        // there is nothing to delete.
        if (old_id != 0)
            store->delete_folder(old_id, data->task_id, true);
        store->add_folder(renumbered, data->task_id, true, true);
    }
    result.folder = deepest;
    return result;
}

remote_folder_addition_result folders_manager::add_folder_to_remote_list(int task, const std::string& path,
                                                                         const cache_platform& api)
{
    scoped_owned_lock lock(mutex_);
    remote_folder_addition_result result;
    folder_data* data = get_manager(task);
    if (data == nullptr)
        return result;
    const folderreturnvalue mirrored = padd_folder_to_remote_list(data, path, api);
    if (mirrored.folder != nullptr) {
        result.folder_id = mirrored.folder->id;
        // The task's root has no parent, so parent_id keeps its initial value there.
        if (mirrored.folder->parent != nullptr)
            result.parent_id = mirrored.folder->parent->id;
    } else {
        result.status = mirrored.status;
    }
    return result;
}

// Adds a folder that exists on the platform below a known remote parent. The local tree and the
// disk are left alone.
list_manipulation_status folders_manager::add_folder_to_remote_list(int task, long long folder_id,
                                                                    long long parent_id,
                                                                    const cache_platform& api)
{
    {
        scoped_owned_lock lock(mutex_);
        // Spares the platform request when the task is unknown. The pointer is not kept, because
        // the record may be gone once the lock is released; it is fetched again after the answer.
        if (get_manager(task) == nullptr)
            return status_of(list_code::no_task_record);
    }
    // Asked of the platform without the trees' lock: every transfer waits on
    // it, and the answer (with the folder's files) can take a while.
    cache_platform::answer<FolderInfoCustom> fetched = api.get_folder(folder_id, true);
    scoped_owned_lock lock(mutex_);
    folder_data* data = get_manager(task);
    if (data == nullptr)
        return status_of(list_code::no_task_record);
    if (fetched.record == nullptr) {
        switch (fetched.status) {
        case 1:
            return status_of(list_code::not_on_platform);
        case 2:
            return status_of(list_code::forbidden);
        case 10:
            return status_of(list_code::no_answer);
        default:
            log("[Evt] add_folder_to_remote_list : Erreur lors du listing du repertoire distant",
                LoggingLevel::INFO);
            return status_of(list_code::other_failure);
        }
    }
    // Lacking either right is enough to raise the event, which names the folder as parent and has
    // target 0. The folder is still added below, and the event goes out even if a later check
    // stops the addition.
    if (!fetched.record->can_read || !fetched.record->can_write) {
        RemoteEventEntity event(RemoteEventEntity::Generated);
        event.setEventId(0);
        event.setTargetId(0);
        event.setParentId(folder_id);
        event.setEventType(RemoteEventEntity::ModRights);
        event.setTaskId(task);
        if (auto engine = cache_support::engine())
            engine->add_priority_remote_event(event);
    }
    FolderInfoCustom* parent = data->find_folder(parent_id, false);
    if (parent == nullptr) {
        log("[DBG] add_folder_to_remote_list : Parent folder is NULL", LoggingLevel::INFO);
        return status_of(list_code::parent_not_in_remote_tree);
    }
    // A folder already below the parent, or the parent itself, counts as done. The fetched copy is
    // dropped, so the parent gets no second child with the same id.
    if (parent->id == folder_id ||
        std::any_of(parent->folders.begin(), parent->folders.end(),
                    [folder_id](const FolderInfoCustom* child) { return child->id == folder_id; }))
        return status_of(list_code::done);
    // A name that cannot be a path component never enters the tree.
    if (!genericfilesystem::is_safe_name(fetched.record->name))
        return status_of(list_code::other_failure);

    note_folder_change();
    // The parent's list takes ownership. The parent links and sync type are set before the node is
    // indexed and stored.
    FolderInfoCustom* node = fetched.record.release();
    node->parent = parent;
    node->parent_id = parent->id;
    inherit_sync_type(*parent, *node);
    parent->folders.push_back(node);
    data->index(false).add_subtree(node);
    // A failed write is only logged: the node stays in the tree and the caller still gets done.
    if (!cache_support::store()->add_folder(node, task, false, true))
        log("[DBG] Une erreur est survenue lors de l'ajout du dossier dans notre liste distante cache.",
            LoggingLevel::INFO);
    return status_of(list_code::done);
}

// Returns the components of path below the base, reusing those of the glance when it was taken for
// the same base and folder. The result refers to the glance or to own, so both must outlive it. An
// empty optional makes the callers refuse the path.
const std::optional<std::vector<std::string>>&
folders_manager::components_for(const folder_data* data, const std::string& path, const disk_glance*& glance,
                                std::optional<std::vector<std::string>>& own)
{
    if (glance != nullptr && glance->base == data->base_directory && glance->parent == path)
        return glance->components;
    glance = nullptr; // taken against another base or folder: the disk is looked at again
    own = tree_paths::components_below(data->base_directory, path);
    return own;
}

void folders_manager::remember_mirrored(int task, long long folder_id, const std::string& path,
                                        const disk_glance& glance, bool create_on_disk)
{
    // Every component must have been on disk at the time of the glance. With three components and
    // only the first present, 1 differs from 3 and nothing is remembered, even if the walk has
    // just created the others; a later request can remember them.
    if (!create_on_disk || glance.parent != path || !glance.components ||
        glance.folders_present.size() != glance.components->size() ||
        spelled_path(glance.root_path, *glance.components) != path)
        return;
    // folder_changes_ is read after the walk, so changes the walk itself announced do not make the
    // entry outdated at once.
    last_mirrored_ =
        mirrored_folder{task, folder_id, folder_changes_, glance.root_path, path, *glance.components};
}

bool folders_manager::still_on_disk(const mirrored_folder& last)
{
    // Opening the full path settles presence and the absence of links in one go; the loop then
    // only has to confirm the letter case of each name. No tree is consulted, so no lock is
    // needed.
    if (!path_shortcuts::folder_opens_without_links(last.path))
        return false;
    std::string current = last.root_path;
    for (const std::string& component : last.components) {
        if (!genericfilesystem::present_case_known(current, component))
            return false;
        current += "/" + component;
    }
    return true;
}

// Gathers what the walks need from the disk: the components of folder and which of them exist.
// checked_base names a base against which the caller has already confined the folder, or is empty.
folders_manager::disk_glance folders_manager::glance_at_folder(int task, const std::string& folder,
                                                               bool look_on_disk, bool folder_present,
                                                               const std::string& checked_base)
{
    disk_glance glance;
    // Taken without the trees' lock: the walk under it drops a glance taken
    // against another base.
    glance.base = get_base_directory(task);
    if (glance.base.empty())
        return glance;
    glance.root_path = tree_paths::root_path(glance.base);
    glance.parent = folder;
    // A folder the kernel opens with no link on its way lies inside the base
    // and is present, and so are the folders above it: one look instead of
    // the confinement check and a stat of each of them.
    glance.components = tree_paths::lexical_components_below(glance.base, folder);
    if (glance.components) {
        // When the folder cannot be opened without links, or the caller already knows it to be
        // present, confinement is tested separately unless checked_base covers it. A failed test
        // clears the components but leaves base and parent set, so the glance still matches and
        // the walk refuses the path.
        if (look_on_disk && !folder_present && path_shortcuts::folder_opens_without_links(folder))
            folder_present = true;
        else if (checked_base != glance.base && !genericfilesystem::is_sub_path(glance.base, folder, true))
            glance.components.reset();
    }
    if (glance.components && look_on_disk) {
        // A present folder vouches for its components only where they spell
        // the path it was seen through (not after ".." past a link, nor below
        // a base in another normal form).
        const bool vouched = folder_present && spelled_path(glance.root_path, *glance.components) == folder;
        std::string current = glance.root_path;
        for (const std::string& component : *glance.components) {
            const bool known = vouched && genericfilesystem::present_case_known(current, component);
            current += "/" + component;
            // Stops at the first missing level, since nothing below it can exist. folders_present
            // is thus a leading run: for a/b/c with b missing it holds only the path of a.
            if (!known && !genericfilesystem::exists_with_case(current))
                break;
            glance.folders_present.push_back(current);
        }
    }
    return glance;
}

folders_manager::disk_glance folders_manager::glance_at(int task, const std::string& path,
                                                        const placed_file* placed)
{
    // Presence and date from one look, links followed as both tests do. The
    // file is looked at first: a present file vouches for its folders. The
    // plain file a download just placed there is that look already (a link
    // would need following), and its folder was found inside the base.
    const bool carried = placed != nullptr && placed->path == path && placed->plain_file();
    // Zeroed because the date is read from it below even when stat was skipped or failed.
    struct stat info
    {
    };
    const bool file_present = carried || ::stat(path.c_str(), &info) == 0;
    std::time_t modified = info.st_mtime;
    if (carried) {
        // Whole seconds, rounded down as the kernel's own field is.
        const std::int64_t billion = 1000000000;
        const std::int64_t nanoseconds = placed->look.modified;
        // Division truncates toward zero, so negative remainders need one second less: -1500000000
        // gives -1 with a negative remainder and becomes -2, while 1500000000 gives 1. Exact
        // multiples are left as they are.
        modified = static_cast<std::time_t>(nanoseconds / billion - (nanoseconds % billion < 0 ? 1 : 0));
    }
    // The file's presence is passed on as the folder's presence. The base of the placed file is
    // passed only when its look was carried over, so in the other cases confinement is tested.
    disk_glance glance = glance_at_folder(task, genericfilesystem::get_parent(path), true, file_present,
                                          carried ? placed->base : std::string());
    if (glance.base.empty())
        return glance;
    glance.file_present = file_present;
    if (glance.file_present)
        glance.modification = dualdate(boost::posix_time::from_time_t(modified));
    return glance;
}

void folders_manager::add_remote_file_to_lists(int task, const std::string& path,
                                               std::unique_ptr<FileInfoCustom> record,
                                               const cache_platform& api, bool wait_for_rows,
                                               const placed_file* placed)
{
    // A downloaded file may need its local folders created, hence true for create_folders.
    record_transferred_file(task, path, std::move(record), api, wait_for_rows, true, placed);
}

void folders_manager::add_uploaded_file_to_lists(int task, const std::string& path,
                                                 std::unique_ptr<FileInfoCustom> record,
                                                 const cache_platform& api)
{
    // Waits for the rows and creates no folder on disk: the file was sent from a folder that is
    // already there.
    record_transferred_file(task, path, std::move(record), api, true, false);
}

void folders_manager::record_transferred_file(int task, const std::string& path,
                                              std::unique_ptr<FileInfoCustom> record,
                                              const cache_platform& api, bool wait_for_rows,
                                              bool create_folders, const placed_file* placed)
{
    // The disk is looked at before the trees' lock is taken, and the rows
    // are written after it is released: transfers finishing together share
    // the commit and nobody waits on the trees meanwhile.
    auto store = cache_support::store();
    const disk_glance glance = glance_at(task, path, placed);
    // Stays 0 when nothing was queued, and is handed to the store all the same.
    std::uint64_t ticket = 0;
    {
        scoped_owned_lock lock(mutex_);
        ticket =
            padd_remote_file_to_lists(task, path, std::move(record), api, *store, &glance, create_folders);
    }
    if (wait_for_rows)
        store->write_queued(ticket);
    else
        store->hand_over_queued(ticket);
}

// Updates or creates the file's node in both trees and queues one row for each. Returns the ticket
// of the queued rows, or 0 when nothing was queued. The caller holds the mutex and writes the rows
// after releasing it.
std::uint64_t folders_manager::padd_remote_file_to_lists(int task, const std::string& path,
                                                         std::unique_ptr<FileInfoCustom> record,
                                                         const cache_platform& api,
                                                         folders_cache_store& store,
                                                         const disk_glance* glance, bool create_folders)
{
    folder_data* data = get_manager(task);
    if (data == nullptr || record == nullptr)
        return 0;
    const std::string parent_path = genericfilesystem::get_parent(path);
    // The order matters: this may create the folders on the platform, and the local walk then
    // builds its missing nodes from them. The other way round, a folder new to both trees would
    // end as not found.
    FolderInfoCustom* remote = padd_folder_to_remote_list(data, parent_path, api, glance).folder;
    FolderInfoCustom* local =
        padd_folder_to_local_list(data, parent_path, create_folders, false, glance).second;
    // One missing side stops the file on both sides, so neither tree gets it alone. Folders that
    // the walks added remain.
    if (local == nullptr || remote == nullptr) {
        log(text_of("TV2_ADD_REMOTE_FILE_TO_LISTS_ERROR", path, std::to_string(task),
                    conversions::bool_to_string(local != nullptr),
                    conversions::bool_to_string(remote != nullptr)),
            LoggingLevel::ERROR);
        return 0;
    }

    const std::string local_name = genericfilesystem::get_file_name(path);
    FileInfoCustom* local_file = tree_paths::file(local, nfc(local_name));
    // The new node belongs to the folder's list and is indexed before its id and hash are set,
    // because both are then changed through the index.
    if (local_file == nullptr) {
        local_file = new FileInfoCustom();
        local_file->parent = local;
        local_file->parent_id = local->id;
        local->files.push_back(local_file);
        data->index(true).add_file(local_file);
    }
    data->index(true).set_file_id(local_file, record->id);
    local_file->name = local_name;
    // The local date comes from the file on disk, while size and hash come from the record. A file
    // that is not there gets an empty date rather than the platform's.
    if (glance != nullptr ? glance->file_present : genericfilesystem::exists(path))
        local_file->modification = glance != nullptr
                                       ? glance->modification
                                       : dualdate(genericfilesystem::get_modification_date(path));
    else
        local_file->modification = dualdate();
    local_file->size = record->size;
    data->index(true).set_file_hash(local_file, record->hash);
    local_file->guid = record->guid;

    // Searched by the platform's name, which may be spelled differently from the local one taken
    // from the path. Both nodes end up with the same id.
    FileInfoCustom* remote_file = tree_paths::file(remote, nfc(record->name));
    if (remote_file == nullptr) {
        remote_file = new FileInfoCustom();
        remote_file->parent = remote;
        remote_file->parent_id = remote->id;
        remote->files.push_back(remote_file);
        data->index(false).add_file(remote_file);
    }
    data->index(false).set_file_id(remote_file, record->id);
    remote_file->name = record->name;
    remote_file->modification = record->modification;
    remote_file->size = record->size;
    data->index(false).set_file_hash(remote_file, record->hash);
    remote_file->guid = record->guid;
    // The rows are built from the nodes while the lock is held, so writing them later needs no
    // access to the trees. Queued together, they share one ticket.
    std::vector<cache_file_row> rows;
    rows.reserve(2);
    rows.push_back(cache_file_row::of(*local_file, task, true));
    rows.push_back(cache_file_row::of(*remote_file, task, false));
    return store.queue_files(std::move(rows));
}
