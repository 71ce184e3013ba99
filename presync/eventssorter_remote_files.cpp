// The platform created, moved or renamed, or deleted a file: downloads go to
// the handler threads, moves and deletions are applied to both trees and the
// disk, with the badges and the local protection of the file's lock.
#include "presync/eventssorter.h"

#include "MiscClasses/tolvaneexception.h"
#include "api/cache_platform_client.h"
#include "engine/command_seams.h"
#include "engine/executor_seams.h"
#include "errors/error_manager.h"
#include "model/brindlecovelocks.h"
#include "model/folders_manager.h"
#include "model/internal_locks.h"
#include "model/rawevents.h"
#include "model/state_manager.h"
#include "presync/eventsmanager.h"
#include "presync/pipelinewait.h"
#include "presync/raweventsmanager.h"
#include "presync/remotesort.h"

using namespace remotesort;

namespace {

const char* const remote_force_key = "force_versions_check";
const char* const error_already_reported_key = "error_already_reported";

// Presence is enough: the value stored under the key is not read.
bool remote_flagged(rawremoteevent* event, const char* key)
{
    return event->has_infos() && event->get_infos()->exists(key);
}

template <typename... More>
void file_line(const char* key, LoggingLevel level, const rawremoteevent& event, const More&... more)
{
    // The target, task and event ids come first, in this order, and extra values follow them; a
    // message used with this helper has to expect that order.
    keyed(key, level, id_text(event.target_id), task_text(event.task_id), id_text(event.event_id), more...);
}

// The platform lock recorded for a file's local copy, lifted while the
// handler works on it and put back when the work failed.
class lifted_lock
{
public:
    // False when the protection could not be lifted.
    bool lift(const std::string& path)
    {
        // Kept even when empty: state_ then stays NoLock, and a later restore or apply does
        // nothing.
        path_ = path;
        if (path.empty())
            return true;
        // Also fills owner_, which is needed to record a lock of someone else again.
        state_ = brindlecovelocks::get_instance()->get_lock_info(path, owner_);
        if (state_ == LockType::NoLock)
            return true;
        // When this fails, the callers leave at once without restoring, since the lock was not
        // lifted.
        return brindlecovelocks::get_instance()->unlock(path);
    }
    // Records the lock again at `path` (its old place unless told).
    void restore(int task) const { apply(task, path_); }
    // True when a lock was applied; a lock of someone else that cannot be
    // recorded leaves the badge Offline rather than showing the file free.
    bool apply(int task, const std::string& path) const
    {
        // False here means there was no lock to carry over or no path to put it on; the badge is
        // left as it is.
        if (path.empty() || state_ == LockType::NoLock)
            return false;
        const bool mine = state_ == LockType::LockedByMe;
        // The owner is passed only for someone else's lock; one's own is recorded with an empty
        // owner.
        if (brindlecovelocks::get_instance()->lock(path, mine, mine ? std::string() : owner_, false))
            return true;
        // A lock of this user that cannot be recorded is shown as no lock, and the file's status
        // is left as it is.
        if (mine)
            state_manager::get_instance()->set_lock_type(task, path, LockType::NoLock, true);
        else
            state_manager::get_instance()->set_state(task, path, FileStatus::Offline, LockType::NoLock, true);
        return false;
    }
    LockType::LockType state() const { return static_cast<LockType::LockType>(state_); }

private:
    std::string path_;
    std::string owner_;
    int state_ = LockType::NoLock;
};

// The parent folder that was just added or confirmed has no local path: the
// caches are not what they should be. Reported once per raw event.
bool report_corrupted_cache(rawremoteevent* event, const char* key, const char* reason)
{
    // The return value false keeps the event, so this would run on each new pass. The mark on the
    // event limits the log line and the support report to the first one.
    if (!remote_flagged(event, error_already_reported_key)) {
        const std::string text = internationalizationmanager::get_instance()->get_translation_for(
            key, id_text(event->target_id), task_text(event->task_id), id_text(event->event_id),
            id_text(event->parent_id));
        plain(text, LoggingLevel::ERROR);
        // The support report is optional and is sent only when one is installed; the log line
        // above is written either way.
        if (command_seams::support_report_slot().installed())
            command_seams::supportReport()->automatic_report(reason, text);
        event->get_infos()->set(error_already_reported_key, true);
    }
    return false;
}

} // namespace

// The download goes to the handler threads with the event id.
static void hand_off_download(rawremoteevent* event, const std::string& folder_path)
{
    // Reads the event's number for the download, so hand_over must stay the last step. The force
    // mark is copied before the event is queued, because the handler threads may take it from then
    // on.
    auto* download =
        new evdownloadfile(event->event_id, folder_path, event->target_id, event->parent_id, event->task_id);
    if (remote_flagged(event, remote_force_key))
        download->get_infos()->set(remote_force_key, true);
    eventsmanager::get_instance()->add_event(download);
    hand_over(event);
}

bool eventssorter::handle_created_remote_file_event(rawremoteevent* event)
{
    const int task = event->task_id;
    file_line("TV2_REMOTEFILECREATED_EVENT", LoggingLevel::DEBUG, *event, id_text(event->parent_id));
    folders_manager* caches = folders_manager::get_instance();
    list_manipulation_status parent;
    std::string folder_path;
    try {
        // The parent folder must be in place locally before the file can be downloaded into it.
        // Its path is read only for code 0; for the other codes folder_path stays empty and is not
        // used.
        parent = caches->add_folder_to_local_list(task, event->parent_id, true);
        if (parent.code == 0)
            folder_path = caches->get_folder_absolute_path(task, event->parent_id);
    } catch (const tolvaneexception&) {
        return false;
    }
    switch (parent.code) {
    case 0:
        break;
    case 3:
        // Code 3 ends the event without a download or a message.
        return true;
    case 6:
        // The error entry receives the event's number, so hand_over comes after it, as with a
        // download. The event is then finished here.
        executor_seams::errorRegistry()->handle_path2long_error(event->event_id, event->target_id,
                                                                event->parent_id, true, parent.message, task);
        hand_over(event);
        return true;
    case 7:
        file_line("TV2_CREATE_LOCAL_PARENT_FOLDER_INVALID_CASE", LoggingLevel::ERROR, *event,
                  id_text(event->parent_id));
        executor_seams::errorRegistry()->handle_invalid_case_error(parent.message, event->parent_id, task);
        hand_over(event);
        return true;
    default:
        file_line("TV2_REMOTEFILECREATED_EVENT", LoggingLevel::DEBUG, *event, id_text(event->parent_id));
        return false;
    }
    // Code 0 promised a folder, so an empty path means the caches contradict each other. Nothing
    // is downloaded and the event is kept.
    if (folder_path.empty())
        return report_corrupted_cache(event, "TV2_CREATED_REMOTE_FILE_CACHE_ERROR", "local_cache_corrupted1");
    hand_off_download(event, folder_path);
    return true;
}

bool eventssorter::handle_modified_remote_file_event(rawremoteevent* event)
{
    const int task = event->task_id;
    folders_manager* caches = folders_manager::get_instance();
    state_manager* badges = state_manager::get_instance();
    std::string old_path;
    try {
        // Must be read before the move, because the lists give the new place afterwards. The old
        // path is still needed to remove the badge and restore the lock.
        old_path = caches->get_file_absolute_path(task, event->target_id, true);
    } catch (const tolvaneexception&) {
        return false;
    }
    lifted_lock lock;
    // The protection has to be off before the file is moved. If it cannot be lifted nothing has
    // changed yet, and the event simply comes back.
    if (!lock.lift(old_path))
        return false;
    list_manipulation_status moved;
    try {
        moved = caches->move_remote_file_in_lists(task, event->target_id, event->parent_id,
                                                  cache_platform_client(api));
    } catch (const tolvaneexception&) {
        // The move did not complete, so the lock goes back to the old path.
        lock.restore(task);
        return false;
    }
    try {
        if (moved.code == 0) {
            if (!old_path.empty())
                badges->remove_state(task, old_path, false);
            const std::string new_path = caches->get_file_absolute_path(task, event->target_id, true);
            if (!new_path.empty()) {
                // The plain Ok badge has to come before apply(): if a lock of someone else cannot
                // be recorded, apply() sets the badge to Offline, and a later Ok would hide that.
                // The lock type is added only after the lock was really recorded.
                badges->set_state(task, new_path, FileStatus::Ok, LockType::NoLock, true);
                if (lock.apply(task, new_path))
                    badges->set_lock_type(task, new_path, lock.state(), true);
            }
            const std::string folder_path = caches->get_folder_absolute_path(task, event->parent_id);
            if (folder_path.empty())
                return report_corrupted_cache(event, "TV2_MODIFIED_REMOTE_FILE_CACHE_ERROR",
                                              "local_cache_corrupted2");
            keyed("TV2_REMOTEFILEMODIFIED_EVENT", LoggingLevel::DEBUG, id_text(event->target_id), old_path,
                  task_text(task), id_text(event->event_id), id_text(event->parent_id), folder_path);
            // A move or rename is followed by a download too, into the folder that now holds the
            // file.
            hand_off_download(event, folder_path);
            return true;
        }
        if (moved.code == 6) {
            // The new path is too long, so the file is shown Offline at its old place and the
            // error entry takes over the event.
            if (!old_path.empty())
                badges->set_state(task, old_path, FileStatus::Offline, LockType::NoLock, true);
            executor_seams::errorRegistry()->handle_path2long_error(
                event->event_id, event->target_id, event->parent_id, true, moved.message, task);
            hand_over(event);
            return true;
        }
        // The remaining codes, other than 0 and 6, share this step: the lock is recorded at the
        // old path before the code is looked at.
        lock.restore(task);
        if (moved.code == 4) {
            try {
                // For code 4 the file is dropped from both lists. An exception is swallowed, and
                // the event ends whether or not the removal worked.
                caches->remove_file_from_local_list(task, event->target_id, delete_option_now());
                caches->remove_file_from_remote_list(task, event->target_id);
            } catch (const tolvaneexception&) {
            }
            return true;
        }
        if (moved.code == 5)
            return true;
        if (moved.code == 2) {
            // For code 2 the event is turned into a deletion under the parent the lists still
            // know, not the one in the event. Without such a parent there is nothing to delete and
            // the event just ends.
            const long long parent = caches->get_file_parent_folder(task, event->target_id, false);
            if (parent != 0)
                requeue(event, raweventtype::deleted_remote_file, parent);
            return true;
        }
        // For code 3 the event becomes a creation if the file is missing from at least one of the
        // two lists and no download for it is queued. For example, a file in one list but not the
        // other is created again; a file in both falls through to the error below and the event is
        // kept.
        if (moved.code == 3 && !eventsmanager::get_instance()->download_event_exists(event->target_id) &&
            (!caches->file_exists(task, event->target_id, false) ||
             !caches->file_exists(task, event->target_id, true))) {
            requeue(event, raweventtype::created_remote_file, event->parent_id);
            return true;
        }
    } catch (const tolvaneexception&) {
        return false;
    }
    file_line("TV2_REMOTEFILEMODIFIED_ERROR", LoggingLevel::ERROR, *event);
    plain("[Evt] Code erreur : " + std::to_string(moved.code));
    return false;
}

bool eventssorter::handle_deleted_remote_file_event(rawremoteevent* event)
{
    const int task = event->task_id;
    folders_manager* caches = folders_manager::get_instance();
    std::string path;
    try {
        // If neither list knows the parent folder, the file went with it and the event is
        // finished.
        if (!caches->folder_exists(task, event->parent_id, false) &&
            !caches->folder_exists(task, event->parent_id, true))
            return true;
        path = caches->get_file_absolute_path(task, event->target_id, true);
    } catch (const tolvaneexception&) {
        return false;
    }
    keyed("TV2_REMOTEFILEDELETED_EVENT", LoggingLevel::DEBUG, id_text(event->target_id), path,
          task_text(task), id_text(event->event_id));
    held_path held;
    // Uses the same kind of registration as the local deletion handler, so the two do not work on
    // one path together. A path in use sends the event back.
    if (!held.take(path, internal_locks::deletion_or_lock))
        return false;
    lifted_lock lock;
    if (!lock.lift(path))
        return false;
    const std::string target = id_text(event->target_id);
    try {
        list_manipulation_status removed;
        try {
            // Has its own try so that a failure puts the lock back; the outer catch only keeps the
            // event.
            removed = caches->remove_file_from_local_list(task, event->target_id, delete_option_now());
        } catch (const tolvaneexception&) {
            lock.restore(task);
            return false;
        }
        if (removed.code == 0) {
            bool forgotten = false;
            try {
                forgotten = caches->remove_file_from_remote_list(task, event->target_id);
            } catch (const tolvaneexception&) {
                lock.restore(task);
                return false;
            }
            // The badge goes only when both lists have let the file go. The lifted lock is not put
            // back, as the file it protected is gone.
            if (forgotten) {
                if (!path.empty())
                    state_manager::get_instance()->remove_state(task, path, true);
                return true;
            }
            lock.restore(task);
            file_line("TV2_REMOTEFILEDELETED_ERROR2", LoggingLevel::ERROR, *event, target);
            return false;
        }
        // The local removal was refused, so the file stays and gets its lock back first. The
        // branches below look for what stands in the way.
        lock.restore(task);
        eventsmanager* typed = eventsmanager::get_instance();
        if (raweventsmanager::get_instance()->remote_file_creation_exists(event->target_id)) {
            // A creation still queued: this deletion comes back after it.
        } else if (typed->download_event_exists(event->target_id)) {
            // The download leaves the queue once interrupted; waited for a
            // bounded time only, the event comes back in any case.
            typed->interrupt_download_task(event->target_id);
            // The queue is checked before each pause, so a download that leaves at once costs no
            // waiting.
            for (int tries = 0;
                 tries < DOWNLOAD_LEAVE_TRIES && typed->download_event_exists(event->target_id); ++tries)
                pipelinewait::pause(500);
        } else if (!caches->file_exists(task, event->target_id, false) ||
                   !caches->file_exists(task, event->target_id, true)) {
            // The file is already missing from at least one list, so only the remote entry is left
            // to clear and the event ends.
            caches->remove_file_from_remote_list(task, event->target_id);
            return true;
        }
    } catch (const tolvaneexception&) {
        return false;
    }
    // Reached when a creation is queued, when a download was interrupted, or when both lists still
    // hold the file. In all three cases the deletion is kept and tried again.
    file_line("TV2_REMOTEFILEDELETED_ERROR", LoggingLevel::ERROR, *event, target);
    return false;
}
