/*
 * Renames folders, moves them and switches their sync flags in a task's cached local and remote
 * trees. The paired public methods pass a bool to one shared body, which finds the node under
 * mutex_ and changes it; renames and moves also write its stored row. None of these shared bodies
 * touches the disk. move_remote_folder_in_lists goes further: it fetches the folder from the
 * platform, moves the directory on disk and then shifts the node in both trees. The disk comes
 * first there, so a refused or failed move returns before a node or row has changed.
 */
#include "model/folders_manager.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/folderrights.h"
#include "MiscClasses/genericfilesystem.h"
#include "model/cache_support.h"
#include "model/foldersmanip.h"
#include "model/tree_paths.h"

using cache_support::comparable;
using cache_support::log;
using cache_support::nfc;
using cache_support::status_of;

namespace {

// True when candidate is folder itself or lies below it.
bool within(const FolderInfoCustom* candidate, const FolderInfoCustom* folder)
{
    // The walk starts at candidate itself and ends at a root, whose parent is null. A null
    // candidate gives false.
    for (const FolderInfoCustom* node = candidate; node != nullptr; node = node->parent)
        if (node == folder)
            return true;
    return false;
}

const char* rename_failure(bool local)
{
    return local ? "[DBG] Impossible de mettre a jour le nom du fichier local lors de son renommage dans "
                   "folderscache.db"
                 : "[DBG] Impossible de mettre a jour le nom du fichier distant lors de son renommage dans "
                   "folderscache.db";
}

// Counter events of a folder moved from source to destination: the folder
// itself, then each element below it.
cache_support::counter_events folder_move_events(int task, const std::string& source,
                                                 const std::string& destination, bool count_old_content)
{
    cache_support::counter_events events(task);
    events.add(source, cache_engine_service::deletion);
    events.add(destination, cache_engine_service::addition);
    // source and the listed entries go through the same normalization, so the prefix test and the
    // substr below count the same characters.
    const std::string prefix = genericfilesystem::make_normalized_path(source);
    std::vector<std::string> entries;
    // The listing reads the disk at source, so the events have to be built before the directory is
    // moved.
    genericfilesystem::list_folder(genericfilesystem::make_preferred_path(source), entries, true);
    for (const std::string& listed : entries) {
        const std::string entry = genericfilesystem::make_normalized_path(listed);
        // The slash is part of the test, so that a sibling with a longer name is left out: with
        // prefix D:/s/old, the entry D:/s/old/x.txt passes and D:/s/older/x.txt does not.
        if (entry.compare(0, prefix.size() + 1, prefix + "/") != 0)
            continue;
        if (count_old_content)
            events.add(entry, cache_engine_service::deletion);
        // substr keeps the leading slash: the prefix D:/s/old has 8 characters, so with
        // destination D:/s/new the entry D:/s/old/x.txt becomes D:/s/new/x.txt.
        events.add(destination + entry.substr(prefix.size()), cache_engine_service::addition);
    }
    return events;
}

} // namespace

// False means an unknown task or folder, an unsafe name or a failed store write.
bool folders_manager::rename_folder_in(int task, bool local, long long folder_id, const std::string& new_name)
{
    scoped_owned_lock lock(mutex_);
    // Noted before the lookups, so a call that then finds no task or folder has noted a change
    // too.
    note_folder_change();
    folder_data* data = get_manager(task);
    if (data == nullptr)
        return false;
    FolderInfoCustom* node = data->find_folder(folder_id, local);
    if (node == nullptr) {
        log(std::string(local ? "[DBG] Impossible de trouver le dossier local pour renommage, dossier="
                              : "[DBG] Impossible de trouver le dossier distant pour renommage, dossier=") +
                std::to_string(folder_id),
            LoggingLevel::INFO);
        return false;
    }
    if (!genericfilesystem::is_safe_name(new_name))
        return false;
    // update_folder is given the node, not the name, so the new name has to be in place first.
    node->name = new_name;
    if (!cache_support::store()->update_folder(node, task, local)) {
        log(rename_failure(local), LoggingLevel::INFO);
        return false;
    }
    return true;
}

bool folders_manager::renameFolderToLocalList(int task, long long folder_id, std::string new_name)
{
    return rename_folder_in(task, true, folder_id, new_name);
}

bool folders_manager::renameFolderToRemoteList(int task, long long folder_id, std::string new_name)
{
    return rename_folder_in(task, false, folder_id, new_name);
}

// Hangs a folder under another parent of the same tree. A destination that is the folder itself or
// lies below it is refused, since the subtree would then form a cycle cut off from the root.
bool folders_manager::move_folder_in(int task, bool local, long long folder_id, long long new_parent_id)
{
    scoped_owned_lock lock(mutex_);
    note_folder_change();
    folder_data* data = get_manager(task);
    if (data == nullptr)
        return false;
    FolderInfoCustom* node = data->find_folder(folder_id, local);
    // Looked up only to make sure that the folder has a known parent: one whose parent_id is not
    // in the tree cannot be moved. The detaching below uses node->parent.
    FolderInfoCustom* parent = node == nullptr ? nullptr : data->find_folder(node->parent_id, local);
    FolderInfoCustom* new_parent = data->find_folder(new_parent_id, local);
    if (node == nullptr || parent == nullptr || new_parent == nullptr || within(new_parent, node))
        return false;
    // The index points at nodes: a move leaves it as it is.
    if (!foldersmanip::remove_folder_from_parent_folder(node->parent, node, false))
        return false;
    // parent_id and parent describe the same link and have to change together: the lookup above
    // goes by the id, while within follows the pointer.
    node->parent_id = new_parent_id;
    node->parent = new_parent;
    new_parent->folders.push_back(node);
    if (!cache_support::store()->update_folder(node, task, local)) {
        log(rename_failure(local), LoggingLevel::INFO);
        return false;
    }
    return true;
}

bool folders_manager::moveFolderToLocalList(int task, long long folder_id, long long new_parent_id)
{
    return move_folder_in(task, true, folder_id, new_parent_id);
}

bool folders_manager::moveFolderToRemoteList(int task, long long folder_id, long long new_parent_id)
{
    return move_folder_in(task, false, folder_id, new_parent_id);
}

// Works on the remote tree in memory, without a store call. True means that the task exists, even
// when no folder has this id.
bool folders_manager::change_sync_type(int task, long long folder_id,
                                       const QFlags<FolderInfoCustom::SyncType>& bits, bool enable)
{
    scoped_owned_lock lock(mutex_);
    folder_data* data = get_manager(task);
    if (data == nullptr)
        return false;
    FolderInfoCustom* root = data->remote_root();
    FolderInfoCustom* top_level =
        root == nullptr ? nullptr : foldersmanip::get_folder_by_id(root, folder_id, false);
    FolderInfoCustom* anywhere = data->find_folder(folder_id, false);
    // Both lookups may give the same node. Applying the bits twice changes nothing more: 0011 with
    // bits 0110 becomes 0111 when enabled and 0001 when disabled, after one pass or two.
    for (FolderInfoCustom* node : {top_level, anywhere}) {
        if (node == nullptr)
            continue;
        if (enable)
            node->sync_type |= bits;
        else
            node->sync_type &= ~bits;
    }
    return true;
}

bool folders_manager::enableFolderSyncType(int task, long long folder_id,
                                           const QFlags<FolderInfoCustom::SyncType>& bits)
{
    return change_sync_type(task, folder_id, bits, true);
}

bool folders_manager::disableFolderSyncType(int task, long long folder_id,
                                            const QFlags<FolderInfoCustom::SyncType>& bits)
{
    return change_sync_type(task, folder_id, bits, false);
}

// Moves a node within its own tree, gives it name and stores it. The caller must have checked that
// new_parent is neither null nor inside node, as no test is made here.
bool folders_manager::shift_folder(folder_data* data, bool local, FolderInfoCustom* node,
                                   FolderInfoCustom* new_parent, const std::string& name)
{
    // The false argument detaches the node without destroying it; the same node is attached again
    // right below.
    if (node->parent != nullptr)
        foldersmanip::remove_folder_from_parent_folder(node->parent, node, false);
    new_parent->folders.push_back(node);
    node->parent = new_parent;
    node->parent_id = new_parent->id;
    node->name = name;
    return cache_support::store()->update_folder(node, data->task_id, local);
}

// The new name comes from the fetched record and the new parent from the caller, so a plain rename
// comes with the id of the current parent. The mutex stays held through the platform request and
// the disk move.
list_manipulation_status folders_manager::move_remote_folder_in_lists(int task, long long folder_id,
                                                                      long long new_parent_id,
                                                                      bool count_old_content,
                                                                      const cache_platform& api)
{
    scoped_owned_lock lock(mutex_);
    note_folder_change();
    folder_data* data = get_manager(task);
    if (data == nullptr)
        return status_of(list_code::no_task_record);
    const cache_platform::answer<FolderInfoCustom> fetched = api.get_folder(folder_id, false);
    if (fetched.record == nullptr)
        return status_of(fetched.status == 1   ? list_code::not_on_platform
                         : fetched.status == 2 ? list_code::forbidden
                                               : list_code::other_failure);
    // A reference into the fetched record, which has to live until the last shift_folder call.
    const std::string& name = fetched.record->name;
    auto store = cache_support::store();

    FolderInfoCustom* remote_root = data->remote_root();
    // This case comes before the lookup of new_parent_id, which is not consulted for the task's
    // root.
    if (remote_root != nullptr && folder_id == remote_root->id) {
        // The task's own folder was renamed on the platform: the local
        // folder keeps its name.
        remote_root->name = name;
        store->rename_folder(task, folder_id, name, false);
        store->update_folder_dates(remote_root, task, false);
        return status_of(list_code::done);
    }

    FolderInfoCustom* remote_parent = data->find_folder(new_parent_id, false);
    if (remote_parent == nullptr)
        return status_of(list_code::destination_not_in_remote_tree);
    FolderInfoCustom* remote_node = data->find_folder(folder_id, false);
    if (remote_node == nullptr)
        return status_of(list_code::not_in_tree);
    FolderInfoCustom* local_node = data->find_folder(folder_id, true);
    FolderInfoCustom* local_parent = data->find_folder(new_parent_id, true);
    // The folder and its new parent must be known in both trees, as both trees are shifted at the
    // end.
    if (local_node == nullptr || local_parent == nullptr)
        return status_of(list_code::other_failure);
    // The platform's name becomes a path component; a folder cannot move
    // into its own subtree.
    if (!genericfilesystem::is_safe_name(name) || within(remote_parent, remote_node) ||
        within(local_parent, local_node))
        return status_of(list_code::other_failure);

    // Both paths are worked out while the nodes still have their old parent and name, which
    // shift_folder overwrites.
    const std::string source = tree_paths::absolute_path(data->base_directory, local_node);
    const std::string destination = tree_paths::absolute_path(data->base_directory, local_parent) + "/" +
                                    conversions::utf8_to_utf8formc(name);
    // Paths that compare equal need no disk move and cause no event, but the nodes and rows are
    // still updated.
    const bool moved = comparable(source) != comparable(destination);
    if (moved) {
        if (!cache_support::strictly_inside(data->base_directory, source) ||
            !cache_support::strictly_inside(data->base_directory, destination))
            return status_of(list_code::other_failure);
        // A move onto an element already there would replace it: local data
        // the caches do not know would be lost.
        if (genericfilesystem::exists(destination))
            return status_of(list_code::other_failure);
        const cache_support::counter_events events =
            folder_move_events(task, source, destination, count_old_content);
        // The events are registered before the disk changes, then withdrawn after a failed move or
        // recorded as written after a successful one.
        events.register_all();
        bool done = false;
        {
            // Both objects last until the end of this block, so they cover the move and are gone
            // before its result is examined.
            brinx::ntfs::tmp_rights_change lift_source(genericfilesystem::get_parent(source), true, true,
                                                       true);
            brinx::ntfs::tmp_rights_change lift_destination(genericfilesystem::get_parent(destination), true,
                                                            true, true);
            GenericFSError error = 0;
            done = genericfilesystem::move(source, destination, error);
        }
        if (!done) {
            events.withdraw_all();
            return status_of(list_code::other_failure);
        }
        events.record_written();
    }

    shift_folder(data, false, remote_node, remote_parent, name);
    shift_folder(data, true, local_node, local_parent, name);

    if (moved) {
        // The moved content is looked at again by the live engine.
        RemoteEventEntity event(RemoteEventEntity::Generated);
        event.setEventId(0);
        event.setTargetId(folder_id);
        event.setParentId(new_parent_id);
        event.setEventType(RemoteEventEntity::InternalPartialSync);
        event.setSpecialType(RemoteEventEntity::RecursivePartialSync);
        event.setTaskId(task);
        // Without a live engine no event is sent, and the move still counts as done.
        if (auto engine = cache_support::engine())
            engine->add_remote_event(event, true);
    }
    return status_of(list_code::done);
}
