// The platform created, moved or renamed, or deleted a folder: both trees,
// the disk, the badges and the protection of the locked files inside follow.
#include "model/local_listing.h"
#include "presync/eventssorter.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/cache_platform_client.h"
#include "engine/EventManager.h"
#include "engine/executor_seams.h"
#include "engine/folder_rescue.h"
#include "errors/error_manager.h"
#include "model/FolderInfoCustom.h"
#include "model/brindlecovelocks.h"
#include "model/folders_manager.h"
#include "model/internal_locks.h"
#include "model/pathstatemethods.h"
#include "model/rawevents.h"
#include "model/state_manager.h"
#include "presync/eventsmanager.h"
#include "presync/raweventsmanager.h"
#include "presync/remotesort.h"

#include <memory>

using namespace remotesort;

namespace {

// Turns the status code of a list operation into text for the log. A code without a case, 0
// included, gives an empty string, so the log line then ends after its prefix.
const char* folder_status_name(int code)
{
    switch (code) {
    case 1:
        return "ParentNotFound";
    case 2:
        return "DestRemoteParentNotFound";
    case 3:
        return "ElementNotFound";
    case 4:
        return "RemoteElementNotFound";
    case 5:
        return "PermissionDenied";
    case 6:
        return "LocalPathTooLong";
    case 7:
        return "InvalidCase";
    case 17:
        return "Unknown";
    default:
        return "";
    }
}

// The ids of the folder lines: folder, task, event.
template <typename... More>
void folder_line(const char* key, LoggingLevel level, const rawremoteevent& event, const More&... more)
{
    // Extra values follow the three ids in the order given; the creation and modification handlers
    // pass the parent id there, the deletion handler passes nothing.
    keyed(key, level, id_text(event.target_id), task_text(event.task_id), id_text(event.event_id), more...);
}

// A folder whose local path would be too long shows Offline for what it
// already holds on disk.
void show_offline(int task, const std::string& path)
{
    bool error = false;
    // An empty path, a missing folder and a failed disk check end the same way: there is nothing
    // on disk to mark, and the caller goes on to report the long path.
    if (path.empty() || !genericfilesystem::is_directory(path, &error) || error)
        return;
    brindlecovelocks::get_instance()->unlock_all_files_in_folder(path);
    const std::unique_ptr<FolderInfoCustom> tree(local_listing::get_folder_infos(path));
    if (!tree)
        return;
    path_state states;
    // The states are computed from a fresh listing of the disk and then handed over in one call,
    // so the badges cover what is there now and not what the lists expect. The listing is owned
    // here and freed on return.
    pathstatemethods::generate_states(tree.get(), FileStatus::Offline, states);
    state_manager::get_instance()->set_states(task, path, states, true, true, true);
}

// Before the platform's deletion reaches a folder, the local work the
// platform never received goes to the trash; false when some of it could
// not and must stay, folder included.
bool rescue_local_work(const rawremoteevent& event, const std::string& path)
{
    // Without a local path there is no local work to save, so the caller may go on with the
    // removal.
    if (path.empty())
        return true;
    const folder_rescue::outcome saved =
        folder_rescue::rescue(event.task_id, path, *EventManager::getInstance(),
                              "[Evt] foid=" + id_text(event.target_id) + " taid=" + task_text(event.task_id));
    // Both results can occur together: with two elements trashed and one kept, the user sees the
    // message and the function still returns false.
    if (saved.trashed > 0)
        logger::get_instance()->log(internationalizationmanager::get_instance()->get_translation_for(
                                        "TV_GUI_NOT_SYNC_DATA_DELETED_MAC"),
                                    LoggingLevel::ERROR, guilogging::ERROR);
    return saved.kept == 0;
}

} // namespace

// Adds the folder to the remote list, mirrors it in the local list, then sets the badge of the new
// path. True ends the event, also where the folder cannot be placed for a lasting reason; false
// leaves it for another try.
bool eventssorter::handle_created_remote_folder_event(rawremoteevent* event)
{
    const int task = event->task_id;
    folder_line("TV2_REMOTEFOLDERCREATED_EVENT", LoggingLevel::INFO, *event, id_text(event->parent_id));
    folders_manager* caches = folders_manager::get_instance();
    list_manipulation_status added;
    list_manipulation_status mirrored;
    std::string path;
    try {
        added = caches->add_folder_to_remote_list(task, event->target_id, event->parent_id,
                                                  cache_platform_client(api));
        // Parent not found, remote element not found and permission denied end the event without
        // an error line: there is no folder to mirror for this account, so the local list is left
        // alone.
        if (added.code == 1 || added.code == 4 || added.code == 5)
            return true;
        if (added.code != 0) {
            folder_line("TV2_ADD_REMOTEFOLDER_TO_REMOTELIST_ERROR", LoggingLevel::ERROR, *event);
            return false;
        }
        mirrored = caches->add_folder_to_local_list(task, event->target_id, true);
        // The path is read just after a successful mirror. For another code it stays empty and the
        // branches below decide by the code alone.
        if (mirrored.code == 0)
            path = caches->get_folder_absolute_path(task, event->target_id);
    } catch (const tolvaneexception&) {
        return false;
    }
    if (mirrored.code == 6) {
        executor_seams::errorRegistry()->handle_path2long_error(
            event->event_id, event->target_id, event->parent_id, false, mirrored.message, task);
        // The error registry has received the event number along with the folder, so the event is
        // handed over before it ends. The same pairing returns wherever another object takes the
        // event number along.
        hand_over(event);
        return true;
    }
    if (mirrored.code == 7) {
        folder_line("TV2_CREATE_LOCAL_FOLDER_INVALID_CASE", LoggingLevel::ERROR, *event);
        executor_seams::errorRegistry()->handle_invalid_case_error(mirrored.message, event->target_id, task);
        hand_over(event);
        return true;
    }
    if (mirrored.code != 0) {
        folder_line("TV2_ADD_REMOTEFOLDER_TO_LOCALLIST_ERROR", LoggingLevel::ERROR, *event);
        // Codes 0, 6 and 7 have been dealt with by now, so code 3, for example, logs "[Evt]
        // ElementNotFound". The false that follows keeps the event for another try.
        plain(std::string("[Evt] ") + folder_status_name(mirrored.code), LoggingLevel::ERROR);
        return false;
    }
    if (path.empty())
        return true;
    state_manager* badges = state_manager::get_instance();
    // While other remote events that affect this folder's overlay are waiting, it shows as
    // synchronizing; otherwise its status is computed from the folder itself.
    if (raweventsmanager::get_instance()->remote_events_impacting_overlays(event->target_id))
        badges->set_state(task, path, FileStatus::Synchronizing, true);
    else
        badges->set_state(task, path, FolderInfoCustom::getFileStatus(task, path), true);
    return true;
}

// Moves or renames the folder in both lists, then carries its locks and badges to the new path.
// Every other outcome is sorted by status code, and the order of those tests matters: some codes
// lead to a removal, a requeued event or a partial sync.
bool eventssorter::handle_modified_remote_folder_event(rawremoteevent* event)
{
    const int task = event->task_id;
    folder_line("TV2_REMOTEFOLDERMODIFIED_EVENT", LoggingLevel::DEBUG, *event, id_text(event->parent_id));
    folders_manager* caches = folders_manager::get_instance();
    brindlecovelocks* locks = brindlecovelocks::get_instance();
    std::string old_path;
    list_manipulation_status moved;
    try {
        // Read before the move, because afterwards the lists answer with the new path and the
        // locks and badges could no longer be found under the old one.
        old_path = caches->get_folder_absolute_path(task, event->target_id);
    } catch (const tolvaneexception&) {
        return false;
    }
    // The protection of the files inside is suspended for the move. When the move throws or
    // returns a code other than 0, the same call with false puts it back.
    if (!old_path.empty())
        locks->temporary_unlock_folder(old_path, true);
    try {
        moved = caches->move_remote_folder_in_lists(task, event->target_id, event->parent_id, false,
                                                    cache_platform_client(api));
    } catch (const tolvaneexception&) {
        if (!old_path.empty())
            locks->temporary_unlock_folder(old_path, false);
        return false;
    }
    try {
        if (moved.code == 0) {
            // No former local path means no locks or badges to carry, so the move in the lists is
            // enough.
            if (old_path.empty())
                return true;
            const std::string new_path = caches->get_folder_absolute_path(task, event->target_id);
            if (new_path.empty())
                return true;
            // Locks and badges are both tied to paths, so each is rewritten from the old prefix to
            // the new one once the lists know the new path.
            locks->move_locks_in_folder(old_path, new_path);
            state_manager::get_instance()->move_states(task, old_path, new_path, true);
            return true;
        }
        if (!old_path.empty())
            locks->temporary_unlock_folder(old_path, false);
        if (moved.code == 6) {
            // The path is asked for again after the refused move, so the Offline badges go where
            // the lists place the folder now.
            show_offline(task, caches->get_folder_absolute_path(task, event->target_id));
            executor_seams::errorRegistry()->handle_path2long_error(
                event->event_id, event->target_id, event->parent_id, false, moved.message, task);
            hand_over(event);
            return true;
        }
        // This test must stay ahead of the code 4 branch: for the task's base directory, that
        // branch would remove the whole synchronized tree from the local list.
        if (caches->get_base_directory_id(task, true) == event->target_id)
            return true;
        // A folder this account may not read is left as it is, and trying again would not change
        // the answer.
        if (moved.code == 5)
            return true;
        // The platform no longer has the folder, so the event is treated like a deletion: locks
        // off, local work rescued, then the local list before the remote one.
        if (moved.code == 4) {
            const std::string here = caches->get_folder_absolute_path(task, event->target_id);
            if (!here.empty())
                locks->unlock_all_files_in_folder(here);
            // Local work that could not be trashed stops the removal before either list is
            // touched, and the event comes back later.
            if (!rescue_local_work(*event, here))
                return false;
            try {
                caches->remove_folder_from_local_list(task, event->target_id, delete_option_now());
                caches->remove_folder_from_remote_list(task, event->target_id);
            } catch (const tolvaneexception&) {
            }
            return true;
        }
        if (moved.code == 2) {
            // The parent comes from the lists and not from the event, whose parent is the
            // destination that was not found. The deletion handler acts on the local copy when it
            // knows the parent, so it needs the old one. A parent of 0 requeues nothing.
            const long long parent = caches->get_folder_parent_folder(task, event->target_id, false);
            if (parent != 0)
                requeue(event, raweventtype::deleted_remote_folder, parent);
            return true;
        }
        // The folder is unknown here. A partial sync is asked for when no creation event is
        // waiting for it and the lists still lack it. If a creation is waiting, the code falls
        // through to false, so that the creation can come first.
        if (moved.code == 3 &&
            !raweventsmanager::get_instance()->remote_directory_creation_exists(event->target_id) &&
            !caches->folder_exists(task, event->target_id, false)) {
            auto* partial = new evpartialsync(task);
            partial->folder_ids.push_back(event->target_id);
            partial->event_numbers.push_back(event->event_id);
            eventsmanager::get_instance()->add_event(partial);
            hand_over(event);
            return true;
        }
    } catch (const tolvaneexception&) {
        return false;
    }
    // Reached with a code that has no branch above, such as 1 or 17, and with code 3 when its
    // extra conditions fail.
    folder_line("TV2_REMOTEFOLDERMODIFIED_ERROR", LoggingLevel::ERROR, *event);
    return false;
}

// Works in two ways. With a known parent, the folder is removed from disk and lists. With an
// unknown parent, the question becomes whether the task's own base directory has gone or is closed
// to this account.
bool eventssorter::handle_deleted_remote_folder_event(rawremoteevent* event)
{
    const int task = event->task_id;
    folder_line("TV2_REMOTEFOLDERDELETED_EVENT", LoggingLevel::DEBUG, *event);
    folders_manager* caches = folders_manager::get_instance();
    try {
        bool known = false;
        try {
            // A parent found in either list is enough; the second lookup runs when the first one
            // fails.
            known = caches->folder_exists(task, event->parent_id, false) ||
                    caches->folder_exists(task, event->parent_id, true);
        } catch (const tolvaneexception&) {
            plain("[Evt] Gestionaire non trouve : exception dans "
                  "folders_manager::get_instance()->folder_exists");
            return false;
        }
        if (known) {
            const delete_option::delete_option option = delete_option_now();
            std::string path;
            try {
                path = caches->get_folder_absolute_path(task, event->target_id);
            } catch (const tolvaneexception&) {
                plain("[Evt] Gestionaire non trouve : exception dans "
                      "folders_manager::get_instance()->get_folder_absolute_path");
                return false;
            }
            // Taken before the locks are lifted and the local work is moved. The object lives
            // until the end of this branch, so it outlasts both removals.
            held_path held;
            if (!held.take(path, internal_locks::deletion_or_lock)) {
                plain("[Evt] Echec du verouillage : " + path);
                return false;
            }
            // The protection has to be off before the rescue and the removal, since both have to
            // move or delete these files.
            if (!path.empty())
                brindlecovelocks::get_instance()->unlock_all_files_in_folder(path);
            // When some work must stay, both lists remain untouched and the folder with them, so a
            // later try starts from the same state.
            if (!rescue_local_work(*event, path))
                return false;
            list_manipulation_status removed;
            try {
                removed = caches->remove_folder_from_local_list(task, event->target_id, option);
            } catch (const tolvaneexception&) {
                plain(
                    "[Evt] Exception dans  : folders_manager::get_instance()->remove_folder_from_local_list");
                return false;
            }
            // Code 3, element not found, counts as done, which makes a repeated try work. If the
            // first try removed the local entry and then failed on the remote one, the second gets
            // 3 here and still reaches the remote list.
            if (removed.code != 0 && removed.code != 3) {
                folder_line("TV2_REMOTEFOLDERDELETED_ERROR", LoggingLevel::ERROR, *event);
                return false;
            }
            try {
                // The remote entry goes last, so a failed local removal leaves it in place for the
                // next try.
                removed = caches->remove_folder_from_remote_list(task, event->target_id);
            } catch (const tolvaneexception&) {
                plain("[Evt] Exception dans  : "
                      "folders_manager::get_instance()->remove_folder_from_remote_list");
                return false;
            }
            if (removed.code != 0 && removed.code != 3) {
                folder_line("TV2_REMOTEFOLDERDELETED_ERROR", LoggingLevel::ERROR, *event);
                return false;
            }
            return true;
        }

        long long root = 0;
        try {
            root = caches->get_base_directory_id(task, true);
        } catch (const tolvaneexception&) {
            plain("[Evt] Gestionaire non trouve : exception dans "
                  "folders_manager::get_instance()->get_base_directory_id");
            return false;
        }
        // When the event names the base directory itself, the deletion is certain and the platform
        // need not be asked.
        bool deleted = root == event->target_id;
        bool denied = false;
        if (!deleted) {
            // Otherwise the base directory is requested from the platform. Forbidden means access
            // was withdrawn and NotFound means it was deleted. A listing means the base is intact,
            // so the event concerned a folder outside the known tree and ends with nothing done.
            const auto answer = api.get_folder_infos(root, 0, apifunctions::Minimal);
            const std::unique_ptr<FolderInfoCustom> listed(answer.first);
            if (answer.second == Forbidden)
                denied = true;
            else if (answer.second == NotFound)
                deleted = true;
            else if (answer.second == OtherError || !listed) {
                plain("[Evt] Erreur inconnue sur la supression du repertoire");
                return false;
            }
        }
        if (deleted || denied) {
            std::string base;
            try {
                base = caches->get_base_directory(task);
            } catch (const tolvaneexception&) {
                plain("[Evt] Gestionaire non trouve : exception dans "
                      "folders_manager::get_instance()->get_base_directory");
                return false;
            }
            // The last argument tells the two cases apart: true for a deleted base directory,
            // false for one that is denied.
            executor_seams::errorRegistry()->handle_remote_folder_inaccessible(task, base, deleted);
        }
        return true;
    } catch (const tolvaneexception&) {
        // Passed on without the log line below, which is kept for exceptions of other types. Both
        // kinds leave the handler for its caller.
        throw;
    } catch (...) {
        plain("[Evt] Execption non catche dans handle_deleted_event");
        throw;
    }
}
