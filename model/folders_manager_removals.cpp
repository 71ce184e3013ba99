/*
 * Takes files and folders out of a task's cached trees, by path or by id, and on request off the
 * disk or the platform; it also follows a file moved on the platform. Removing a single element
 * ends in forget, which drops the stored row, the index entry and finally the node. Where a
 * refused deletion is reported to the caller, the deletion runs before forget, so the element
 * stays cached. remove_folder_content_from_remote_list performs the same steps itself for a
 * folder's children. move_remote_file_in_lists moves the file on disk first and then passes the
 * node of each tree to shift_file.
 */
#include "model/folders_manager.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/md5methods.h"
#include "model/cache_support.h"
#include "model/foldersmanip.h"
#include "model/ignore_list_service.h"
#include "model/tree_paths.h"

using cache_support::comparable;
using cache_support::log;
using cache_support::nfc;
using cache_support::status_of;
using cache_support::text_of;

namespace {

// The element a path designates in a tree: a folder first, else a file.
struct found_element
{
    FolderInfoCustom* folder = nullptr;
    FileInfoCustom* file = nullptr;
    bool found() const { return folder != nullptr || file != nullptr; }
};

// Goes from root to the parent of the last component, then looks that component up among the
// parent's folders and, if none matches, its files. With base D:/s and path D:/s/a/b.txt, the
// parent is a and the name looked up is b.txt. When nothing matches, both pointers stay null.
found_element find_by_path(const std::string& base, const std::string& path, FolderInfoCustom* root)
{
    found_element element;
    const auto components = tree_paths::components_below(base, path);
    // An empty list has no last component for back() to return. Refusing it also means that the
    // root itself is not found here.
    if (root == nullptr || !components || components->empty())
        return element;
    FolderInfoCustom* parent = tree_paths::parent_of_last(root, *components);
    if (parent == nullptr)
        return element;
    element.folder = tree_paths::sub_folder(parent, components->back());
    if (element.folder == nullptr)
        element.file = tree_paths::file(parent, components->back());
    return element;
}

// Rows and node of a found element are forgotten.
void forget(folders_manager::folder_data* data, bool local, const found_element& element)
{
    auto store = cache_support::store();
    if (element.folder != nullptr) {
        // The row is deleted by the node's id and the index entry through the node, so both steps
        // come before the removal with true, after which the node must not be used.
        store->delete_folder(element.folder->id, data->task_id, local);
        data->index(local).remove_subtree(element.folder);
        // A parent is needed here, so the root has to be kept out: find_by_path looks only below
        // it, and the premove methods for folders refuse a null parent.
        foldersmanip::remove_folder_from_parent_folder(element.folder->parent, element.folder, true);
    } else if (element.file != nullptr) {
        store->delete_file(element.file->id, data->task_id, local);
        data->index(local).remove_file(element.file);
        foldersmanip::remove_file_from_parent_folder(element.file->parent, element.file, true);
    }
}

// Gives the log a name for the answer to a folder deletion. The numbering differs from that for
// files: 0 is Ok here but NotFound in file_answer_name. An unlisted number gives an empty name.
const char* folder_answer_name(int answer)
{
    switch (answer) {
    case 0:
        return "Ok";
    case 1:
        return "FolderNotFound";
    case 2:
        return "PermissionDenied";
    case 8:
        return "PaymentRequired";
    case 11:
        return "Unknown";
    case 9:
        return "InvalidAccount";
    default:
        return "";
    }
}

// 1 is Ok here but FolderNotFound for a folder, so an answer has to go to the table of its own
// kind.
const char* file_answer_name(int answer)
{
    switch (answer) {
    case 1:
        return "Ok";
    case 0:
        return "NotFound";
    case 6:
        return "Unknown";
    case 2:
        return "Conflicted";
    case 3:
        return "PermissionDenied";
    case 4:
        return "PaymentRequired";
    case 5:
        return "InvalidAccount";
    default:
        return "";
    }
}

// The code a refused platform deletion gives; 0 when the element is to be
// forgotten.
int folder_deletion_code(int answer)
{
    switch (answer) {
    case 2:
        return 5;
    case 11:
        return 17;
    case 8:
        return 8;
    case 9:
        return 16;
    default:
        // Ok (0) and FolderNotFound (1) both end here: a folder that the platform no longer has is
        // forgotten like one just deleted.
        return 0;
    }
}

// Gives the same codes as folder_deletion_code from the file numbering: PermissionDenied is 2 for
// a folder and 3 for a file, and both become 5; Unknown is 11 and 6, and both become 17.
int file_deletion_code(int answer)
{
    switch (answer) {
    case 3:
        return 5;
    case 6:
        return 17;
    case 4:
        return 8;
    case 5:
        return 16;
    default:
        return 0;
    }
}

} // namespace

// The path has to lead to a node of the local tree. For an unknown path the method returns early
// and deletes nothing from the disk.
void folders_manager::remove_path_from_local_list(int task, const std::string& path,
                                                  delete_option::delete_option option)
{
    scoped_owned_lock lock(mutex_);
    note_folder_change();
    folder_data* data = get_manager(task);
    if (data == nullptr)
        return;
    const found_element element = find_by_path(data->base_directory, path, data->local_root());
    if (!element.found())
        return;
    forget(data, true, element);
    // path is the caller's string and not read from the node, so it can still be used after
    // forget. The strictly_inside test keeps the base directory itself and paths outside it from
    // being deleted.
    if (option != delete_option::keep_on_disk && cache_support::strictly_inside(data->base_directory, path))
        genericfilesystem::delete_file_or_folder(path, option == delete_option::trash_on_disk, false);
}

// With delete_on_platform the platform is asked first, and a refusal returns its code with the
// cached element untouched. Without it, just the remote tree and its row change.
list_manipulation_status folders_manager::remove_path_from_remote_list(int task, const std::string& path,
                                                                       const cache_platform& api,
                                                                       bool delete_on_platform)
{
    scoped_owned_lock lock(mutex_);
    note_folder_change();
    folder_data* data = get_manager(task);
    if (data == nullptr)
        return status_of(list_code::no_task_record);
    const found_element element = find_by_path(data->base_directory, path, data->remote_root());
    // Nothing to forget counts as done, so repeating a removal succeeds.
    if (!element.found())
        return status_of(list_code::done);
    if (delete_on_platform) {
        int code = 0;
        if (element.folder != nullptr) {
            const int answer = api.delete_folder(element.folder->id);
            log(text_of("TV2_DELETE_REMOTE_FOLDER", std::to_string(element.folder->id), path,
                        std::to_string(task), folder_answer_name(answer)),
                LoggingLevel::DEBUG);
            code = folder_deletion_code(answer);
        } else {
            const int answer = api.delete_file(element.file->id);
            // remote_root() is not null here, since find_by_path finds nothing without a root.
            log(text_of("TV2_DELETE_REMOTE_FILE2", std::to_string(element.file->id),
                        std::to_string(data->remote_root()->id),
                        foldersmanip::get_file_absolute_path(element.file, 0), std::to_string(task),
                        file_answer_name(answer)),
                LoggingLevel::DEBUG);
            code = file_deletion_code(answer);
        }
        if (code != 0)
            return status_of(code);
    }
    // Comes after the platform step because the request and the log calls still read the node.
    forget(data, false, element);
    return status_of(list_code::done);
}

// gone_counts_as_done decides what a failed disk deletion means. If the file is gone all the same,
// true goes on to forget it and false returns other_failure. If it is still there, true gives
// other_failure and false gives local_delete_failed. The node stays in the tree on each of these
// failures.
list_manipulation_status folders_manager::remove_local_file(folder_data* data, long long file_id,
                                                            delete_option::delete_option option,
                                                            bool gone_counts_as_done)
{
    if (data == nullptr)
        return status_of(list_code::no_task_record);
    // An id of 0 is done at once here, while the folder removals by id treat it as a failure.
    if (file_id == 0)
        return status_of(list_code::done);
    FileInfoCustom* node = data->find_file(file_id, true);
    if (node == nullptr)
        return status_of(list_code::not_in_tree);
    if (option != delete_option::keep_on_disk) {
        const std::string path = tree_paths::absolute_path(data->base_directory, node);
        // Only the content the caches know is deleted: a file edited here
        // since stays.
        if (genericfilesystem::exists(path) && cache_support::strictly_inside(data->base_directory, path)) {
            const std::string digest = md5methods::hash(path);
            // Deletion is tried only when the digest is not empty and equals the cached hash. With
            // a cached hash of a1 and a digest of b2, the file stays on disk, yet the node is
            // forgotten and the result is done. An empty digest has the same effect, even against
            // an empty cached hash.
            if (!digest.empty() && digest == node->hash &&
                !genericfilesystem::delete_file_or_folder(path, option == delete_option::trash_on_disk,
                                                          false)) {
                const bool still_there = genericfilesystem::exists(path);
                if (still_there)
                    return status_of(gone_counts_as_done ? list_code::other_failure
                                                         : list_code::local_delete_failed);
                if (!gone_counts_as_done)
                    return status_of(list_code::other_failure);
            }
        }
    }
    forget(data, true, found_element{nullptr, node});
    return status_of(list_code::done);
}

list_manipulation_status folders_manager::remove_file_from_local_list(int task, long long file_id,
                                                                      delete_option::delete_option option)
{
    scoped_owned_lock lock(mutex_);
    note_folder_change();
    // An unknown task needs no test here: remove_local_file turns a null record into
    // no_task_record.
    return remove_local_file(get_manager(task), file_id, option, false);
}

list_manipulation_status folders_manager::premove_file_from_local_list(int task, long long file_id,
                                                                       delete_option::delete_option option)
{
    // Passing true means that a file which is gone although its deletion failed is forgotten and
    // reported as done, where remove_file_from_local_list reports other_failure.
    return remove_local_file(get_manager(task), file_id, option, true);
}

// Changes the remote tree and its stored row alone, with no request to the platform and no disk
// access. False means an unknown task, an id of 0 or a file not in the tree.
bool folders_manager::remove_file_from_remote_list(int task, long long file_id)
{
    scoped_owned_lock lock(mutex_);
    note_folder_change();
    folder_data* data = get_manager(task);
    if (data == nullptr || file_id == 0)
        return false;
    FileInfoCustom* node = data->find_file(file_id, false);
    if (node == nullptr)
        return false;
    forget(data, false, found_element{nullptr, node});
    return true;
}

// data is used without a null test, so the caller has to make it, as remove_folder_from_local_list
// does. The status carries the folder's path once the node has been found.
list_manipulation_status folders_manager::premove_folder_from_local_list(folder_data* data,
                                                                         long long folder_id,
                                                                         delete_option::delete_option option)
{
    if (folder_id == 0)
        return status_of(list_code::other_failure);
    FolderInfoCustom* node = data->find_folder(folder_id, true);
    if (node == nullptr)
        return status_of(list_code::not_in_tree);
    // Worked out before forget, because the returned status still needs it when the node is gone.
    const std::string path = tree_paths::absolute_path(data->base_directory, node);
    // The task's own folder is never removed.
    if (node->parent == nullptr)
        return status_of(list_code::other_failure, path);
    // It is a failure only if the deletion fails and the folder still exists; a folder that is
    // gone all the same is forgotten as usual. With keep_on_disk, or a path not strictly inside
    // the base, the disk is skipped and the node is still forgotten.
    if (option != delete_option::keep_on_disk && cache_support::strictly_inside(data->base_directory, path) &&
        !genericfilesystem::delete_file_or_folder(path, option == delete_option::trash_on_disk, false) &&
        genericfilesystem::exists(path))
        return status_of(list_code::other_failure, path);
    forget(data, true, found_element{node, nullptr});
    return status_of(list_code::done, path);
}

list_manipulation_status folders_manager::remove_folder_from_local_list(int task, long long folder_id,
                                                                        delete_option::delete_option option)
{
    scoped_owned_lock lock(mutex_);
    note_folder_change();
    folder_data* data = get_manager(task);
    return data == nullptr ? status_of(list_code::no_task_record)
                           : premove_folder_from_local_list(data, folder_id, option);
}

// Expects a data pointer that is not null, tested by the caller. The platform is not asked: the
// node, its index entries and its row go.
list_manipulation_status folders_manager::premove_folder_from_remote_list(folder_data* data,
                                                                          long long folder_id)
{
    if (folder_id == 0)
        return status_of(list_code::other_failure);
    FolderInfoCustom* node = data->find_folder(folder_id, false);
    if (node == nullptr)
        return status_of(list_code::not_in_tree);
    // The task's root has no parent to be detached from, which forget needs.
    if (node->parent == nullptr)
        return status_of(list_code::other_failure);
    forget(data, false, found_element{node, nullptr});
    return status_of(list_code::done);
}

list_manipulation_status folders_manager::remove_folder_from_remote_list(int task, long long folder_id)
{
    scoped_owned_lock lock(mutex_);
    note_folder_change();
    folder_data* data = get_manager(task);
    return data == nullptr ? status_of(list_code::no_task_record)
                           : premove_folder_from_remote_list(data, folder_id);
}

// Empties a folder of the remote tree but keeps the folder itself, with its row and index entry.
// As no parent is required, the task's root can be emptied too.
list_manipulation_status folders_manager::remove_folder_content_from_remote_list(int task,
                                                                                 long long folder_id)
{
    if (folder_id == 0)
        return status_of(list_code::other_failure);
    scoped_owned_lock lock(mutex_);
    note_folder_change();
    folder_data* data = get_manager(task);
    if (data == nullptr)
        return status_of(list_code::no_task_record);
    FolderInfoCustom* node = data->find_folder(folder_id, false);
    if (node == nullptr)
        return status_of(list_code::not_in_tree);
    auto store = cache_support::store();
    tree_index& index = data->index(false);
    // The rows go first, while the nodes that supply the ids still exist.
    for (FileInfoCustom* file : node->files)
        store->delete_file(file->id, task, false);
    for (FileInfoCustom* file : node->files) {
        // The index points at the nodes, so the entry has to go before the node is deleted.
        index.remove_file(file);
        delete file;
    }
    // Until this call the list still holds pointers to deleted nodes, so it has to be cleared
    // before anything walks the folder again.
    node->files.clear();
    for (FolderInfoCustom* folder : node->folders)
        store->delete_folder(folder->id, task, false);
    for (FolderInfoCustom* folder : node->folders) {
        // remove_subtree is given the folder node, so it has to run before the delete.
        index.remove_subtree(folder);
        delete folder;
    }
    node->folders.clear();
    return status_of(list_code::done);
}

// Moves a file node within its own tree, takes the name and both dates from fresh and stores the
// result. The id and hash are not touched here, so remove_local_file goes on comparing the disk
// with the hash cached earlier.
bool folders_manager::shift_file(folder_data* data, bool local, FileInfoCustom* node,
                                 FolderInfoCustom* new_parent, const FileInfoCustom& fresh)
{
    // The false argument detaches the node without destroying it, as it is attached to new_parent
    // next.
    if (node->parent != nullptr)
        foldersmanip::remove_file_from_parent_folder(node->parent, node, false);
    new_parent->files.push_back(node);
    node->parent = new_parent;
    node->parent_id = new_parent->id;
    node->name = fresh.name;
    node->creation = fresh.creation;
    node->modification = fresh.modification;
    return cache_support::store()->modify_file(node, data->task_id, local);
}

// The lookups in both trees come before get_file, so a file or parent missing from them costs no
// platform request. The mutex is held from the first lookup to the last shift.
list_manipulation_status folders_manager::move_remote_file_in_lists(int task, long long file_id,
                                                                    long long new_parent_id,
                                                                    const cache_platform& api,
                                                                    const own_move_notice& own_move)
{
    scoped_owned_lock lock(mutex_);
    note_folder_change();
    folder_data* data = get_manager(task);
    if (data == nullptr)
        return status_of(list_code::no_task_record);
    FolderInfoCustom* remote_parent = data->find_folder(new_parent_id, false);
    if (remote_parent == nullptr)
        return status_of(list_code::destination_not_in_remote_tree);
    FileInfoCustom* remote_node = data->find_file(file_id, false);
    FileInfoCustom* local_node = data->find_file(file_id, true);
    if (remote_node == nullptr || local_node == nullptr)
        return status_of(list_code::not_in_tree);
    FolderInfoCustom* local_parent = data->find_folder(new_parent_id, true);
    if (local_parent == nullptr)
        return status_of(list_code::other_failure);
    const cache_platform::answer<FileInfoCustom> fresh = api.get_file(file_id);
    if (fresh.record == nullptr)
        return status_of(fresh.status == 1   ? list_code::not_on_platform
                         : fresh.status == 2 ? list_code::forbidden
                                             : list_code::other_failure);
    // The platform's name becomes a path component.
    if (!genericfilesystem::is_safe_name(fresh.record->name))
        return status_of(list_code::other_failure);

    // Both paths are needed before shift_file, which overwrites the parent and name that the
    // source is derived from.
    const std::string source = tree_paths::absolute_path(data->base_directory, local_node);
    const std::string destination = tree_paths::absolute_path(data->base_directory, local_parent) + "/" +
                                    conversions::utf8_to_utf8formc(fresh.record->name);
    // If the paths compare equal, the disk is left alone, but both nodes still take the record's
    // name and dates.
    if (comparable(source) != comparable(destination)) {
        // A move onto an element already there would replace it.
        if (!cache_support::strictly_inside(data->base_directory, source) ||
            !cache_support::strictly_inside(data->base_directory, destination) ||
            genericfilesystem::exists(destination))
            return status_of(list_code::other_failure);
        const auto ignores = ignore_list_service_slot().get();
        std::uint64_t gone = 0;
        std::uint64_t came = 0;
        // The two changes that the move causes, a deletion at source and a creation at
        // destination, are announced before it starts. A failed move takes both back by the
        // numbers kept in gone and came; after a successful one they are not removed here.
        if (ignores) {
            gone = ignores->add_ignore(task, conversions::utf8_to_utf8formc(source),
                                       ignore_list_service::change::deletion);
            came = ignores->add_ignore(task, conversions::utf8_to_utf8formc(destination),
                                       ignore_list_service::change::creation);
        }
        // own_move may be empty. It is called with true before the move and, if the move fails,
        // again with false and the same paths.
        if (own_move)
            own_move(source, destination, true);
        GenericFSError error = 0;
        if (!genericfilesystem::move(source, destination, error)) {
            if (own_move)
                own_move(source, destination, false);
            if (ignores) {
                ignores->remove_ignore(gone);
                ignores->remove_ignore(came);
            }
            return status_of(list_code::other_failure);
        }
    }
    // Reached after a successful move or when none was needed, so a failed move leaves both trees
    // and their rows as they were.
    shift_file(data, false, remote_node, remote_parent, *fresh.record);
    shift_file(data, true, local_node, local_parent, *fresh.record);
    return status_of(list_code::done);
}
