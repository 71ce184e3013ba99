/*
 * Compares a local folder tree with the platform's tree and turns the differences into raw local
 * events, download events or deletions on disk, depending on the sync mode. synchronize calls
 * itself for each pair of folders and runs four passes: remote files, local files, remote folders,
 * local folders. The remote passes must come first, because they write the remote id onto each
 * matched local element and the local passes take an id of 0 to mean that the platform lacks it.
 * The trees are changed on the way, so the local one has to arrive with its ids unset and neither
 * can be reused as an untouched listing.
 */
#include "presync/fullsync.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/logger.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/RemoteEventEntity.h"
#include "model/foldersmanip.h"
#include "model/rawevents.h"
#include "model/state_manager.h"
#include "model/sync_event_engine.h"
#include "model/sync_filter.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>

namespace {

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The slash is added without a look at folder_path, which therefore has to come without a trailing
// one.
std::string child_path(const std::string& folder_path, const std::string& name)
{
    return folder_path + "/" + name;
}

// The remote names of one folder in the form the local paths take: a name
// whose form an earlier sibling already took under other bytes would be
// written onto that sibling's local path.
class remote_siblings
{
public:
    // False, with a log line, when the element must be left alone: a name
    // that is no usable path component, or the second of a clashing pair.
    bool admit(const std::string& folder_path, const std::string& name)
    {
        if (!genericfilesystem::is_safe_name(name)) {
            logger::error_log("[Mis] Nom distant refuse, element ignore : \"" + name.substr(0, 64) + "\"");
            return false;
        }
        // An "é" stored as one code point and an "e" followed by a combining accent have different
        // bytes but the same composed form, so the second of the two is refused. The same bytes
        // twice pass here, and the passes treat them as a duplicate.
        const std::string form = conversions::utf8_to_utf8formc(name);
        for (const auto& earlier : names_)
            if (earlier.first == form && earlier.second != name) {
                logger::error_log(
                    "[Mis] itna=\"" + child_path(folder_path, name) +
                    "\" Conflit de nom : un element distant du meme nom sous une autre forme existe "
                    "deja, element ignore.");
                return false;
            }
        names_.emplace_back(form, name);
        return true;
    }

private:
    // Each pair holds the composed form and then the name exactly as received.
    std::vector<std::pair<std::string, std::string>> names_;
};

} // namespace

fullsync::fullsync(const apifunctions& api, syncmode::syncmode sync_mode,
                   brinx::override_mode::override_mode override_mode, int task_id,
                   const std::string& base_path, bool update_states, retry_callback* callback,
                   bool use_os_trash)
    : api(api), sync_mode(sync_mode), override_mode(override_mode), task_id(task_id),
      base_path(conversions::utf8_to_path(base_path)), update_states(update_states), callback(callback),
      use_os_trash(use_os_trash)
{
}

// Runs one whole comparison. The totals restart at zero, so the object can be used again, and
// either output pointer may be null when the caller does not need that total.
void fullsync::start_synchronizing(FolderInfoCustom* local, FolderInfoCustom* remote,
                                   std::list<raweventbase*>* events, unsigned long* upload_out,
                                   unsigned long* download_out)
{
    upload_bytes = 0;
    download_bytes = 0;
    synchronize(local, remote, events);
    if (upload_out != nullptr)
        *upload_out = upload_bytes;
    if (download_out != nullptr)
        *download_out = download_bytes;
}

void fullsync::synchronize(FolderInfoCustom* local, FolderInfoCustom* remote,
                           std::list<raweventbase*>* events)
{
    // Set before the filters, so that an ignored folder also carries its remote id. Otherwise
    // pass_local_folders would find 0 and, in server-only mode, delete the folder from disk.
    local->id = remote->id;
    const std::string local_path = local_path_of(local);
    if (sync_filter::is_ignored_folder_for_upload(local_path) ||
        sync_filter::is_ignored_folder_for_download(remote->name))
        return;

    // The list is filled by the remote pass and read again by the local one, so a local file can
    // also be recognised as a duplicate of a matched remote name.
    std::vector<std::string> seen_files;
    pass_remote_files(local, remote, local_path, seen_files, events);
    pass_local_files(local, local_path, seen_files, events);
    std::vector<std::string> seen_folders;
    pass_remote_folders(local, remote, local_path, seen_folders, events);
    pass_local_folders(local, local_path, seen_folders, events);
}

// Pairs each remote file with a local one by name. A file missing locally is deleted on the
// platform when the client rules, and downloaded otherwise; a pair found on both sides goes to
// compare_matched_file.
void fullsync::pass_remote_files(FolderInfoCustom* local, FolderInfoCustom* remote,
                                 const std::string& local_path, std::vector<std::string>& seen,
                                 std::list<raweventbase*>* events)
{
    // A file in conflict leaves the vector: the index then already names the next one.
    remote_siblings names;
    for (std::size_t i = 0; i < remote->files.size();) {
        FileInfoCustom* remote_file = remote->files[i];
        if (!names.admit(local_path, remote_file->name)) {
            ++i;
            continue;
        }
        FileInfoCustom* local_file = foldersmanip::get_file_by_name(local, remote_file->name, false, true);
        if (local_file == nullptr) {
            if (sync_mode == syncmode::OneWayFromClient) {
                // The remote copy is removed by reporting a local deletion at the path the file
                // would have had.
                queue_local(events, child_path(local_path, remote_file->name), raweventtype::deleted_local);
            } else if (!sync_filter::is_ignored_file_for_download(remote_file->name)) {
                // Bytes are counted just for downloads that are queued, so a file held back by the
                // filter adds nothing to the total.
                queue_download(remote_file->id, remote->id, false);
                download_bytes += remote_file->size;
            }
            ++i;
            continue;
        }
        // Built from the local name, whose spelling on disk may differ from the remote one.
        const std::string local_file_path = child_path(local_path, local_file->name);
        // Marks the file as known before the comparison, so that pass_local_files skips it.
        local_file->id = remote_file->id;
        // Tested before the name is added; the other way round, each name would count as its own
        // duplicate.
        const bool duplicate = contains(seen, remote_file->name);
        seen.push_back(remote_file->name);
        if (compare_matched_file(local, remote, local_file, remote_file, local_file_path, duplicate,
                                 events) == remote_file_fate::kept)
            ++i;
    }
}

// Handles the files that still have the id 0: deleted from disk when the server rules, uploaded
// otherwise.
void fullsync::pass_local_files(FolderInfoCustom* local, const std::string& local_path,
                                std::vector<std::string>& seen, std::list<raweventbase*>* events)
{
    for (std::size_t i = 0; i < local->files.size();) {
        FileInfoCustom* local_file = local->files[i];
        if (local_file->id != 0) {
            ++i;
            continue;
        }
        const std::string path = child_path(local_path, local_file->name);
        if (sync_mode == syncmode::OneWayFromServer) {
            // A file gone from disk leaves the tree, which stands for the disk.
            if (delete_locally(path))
                foldersmanip::remove_file_from_parent_folder(local, local_file, true);
            else
                ++i;
            continue;
        }
        // True means that the file has left the vector, so index i already names the next one.
        if (!upload_local_file(local, local_file, path, seen, events))
            ++i;
    }
}

void fullsync::pass_remote_folders(FolderInfoCustom* local, FolderInfoCustom* remote,
                                   const std::string& local_path, std::vector<std::string>& seen,
                                   std::list<raweventbase*>* events)
{
    remote_siblings names;
    for (FolderInfoCustom* remote_folder : remote->folders) {
        if (!names.admit(local_path, remote_folder->name))
            continue;
        FolderInfoCustom* local_folder =
            foldersmanip::get_folder_by_name(local, remote_folder->name, false, true);
        if (local_folder == nullptr) {
            if (sync_mode == syncmode::OneWayFromClient) {
                // One event stands for the folder with its content, so the pass does not go down
                // into it.
                queue_local(events, child_path(local_path, remote_folder->name), raweventtype::deleted_local);
                continue;
            }
            // The filter holds back the download event but not the placeholder. For such a folder,
            // synchronize returns at once by the same test and its content is not queued either.
            if (!sync_filter::is_ignored_folder_for_download(remote_folder->name))
                queue_download(remote_folder->id, remote->id, true);
            // Stands for the folder the engine will create; nothing on disk yet.
            local_folder = new FolderInfoCustom();
            // The name and the parent must be set before the recursion, which builds the local
            // path from them; the id is filled in there.
            local_folder->name = remote_folder->name;
            local_folder->parent = local;
            local_folder->parent_id = local->id;
            local->folders.push_back(local_folder);
        }
        const bool duplicate = contains(seen, remote_folder->name);
        seen.push_back(remote_folder->name);
        // Comes before the removal of a duplicate, because the recursion still needs the local
        // node and its place under the parent.
        synchronize(local_folder, remote_folder, events);
        if (duplicate)
            foldersmanip::remove_folder_from_parent_folder(local, local_folder, true);
    }
}

void fullsync::pass_local_folders(FolderInfoCustom* local, const std::string& local_path,
                                  std::vector<std::string>& seen, std::list<raweventbase*>* events)
{
    for (std::size_t i = 0; i < local->folders.size();) {
        FolderInfoCustom* local_folder = local->folders[i];
        if (local_folder->id != 0) {
            ++i;
            continue;
        }
        if (sync_mode == syncmode::OneWayFromServer) {
            // A deleted folder leaves the tree together with its content; after a refusal or a
            // failure it stays and the index moves on.
            if (delete_locally(child_path(local_path, local_folder->name)))
                foldersmanip::remove_folder_from_parent_folder(local, local_folder, true);
            else
                ++i;
            continue;
        }
        if (!upload_local_folder(local, local_folder, seen, events))
            ++i;
    }
}

// Queues a folder unknown to the platform with everything below it. The folder's own event is
// added before those of its content, so a parent precedes its children in the list. An ignored
// folder takes its whole subtree out of the upload.
void fullsync::upload_local_directory(FolderInfoCustom* folder, std::list<raweventbase*>* events)
{
    const std::string folder_path = local_path_of(folder);
    if (sync_filter::is_ignored_folder_for_upload(folder_path))
        return;
    badge(folder_path);
    queue_local(events, folder_path, raweventtype::created_local);

    // Each folder starts with fresh name lists, since equal names in different folders do not
    // clash.
    std::vector<std::string> file_names;
    for (std::size_t i = 0; i < folder->files.size();) {
        FileInfoCustom* file = folder->files[i];
        if (!upload_local_file(folder, file, child_path(folder_path, file->name), file_names, events))
            ++i;
    }
    std::vector<std::string> folder_names;
    for (std::size_t i = 0; i < folder->folders.size();) {
        if (!upload_local_folder(folder, folder->folders[i], folder_names, events))
            ++i;
    }
}

// Queues one file and tells whether it was removed from the tree, which the calling loops need for
// their index. An ignored file returns false and leaves no name behind, so it cannot turn a later
// file into a duplicate.
bool fullsync::upload_local_file(FolderInfoCustom* folder, FileInfoCustom* file, const std::string& path,
                                 std::vector<std::string>& seen, std::list<raweventbase*>* events)
{
    if (sync_filter::is_ignored_file_for_upload(path, false))
        return false;
    // Names are compared as the platform will receive them: two names that differ on disk can
    // become equal after this conversion.
    const std::string name = conversions::utf8_to_platform_encoding(file->name);
    const bool duplicate = contains(seen, name);
    seen.push_back(name);
    queue_local(events, path, raweventtype::created_local);
    // A duplicate counts as well, because its event has been queued just above.
    upload_bytes += file->size;
    badge(path);
    // A second spelling of a name the platform already holds in this folder.
    if (duplicate)
        foldersmanip::remove_file_from_parent_folder(folder, file, true);
    return duplicate;
}

bool fullsync::upload_local_folder(FolderInfoCustom* folder, FolderInfoCustom* sub,
                                   std::vector<std::string>& seen, std::list<raweventbase*>* events)
{
    const std::string name = conversions::utf8_to_platform_encoding(sub->name);
    const bool duplicate = contains(seen, name);
    seen.push_back(name);
    // The subtree is walked before a duplicate is removed, since the node has to be intact during
    // the walk.
    upload_local_directory(sub, events);
    if (duplicate)
        foldersmanip::remove_folder_from_parent_folder(folder, sub, true);
    return duplicate;
}

std::string fullsync::base_text() const
{
    // The bytes of the path: a folder stored decomposed on disk keeps its spelling.
    std::string text = base_path.string();
    // "/data/x//" becomes "/data/x", while a lone "/" is kept by the size test.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string fullsync::local_path_of(const FolderInfoCustom* folder) const
{
    // The two parts are joined without a separator, so the relative part has to bring its own
    // leading slash.
    return base_text() + foldersmanip::get_folder_absolute_path(folder, 1);
}

void fullsync::queue_local(std::list<raweventbase*>* events, const std::string& path, int type) const
{
    // The list receives a raw pointer that this class does not free; that is left to whoever takes
    // the list.
    events->push_back(new rawlocalevent(path, type, task_id));
}

void fullsync::queue_download(long long target_id, long long parent_id, bool folder) const
{
    RemoteEventEntity event(RemoteEventEntity::InitialComparison);
    // The difference comes from a comparison and not from a reported event, so there is no event
    // number to give and 0 is used.
    event.setEventId(0);
    event.setTargetId(target_id);
    event.setParentId(parent_id);
    event.setEventType(folder ? RemoteEventEntity::AddDir : RemoteEventEntity::AddFile);
    event.setTaskId(task_id);
    sync_events::addRemoteEvent(event, true);
}

void fullsync::badge(const std::string& path) const
{
    if (update_states)
        state_manager::get_instance()->set_state(task_id, path, FileStatus::Synchronizing, false);
}

// False covers a refused deletion as well as a failed one, and in both cases the callers keep the
// element in the tree.
bool fullsync::delete_locally(const std::string& path) const
{
    if (!is_deletable(path)) {
        logger::error_log("[Mis] itna=\"" + path +
                          "\" Suppression refusee : l'element n'est pas dans le dossier de la tache.");
        return false;
    }
    return genericfilesystem::delete_file_or_folder(path, use_os_trash, false);
}

// Accepts a path when it lies strictly below the base and no folder on the way to it is a symbolic
// link, since a link could lead the deletion outside the task's folder.
bool fullsync::is_deletable(const std::string& path) const
{
    const std::string base = base_text();
    // Empty for the base itself and for anything outside it.
    const std::string below = genericfilesystem::remove_base_from_absolute_path(base, path);
    if (below.empty() || !genericfilesystem::is_sub_path(base, path, false))
        return false;
    // No link between the base and the element: the element itself may be
    // one (only the link goes), a folder on the way may not.
    // The names are split by hand: their bytes must stay the disk's.
    for (std::size_t slash = below.find('/'); slash != std::string::npos;
         slash = below.find('/', slash + 1)) {
        const std::string walk = base + "/" + below.substr(0, slash);
        // With an error code passed in, a component whose status cannot be read does not throw out
        // of the loop.
        boost::system::error_code ec;
        if (boost::filesystem::is_symlink(
                boost::filesystem::symlink_status(conversions::utf8_to_path(walk), ec)))
            return false;
    }
    return true;
}
