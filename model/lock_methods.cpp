/*
 * Brings locks already held on the platform into the client's own lock registry when a task
 * starts. generate_locks() walks the local and remote trees side by side, while generate_locks2()
 * asks the platform for the locked files of each Full folder; both build a local path and pass it
 * to record_lock(), which registers it and may set its state. A locked file missing from the tree
 * becomes a queued event instead. filter_lock_events() is separate and rewrites a list of raw
 * events.
 */
#include "model/lock_methods.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/protection_scope.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/RemoteEventEntity.h"
#include "model/brindlecovelocks.h"
#include "model/foldersmanip.h"
#include "model/rawevents.h"
#include "model/state_manager.h"
#include "model/sync_event_engine.h"
#include "model/tree_platform_client.h"

#include <vector>

namespace {

// task_root followed by a "/"-joined path below a tree's root ("" for the root).
std::string below_root(const std::string& task_root, const std::string& relative)
{
    if (relative.empty())
        return task_root;
    // The relative path has to bring its own leading slash, since none is added. "/data/" with
    // "/a/b" gives "/data/a/b"; a root of "/" survives the trimming and is dropped below, so the
    // result is "/a/b" and not "//a/b".
    std::string root = task_root;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root == "/" ? relative : root + relative;
}

void record_lock(int task_id, const std::string& task_root, const std::string& path,
                 const FileLockRecord& record, const std::string& user_id, bool set_states, bool log_refusal)
{
    // A folder of the task that is a link would carry the lock elsewhere.
    if (!protection_scope::allows(task_root, path)) {
        logger::log("[DBG] Cannot lock file outside its task folder : " + path);
        return;
    }
    // Ownership is decided by user id. The owner's name goes to the registry for locks of other
    // users only; for the user's own lock it is empty.
    const bool own = record.owner_id == user_id;
    const bool locked =
        brindlecovelocks::get_instance()->lock(path, own, own ? std::string() : record.owner, false);
    // A refused lock leaves the path's state untouched, so that the state does not show a lock the
    // registry does not hold.
    if (!locked) {
        if (log_refusal)
            logger::log("[DBG] Cannot lock file : " + path);
        return;
    }
    if (set_states)
        state_manager::get_instance()->set_lock_type(
            task_id, path, own ? LockType::LockedByMe : LockType::LockedBySomeoneElse, true);
}

// The parent is set only when the platform gave one.
void queue_lock_event(int task_id, const locked_file& entry)
{
    RemoteEventEntity event(RemoteEventEntity::Generated);
    event.setTaskId(task_id);
    event.setTargetId(entry.file->id);
    if (entry.parent_folder_id)
        event.setParentId(*entry.parent_folder_id);
    event.setEventType(RemoteEventEntity::Lock);
    sync_events::addRemoteEvent(event, false);
}

} // namespace

// Both folders must be non-null. They are matched by name at each level, so a remote folder
// without a local counterpart is not entered and the records below it stay in place.
void lock_methods::generate_locks(int task_id, FolderInfoCustom* local_folder,
                                  FolderInfoCustom* remote_folder, syncmode::syncmode sync_mode,
                                  const std::string& task_root, const std::string& user_id, bool set_states)
{
    const std::string folder_path =
        below_root(task_root, foldersmanip::get_folder_absolute_path(local_folder, 1));
    for (FileInfoCustom* remote_file : remote_folder->files) {
        if (remote_file->lock == nullptr)
            continue;
        // Other sync modes register nothing, yet their records are still freed below.
        if (sync_mode == syncmode::TwoWays) {
            const FileInfoCustom* local_file =
                foldersmanip::get_file_by_name(local_folder, remote_file->name, false, true);
            if (local_file != nullptr)
                record_lock(task_id, task_root, folder_path + "/" + local_file->name, *remote_file->lock,
                            user_id, set_states, false);
        }
        // Freed only after record_lock() has read it. The null keeps later readers off the freed
        // record and makes a second pass skip the file.
        delete remote_file->lock;
        remote_file->lock = nullptr;
    }
    for (FolderInfoCustom* remote_sub : remote_folder->folders) {
        FolderInfoCustom* local_sub =
            foldersmanip::get_folder_by_name(local_folder, remote_sub->name, false, true);
        if (local_sub != nullptr)
            generate_locks(task_id, local_sub, remote_sub, sync_mode, task_root, user_id, set_states);
    }
}

void lock_methods::generate_locks2(tree_platform_client& api, int task_id, FolderInfoCustom* folder,
                                   syncmode::syncmode sync_mode, const std::string& task_root,
                                   const std::string& user_id, bool set_states)
{
    logger::log("[API] Generation des locks depuis le listing de fichier local et le cache distant");
    if (folder == nullptr) {
        logger::log("[API] generate_lock2 : folder_to_lock is null");
        return;
    }
    // Keeps only the bits that make up Full, so that other flags in sync_type do not disturb the
    // comparisons below.
    const QFlags<FolderInfoCustom::SyncType> type =
        folder->sync_type & QFlags<FolderInfoCustom::SyncType>(FolderInfoCustom::Full);
    // A Partial folder makes no request itself; its children are examined one by one. The descent
    // ends at a Full folder, whose single request stands for it, and at a folder that is neither.
    if (type == FolderInfoCustom::Partial) {
        for (FolderInfoCustom* sub : folder->folders)
            generate_locks2(api, task_id, sub, sync_mode, task_root, user_id, set_states);
        return;
    }
    if (type != FolderInfoCustom::Full || sync_mode != syncmode::TwoWays)
        return;
    const std::vector<locked_file> locked = api.get_locked_files(folder->id);
    for (const locked_file& entry : locked) {
        if (entry.file == nullptr || entry.file->lock == nullptr)
            continue;
        // The platform's answer is matched by file id, and the path is then built from the node
        // found in the tree.
        const FileInfoCustom* found = foldersmanip::get_file_by_id(folder, entry.file->id, true);
        if (found == nullptr) {
            logger::log("[DBG] Generation d'un lock d'un fichier a telecharger fiid=" +
                        std::to_string(entry.file->id));
            queue_lock_event(task_id, entry);
            continue;
        }
        const std::string path = below_root(task_root, foldersmanip::get_file_absolute_path(found, 1));
        // Unlike the first synchronisation, a refusal is logged here.
        record_lock(task_id, task_root, path, *entry.file->lock, user_id, set_states, true);
    }
}

// The list owns its events: those taken out are deleted here. For example, lock A, change B,
// unlock C becomes change B, creation C, provided the answer for C has a status other than 1, 2 or
// 11.
bool lock_methods::filter_lock_events(std::list<raweventbase*>* events, tree_platform_client& api)
{
    if (events == nullptr)
        return false;
    // New events wait here until the loop ends, so that the loop does not meet them and an early
    // return can free them.
    std::list<raweventbase*> created;
    for (auto it = events->begin(); it != events->end();) {
        raweventbase* event = *it;
        const int type = event->get_type();
        if (type == raweventtype::locked_remote_file) {
            delete event;
            it = events->erase(it);
            continue;
        }
        if (type != raweventtype::unlocked_remote_file) {
            ++it;
            continue;
        }
        auto* unlock = static_cast<rawremoteevent*>(event);
        const file_parent_answer answer = api.get_file_parent_id(unlock->target_id);
        // Stops the whole pass. The pending creations are freed, the current unlock and what
        // follows it stay in the list, and events erased earlier are gone.
        if (answer.status == 11) {
            for (raweventbase* made : created)
                delete made;
            return false;
        }
        // With status 1 or 2 the unlock is dropped without a replacement.
        if (answer.status != 1 && answer.status != 2) {
            auto* creation = new rawremoteevent();
            creation->event_id = unlock->event_id;
            creation->type = raweventtype::created_remote_file;
            creation->target_id = unlock->target_id;
            creation->parent_id = answer.parent_id;
            creation->task_id = unlock->task_id;
            creation->author = unlock->author;
            created.push_back(creation);
        }
        // Must come after the creation has copied its fields from the unlock event.
        delete event;
        it = events->erase(it);
    }
    // Moves the nodes over without copying, so ownership passes to the caller's list; the
    // creations follow the events that were kept.
    events->splice(events->end(), created);
    return true;
}
