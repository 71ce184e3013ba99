/*
 * Sorts creations and deletions seen on the local disk into uploads, cache changes and lock
 * requests. A handler returns true when its event is finished and false when it must come back
 * later, sometimes with a wait time set first. A creation is checked against the filter and for
 * duplicate names, then goes to the folder or file handler; both register a folder on the platform
 * before mirroring it in the local list, and files then become upload events. A deletion holds a
 * registration on its path, may widen its target to a parent folder, and then clears both lists,
 * the locks and the badges. Office lock files are not uploaded but turned into lock or unlock
 * events for their document.
 */
#include "engine/executor_seams.h"
#include "model/local_listing.h"
#include "presync/eventssorter.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/cache_platform_client.h"
#include "errors/error_manager.h"
#include "model/brindlecovelocks.h"
#include "model/folders_manager.h"
#include "model/internal_locks.h"
#include "model/rawevents.h"
#include "model/state_manager.h"
#include "model/sync_filter.h"
#include "presync/eventsmanager.h"
#include "presync/pipelinewait.h"
#include "presync/raweventsmanager.h"
#include "presync/sorterlog.h"
#include "storage/configurationmanager.h"

#include <boost/filesystem.hpp>
#include <ctime>
#include <memory>

namespace {

const char* const office_tmp_delayed_key = "office_tmp_delayed";
const char* const force_versions_check_key = "force_versions_check";
const char* const lock_is_auto_key = "lock_is_auto";

// Tests only that the key is present, not its value, so a key stored as false would still count.
// has_infos is asked first, so an event without infos gives false.
bool flagged(rawlocalevent* event, const char* key)
{
    return event->has_infos() && event->get_infos()->exists(key);
}

void set_offline(const rawlocalevent& event)
{
    state_manager::get_instance()->set_state(event.task_id, event.path, FileStatus::Offline, true);
}

// Queues a lock or unlock request as a priority event, marked so that the lock handlers can tell
// it from one without the mark. The queue is given a raw pointer and nothing here frees it.
void post_automatic(const std::string& document, int type, int task)
{
    auto* request = new rawlocalevent(document, type, task);
    request->get_infos()->set(lock_is_auto_key, true);
    raweventsmanager::get_instance()->add_priority_event(request);
}

// The path registration the deletion handler holds; released on every way out.
class registered_path
{
public:
    // Takes over a path that the caller has already locked in internal_locks; the constructor
    // itself locks nothing.
    explicit registered_path(std::string held) : path(std::move(held)) {}
    ~registered_path()
    {
        // An empty path stands for nothing held, which is how drop() prevents the release.
        if (!path.empty())
            internal_locks::get_instance()->unlock(path);
    }
    // A copy would release the same registration a second time.
    registered_path(const registered_path&) = delete;
    registered_path& operator=(const registered_path&) = delete;
    // Replaces the path without unlocking the previous one, so the old registration must have been
    // given up or moved beforehand.
    void hold(const std::string& other) { path = other; }
    void drop() { path.clear(); }

private:
    std::string path;
};

} // namespace

// The comparison is strict: for 24 hours the limit is 86400 seconds, so a file modified exactly
// 86400 seconds ago is not older, and one of 86401 seconds is. A time that cannot be read gives
// false.
bool is_older(const std::string& path, int hours)
{
    boost::system::error_code error;
    const std::time_t modified = boost::filesystem::last_write_time(path, error);
    if (error)
        return false;
    return std::time(nullptr) - modified > static_cast<std::time_t>(hours) * 3600;
}

// An Office temporary file is put off once, 15 seconds.
static bool delay_office_temporary(rawlocalevent* event)
{
    // True means the event was put off just now, and the callers then return false to keep it. The
    // mark set on the event makes the next pass fall through to normal handling, so the delay
    // cannot repeat.
    if (!sync_filter::is_microsoft_office_temporary_file(event->path) ||
        flagged(event, office_tmp_delayed_key))
        return false;
    sorterlog::event_line("TV2_OFFICE_TMP_FILE_DELAYED", *event, LoggingLevel::DEBUG);
    event->set_wait_time(15);
    event->get_infos()->set(office_tmp_delayed_key, true);
    return true;
}

bool eventssorter::handle_created_local_event(rawlocalevent* event)
{
    const std::string& path = event->path;
    const int task = event->task_id;
    std::string base;
    try {
        // Without the base directory the filter cannot judge the path, so the event is kept for
        // another try.
        base = folders_manager::get_instance()->get_base_directory(task);
    } catch (const tolvaneexception&) {
        return false;
    }
    if (sync_filter::is_ignored_path_for_upload(path, base, false)) {
        state_manager::get_instance()->remove_state(task, path, true);
        return true;
    }
    if (delay_office_temporary(event))
        return false;
    bool duplicate = false;
    try {
        duplicate = folders_manager::get_instance()->check_normalization_duplicate(task, path);
    } catch (const tolvaneexception&) {
        return false;
    }
    // A path whose normalized name clashes with another is not uploaded. It is shown Offline and
    // the event ends, since trying again would meet the same clash.
    if (duplicate) {
        sorterlog::event_line_unknown_folder("TV2_NORMALIZATION_DUPLICATE", *event, LoggingLevel::ERROR,
                                             path);
        set_offline(*event);
        return true;
    }
    bool error = false;
    // Both kinds are tested with an error flag. An error in either test falls through to the
    // not-found case at the end, while a path that answers cleanly but is neither directory nor
    // file ends as an unknown type.
    const bool directory = genericfilesystem::is_directory(path, &error);
    if (!error && directory)
        return handle_created_local_folder(event);
    if (!error) {
        const bool file = genericfilesystem::is_file(path, &error);
        if (!error && file)
            return handle_created_local_file(event);
        if (!error) {
            sorterlog::event_line("TV2_UNKNOWN_FILE_TYPE_ERROR", *event, LoggingLevel::ERROR);
            return true;
        }
    }
    sorterlog::event_line("TV2_FILE_OR_FOLDER_NOT_FOUND_ERROR", *event, LoggingLevel::ERROR);
    // The file cannot be read any more, so an upload already under way for this path is stopped as
    // well.
    eventsmanager::get_instance()->interrupt_upload_task(path);
    return true;
}

// Handles the refusals shared by folder and file creation. The return value tells whether the
// status was one of 2, 3, 6 or 7; only then is finished set, and it is what the caller must
// return. For a file, folder is the parent while event->path is the file itself.
bool eventssorter::settle_refused_folder(rawlocalevent* event, int status, const std::string& folder,
                                         bool for_file, bool& finished)
{
    const std::string& path = event->path;
    const int task = event->task_id;
    error_manager* errors = executor_seams::errorRegistry();
    switch (status) {
    case 2:
        sorterlog::event_line_unknown_folder("TV2_CREATE_REMOTE_FOLDER_DENIED", *event, LoggingLevel::ERROR,
                                             path);
        break;
    case 6:
        sorterlog::event_line_unknown_folder("TV2_CREATE_REMOTE_FOLDER_QUOTA", *event, LoggingLevel::ERROR,
                                             path);
        errors->handle_insufficient_remote_storage_error(path, 0, 0, task);
        break;
    case 3:
        if (for_file)
            sorterlog::event_line("TV2_CREATE_REMOTE_FILE_INVALID_CASE", *event, LoggingLevel::ERROR);
        else
            sorterlog::event_line_unknown_folder("TV2_CREATE_REMOTE_FOLDER_INVALID_CASE", *event,
                                                 LoggingLevel::ERROR, path);
        // A deletion of the same name still queued may settle the clash.
        if (raweventsmanager::get_instance()->local_event_exists(folder, false, true, false)) {
            event->set_wait_time(2);
            // The refusal is settled, but the event is not: the caller returns false and tries
            // again after the wait. No badge or error is set yet, because the clash may disappear.
            finished = false;
            return true;
        }
        errors->handle_invalid_case_error(folder, api, task);
        break;
    case 7:
        sorterlog::event_line_unknown_folder("TV2_CREATE_REMOTE_FOLDER_INVALID_NAME", *event,
                                             LoggingLevel::ERROR, folder);
        errors->handle_invalid_remote_name_error(folder, task);
        break;
    default:
        return false;
    }
    // The badge goes on the event's own path, so for a file it marks the file and not the refused
    // parent.
    set_offline(*event);
    finished = true;
    return true;
}

bool eventssorter::handle_created_local_folder(rawlocalevent* event)
{
    const std::string& path = event->path;
    const int task = event->task_id;
    folders_manager* caches = folders_manager::get_instance();
    remote_folder_addition_result added;
    try {
        // The platform comes first: the local list is touched only once a folder id exists, so a
        // refused folder is not mirrored.
        added = caches->add_folder_to_remote_list(task, path, cache_platform_client(api));
    } catch (const tolvaneexception&) {
        return false;
    }
    if (added.folder_id != 0) {
        try {
            caches->add_folder_to_local_list(task, path, false);
        } catch (const tolvaneexception&) {
            return false;
        }
        // The folder may have vanished during the platform call. Its badge is then removed instead
        // of being recalculated for a path that no longer exists.
        if (genericfilesystem::exists(path))
            state_manager::get_instance()->recalculate_folder_state(task, path, true);
        else
            state_manager::get_instance()->remove_state(task, path, true);
        return true;
    }
    bool finished = false;
    if (settle_refused_folder(event, added.status, path, false, finished))
        return finished;
    // Payment required: the event waits a minute in the queue.
    if (added.status == 8)
        event->set_wait_time(PAYMENT_REQUIRED_RETRY_SECONDS);
    return false;
}

bool eventssorter::handle_created_local_file(rawlocalevent* event)
{
    const std::string& path = event->path;
    const int task = event->task_id;
    std::string document;
    // Must come before the upload steps, as an Office lock file only drives the lock of its
    // document.
    if (sync_filter::is_microsoft_office_lock(path, document, true))
        return handle_created_office_lock(event, document);

    // An upload of the same path already under way would send outdated content; the event queued
    // below replaces it.
    eventsmanager::get_instance()->interrupt_upload_task(path);
    const std::string parent = genericfilesystem::get_parent(path);
    folders_manager* caches = folders_manager::get_instance();
    remote_folder_addition_result added;
    try {
        added = caches->add_folder_to_remote_list(task, parent, cache_platform_client(api));
    } catch (const tolvaneexception&) {
        return false;
    }
    bool finished = false;
    // The status is judged before folder_id here, so a parent refused with a settled status does
    // not reach the generic error below.
    if (settle_refused_folder(event, added.status, parent, true, finished))
        return finished;
    if (added.folder_id == 0) {
        sorterlog::event_line("TV2_LOCALFILECREATED_EVENT_ERROR", *event, LoggingLevel::ERROR);
        return false;
    }
    // A refusal and an exception are treated alike: the file is not uploaded until its parent is
    // in the local list too.
    bool mirrored = false;
    try {
        mirrored = caches->add_folder_to_local_list(task, parent, false);
    } catch (const tolvaneexception&) {
        mirrored = false;
    }
    if (!mirrored) {
        sorterlog::event_line("TV2_LOCALFILECREATED_EVENT_ERROR2", *event, LoggingLevel::ERROR);
        return false;
    }
    // The upload takes the raw event's number, so it must be built before that number is cleared
    // below. The unique_ptr owns it until release() passes it to the queue.
    auto upload = std::make_unique<evuploadfile>(event->event_id, added.folder_id, path, task);
    if (flagged(event, force_versions_check_key))
        upload->get_infos()->set(force_versions_check_key, true);
    // The number travels with the upload now.
    event->event_id = 0;
    eventsmanager::get_instance()->add_event(upload.release());
    return true;
}

// Compares the lock file's age with the document's lock. A lock file 2 hours old on an unlocked
// document asks for a lock; one 30 hours old counts as left behind and asks for an unlock if the
// document is locked by this user. A lock held by someone else is left alone, and the event ends
// in every case.
bool eventssorter::handle_created_office_lock(rawlocalevent* event, const std::string& document)
{
    const std::string& path = event->path;
    state_manager::get_instance()->remove_state(event->task_id, path, true);
    if (!configurationmanager::get_instance()->get_config().autoLock || document.empty())
        return true;
    // The platform lock that matters is the document's.
    const int state = brindlecovelocks::get_instance()->get_lock_info(document);
    const bool exists = genericfilesystem::exists(path);
    if (state == LockType::NoLock) {
        // A lock file that is already gone still leads to a lock request; only one that exists and
        // is older than 24 hours is disregarded.
        if (!exists || !is_older(path, 24))
            post_automatic(document, raweventtype::locked_local_file, event->task_id);
    } else if (exists && is_older(path, 24) && state == LockType::LockedByMe) {
        post_automatic(document, raweventtype::unlocked_local_file, event->task_id);
    }
    return true;
}

bool eventssorter::handle_deleted_local_event(rawlocalevent* event)
{
    const std::string path = event->path;
    const int task = event->task_id;
    std::string base;
    try {
        base = folders_manager::get_instance()->get_base_directory(task);
    } catch (const tolvaneexception&) {
        return false;
    }
    // If the path is already registered for other work, the deletion comes back later.
    if (!internal_locks::get_instance()->lock(path, internal_locks::deletion_or_lock))
        return false;
    // Must directly follow the successful lock, so that every return below releases it, including
    // the one that only puts the event off.
    registered_path held(path);

    if (sync_filter::is_ignored_path_for_upload(path, base, false))
        return true;
    if (delay_office_temporary(event))
        return false;
    folders_manager* caches = folders_manager::get_instance();
    try {
        if (caches->check_normalization_duplicate(task, path)) {
            sorterlog::event_line_unknown_folder("TV2_NORMALIZATION_DUPLICATE", *event, LoggingLevel::ERROR,
                                                 path);
            state_manager::get_instance()->remove_state(task, path, true);
            return true;
        }
    } catch (const tolvaneexception&) {
        return false;
    }
    // The path is still on disk with the same case, so the deletion may be outdated. The caches
    // tell what was known there: a file or folder that is still of the same kind is not deleted.
    if (genericfilesystem::exists_with_case(path)) {
        long long file_id = 0;
        long long folder_id = 0;
        try {
            file_id = caches->get_path_id(task, path, true, false, false);
            folder_id = caches->get_path_id(task, path, false, true, false);
        } catch (const tolvaneexception&) {
            return false;
        }
        // Both the cache and the disk must say file. If the cache knows a file but a directory now
        // stands there, neither this test nor the next holds, and the deletion of the old element
        // goes on.
        if (file_id != 0 && folder_id == 0 && genericfilesystem::is_file(path)) {
            sorterlog::event_line("TV2_WRONG_DELETE_EVENT", *event, LoggingLevel::WARN);
            return true;
        }
        if (file_id == 0 && folder_id != 0 && genericfilesystem::is_directory(path)) {
            sorterlog::event_line("TV2_WRONG_DELETE_EVENT2", *event, LoggingLevel::WARN);
            // The folder is still there, but its content may have changed. Its tree is compared
            // with the cache and the differences are queued as new events in place of the
            // deletion.
            std::unique_ptr<FolderInfoCustom> tree(local_listing::get_folder_infos(path));
            if (!tree)
                return true;
            std::unique_ptr<std::list<rawlocalevent*>> found(caches->compare_local_cache(
                task, folder_id, path, tree.get(),
                configurationmanager::get_instance()->get_config().secureCompare));
            if (found) {
                for (rawlocalevent*& follow_up : *found) {
                    raweventsmanager::get_instance()->add_event(follow_up);
                    // The queue has the event now, so the list gives up its pointer to it.
                    follow_up = nullptr;
                }
            }
            return true;
        }
    }

    // What was deleted: P, or the highest folder above it whose name now
    // exists only in another case.
    std::string target = path;
    bool climbed = false;
    std::string parent = genericfilesystem::get_parent(path);
    // For base /d and a deleted /d/A/B/f.txt with neither /d/A/B nor /d/A found, the target moves
    // to /d/A/B and then to /d/A, and an existing /d stops the climb. An error also stops it, so a
    // folder whose absence is not established is never taken as the target.
    while (genericfilesystem::is_sub_path(base, parent, false)) {
        bool error = false;
        if (genericfilesystem::exists_with_case(parent, &error) || error)
            break;
        target = parent;
        climbed = true;
        parent = genericfilesystem::get_parent(parent);
    }
    if (target != path) {
        internal_locks* locks = internal_locks::get_instance();
        // The registration must cover what is really deleted, so it moves from the path to the
        // wider target.
        bool moved = locks->promote_lock(path, target, internal_locks::deletion_or_lock);
        // A refused promotion has already let P go.
        held.drop();
        // The promotion counts as the first try, so at most PROMOTION_TRIES - 1 plain locks
        // follow, after pauses of 200, 400, 800 and so on.
        int delay = 200;
        for (int attempt = 1; !moved && attempt < PROMOTION_TRIES; ++attempt) {
            pipelinewait::pause(delay);
            delay *= 2;
            moved = locks->lock(target, internal_locks::deletion_or_lock);
        }
        // Nothing is held at this point: the guard was emptied and the target was not obtained.
        if (!moved)
            return false;
        // From here the guard releases the target, after delete_local_element has returned.
        held.hold(target);
    }
    return delete_local_element(event, target, climbed);
}

// Expects the caller to hold the registration on target. After a climb the target is a folder, so
// the Office lock test is skipped.
bool eventssorter::delete_local_element(rawlocalevent* event, const std::string& target, bool climbed)
{
    const int task = event->task_id;
    std::string document;
    if (!climbed && sync_filter::is_microsoft_office_lock(target, document, false)) {
        state_manager::get_instance()->remove_state(task, target, true);
        // Deleting the lock file means the document was closed. An unlocked document also gets a
        // request, which the unlock handler ends at once; a lock of someone else is not touched.
        if (configurationmanager::get_instance()->get_config().autoLock && !document.empty() &&
            brindlecovelocks::get_instance()->get_lock_info(document) != LockType::LockedBySomeoneElse)
            post_automatic(document, raweventtype::unlocked_local_file, task);
        return true;
    }
    list_manipulation_status status;
    folders_manager* caches = folders_manager::get_instance();
    try {
        // Only the list entries go on the local side; keep_on_disk leaves the disk alone. An
        // exception from either call keeps the event, and both calls are then made again.
        caches->remove_path_from_local_list(task, target, delete_option::keep_on_disk);
        status = caches->remove_path_from_remote_list(task, target, cache_platform_client(api), true);
    } catch (const tolvaneexception&) {
        return false;
    }
    // A forbidden deletion is finished like a done one, as repeating it would be refused again.
    // Other codes keep the event, with locks and badges untouched.
    if (status.code != list_code::done && status.code != list_code::forbidden)
        return false;
    brindlecovelocks::get_instance()->unlock_all_files_in_folder(target);
    state_manager::get_instance()->remove_state(task, target, true);
    return true;
}
