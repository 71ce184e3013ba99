// Folders created, renamed or moved on the platform: the local copy, both
// trees, the platform locks and the badges follow.
#include "engine/EventManager.h"
#include "engine/EventWorker.h"
#include "engine/event_error.h"
#include "engine/executor_log.h"
#include "engine/folder_remake.h"
#include "engine/folder_rescue.h"
#include "engine/listing_keeper.h"
#include "engine/remote_folder_decisions.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/apimanager.h"
#include "api/cache_platform_client.h"
#include "engine/task_lookup.h"
#include "model/brindlecovelocks.h"
#include "model/folders_manager.h"
#include "model/state_manager.h"
#include "storage/databasesynchronisation.h"

#include <QFile>
#include <QFileInfo>
#include <memory>

namespace {

namespace folder_decide = remote_folder_decisions;
using listing = std::unique_ptr<FolderInfoCustom>;

// Takes ownership of the raw pointer in the answer and drops the status. A failed read may give an
// empty listing, so callers test the pointer before using it.
listing take(const std::pair<FolderInfoCustom*, ApiResponse>& answer)
{
    return listing(answer.first);
}

// The folder's empty hidden marker, written only in a real folder inside the
// task folder.
void writeMarker(int task, const std::string& folder, long long id)
{
    const std::string base = folders_manager::get_instance()->get_base_directory(task);
    const QString dir = QString::fromStdString(folder);
    if (!genericfilesystem::is_sub_path(base, folder, false) || QFileInfo(dir).isSymLink())
        return;
    // With folder /data/a and id 42 the marker is /data/a/.42.bcd_cache. The leading dot also
    // makes FolderWatcher ignore it, so writing it raises no local event.
    QFile marker(dir + QStringLiteral("/.") + QString::number(id) + QStringLiteral(".bcd_cache"));
    // ReadWrite creates a missing file and leaves the content of an existing one alone, where
    // WriteOnly would truncate it. A failure to open is passed over in silence.
    if (marker.open(QIODevice::ReadWrite))
        marker.close();
}

// Only type, task, target and parent are filled in. A caller that needs priority or the id of the
// platform event sets it afterwards.
RemoteEventEntity folderEvent(RemoteEventEntity::EventType type, int task, long long target, long long parent)
{
    RemoteEventEntity generated(RemoteEventEntity::Generated);
    generated.setEventType(type);
    generated.setTaskId(task);
    generated.setTargetId(target);
    generated.setParentId(parent);
    return generated;
}

// The type is chosen by the caller: a creation adds an Add counter for the new path, and a move
// that did not follow on disk withdraws a Delete counter for the old path.
LocalEventEntity counterAt(int task, const std::string& path, LocalEventEntity::EventType type)
{
    LocalEventEntity counter(LocalEventEntity::Counter);
    counter.setTaskId(task);
    counter.setEventType(type);
    counter.setSourcePath(path);
    return counter;
}

} // namespace

// Posts a priority AddDir for a parent the remote tree does not know yet. If the grandparent is
// missing too, handling that AddDir in remoteFolderCreated leads back here, so a missing branch is
// climbed one level at a time. The caller gets no result: a failure is only logged.
void EventWorker::askForParentFolder(const QSharedPointer<RemoteEventEntity>& event, int task,
                                     long long parent)
{
    const apifunctions api = apimanager::get_instance()->get_api();
    EventManager* manager = coordinator();
    // Several children of one missing parent may arrive together; a creation already waiting is
    // enough for all of them.
    if (manager->hasRemoteFolderEventCreation(parent, false))
        return;
    const std::pair<FolderInfoCustom*, ApiResponse> answer =
        api.get_folder_infos(parent, 0, apifunctions::Minimal);
    const listing read(answer.first);
    int status = answer.second;
    bool posted = false;
    const std::optional<SyncTask> owner = task_lookup::task(task);
    if (answer.second == ApiResponse::Ok && read && owner) {
        // Only the status of this call is used, not the path: the parent is created only if the
        // platform can place it relative to the task's remote folder.
        const std::pair<std::string, ApiResponse> where =
            api.get_element_path(owner->remoteFolderId, parent, false);
        if (where.second == ApiResponse::Ok) {
            // The grandparent's id goes along, so a non-zero one spares remoteFolderCreated the
            // extra read it makes for a parent id of 0.
            RemoteEventEntity create = folderEvent(RemoteEventEntity::AddDir, task, parent, read->parent_id);
            create.setPriority(true);
            posted = manager->addRemoteEvent(create, true);
        }
        // The folder itself was read, so a failure from here on comes from its path or from
        // posting the event. The code of the successful read must not appear as the error in the
        // message below.
        status = 0;
    }
    if (!posted) {
        if (answer.second == ApiResponse::Forbidden)
            executorlog::warning(
                "[RmtE] Impossible de recuperer les infos du dossier parent (erreur 403), %0", *event);
        else if (answer.second == ApiResponse::NotFound)
            executorlog::warning(
                "[RmtE] Impossible de recuperer les infos du dossier parent (erreur 404), %0", *event);
        else
            enginelog::warn(QString::fromUtf8(
                                "[RmtE] Impossible de recuperer les infos du dossier parent (erreur %0), %1")
                                .arg(status)
                                .arg(QString::fromStdString(event->toString()))
                                .toStdString());
    }
}

// Adds the folder to the remote tree first, then to the local tree, and last sets its badge and
// sync type. The result is true when nothing is left to do, which includes a folder that has
// vanished from the platform. An exception from either tree drops the event, while a refusal
// returns false without dropping it here.
bool EventWorker::remoteFolderCreated(QSharedPointer<RemoteEventEntity> event)
{
    const apifunctions api = apimanager::get_instance()->get_api();
    if (!checkTaskIdOrDrop(event))
        return false;
    if (ownCreationGoneFromDisk(event, own_creations::folder))
        return true;
    const int task = event->getTaskId();
    const long long target = event->getTargetId();
    folders_manager* folders = folders_manager::get_instance();
    EventManager* manager = coordinator();

    // A parent id of 0 means unknown. It is replaced only when the platform names COMPANY as the
    // parent; for another parent, or after a failed read, the 0 is handed on to the remote tree.
    if (event->getParentId() == 0) {
        const listing read = take(api.get_folder_infos(target, 0, apifunctions::Complete));
        if (read && read->parent_id == COMPANY)
            event->setParentId(COMPANY);
    }
    const long long parent = event->getParentId();

    const cache_platform_client client(api);
    // Kept only when its files come next: they take their records from it.
    listing_keeper platform(client, recordsComeFromFolder(task, target));
    int remote = list_code::other_failure;
    try {
        remote = folders->add_folder_to_remote_list(task, target, parent, platform).code;
    } catch (const tolvaneexception&) {
        event->setErrorType(event_error::CacheFailure);
        executorlog::error("[RmtE] Abandon evenement, erreur ajout dossier distant, %0", *event);
        event->dropEvent();
        return false;
    }
    // The tree's code is turned into an error and a next step. The error is set before the switch,
    // so each branch that leaves early already carries it.
    const folder_decide::remote_addition_verdict taken = folder_decide::after_remote_tree(remote);
    if (taken.error != 0)
        event->setErrorType(taken.error);
    switch (taken.next) {
    case folder_decide::after_remote_addition::go_on:
        // The listing can be taken only after the addition above, since it is that call which
        // reads the platform through the keeper.
        keepFolderListing(task, target, platform.take(target));
        break;
    case folder_decide::after_remote_addition::ask_for_parent:
        askForParentFolder(event, task, parent);
        return false;
    case folder_decide::after_remote_addition::gone:
        executorlog::info("[RmtE] Dossier n'existe plus, evenement cloture, %0", *event);
        return true;
    case folder_decide::after_remote_addition::no_right:
        executorlog::warning("[RmtE] Abandon evenement, droits insuffisants, %0", *event);
        return false;
    case folder_decide::after_remote_addition::no_connection:
        return false;
    case folder_decide::after_remote_addition::failed:
        enginelog::error(QString::fromUtf8("[RmtE] Erreur lors de l'ajout en BDD, erreur=%0, %1")
                             .arg(remote)
                             .arg(QString::fromStdString(event->toString()))
                             .toStdString());
        return false;
    }

    int local = list_code::other_failure;
    try {
        // The remote tree must hold the folder by now: each outcome above other than go_on has
        // already returned.
        local = folders->add_folder_to_local_list(task, target, true).code;
    } catch (const tolvaneexception&) {
        event->setErrorType(event_error::CacheFailure);
        executorlog::error("[RmtE] Abandon evenement, erreur ajout dossier local, %0", *event);
        event->dropEvent();
        return false;
    }

    // This block runs before the verdict on the local addition is read. A folder that has a path
    // in the tree therefore gets its counter, own-write record, icon and marker even if the
    // verdict then ends the event.
    const std::string path = folders->get_folder_absolute_path(task, target);
    if (!path.empty()) {
        manager->addCounterEvent(counterAt(task, path, LocalEventEntity::Add));
        // Announced again once made: only the folder made here is its echo.
        manager->recordOwnWrite(path);
        FolderInfoCustom::updateIcon(task, target, QString::fromStdString(path), {});
        writeMarker(task, path, target);
    }

    // The log lines below cover three codes. Another refused code returns false with no message
    // here, and only the error from the verdict tells it apart.
    const folder_decide::local_addition_verdict added = folder_decide::after_local_tree(local);
    if (added.error != 0)
        event->setErrorType(added.error);
    if (!added.go_on) {
        if (local == list_code::not_in_tree)
            executorlog::warning("[RmtE] Ajout impossible en BDD, element introuvable, %0", *event);
        else if (local == list_code::other_letter_case)
            executorlog::warning("[RmtE] Dossier déjà existant dans un casse différente, %0", *event);
        else if (local == list_code::other_failure)
            executorlog::warning("[RmtE] Ajout impossible en BDD, raison inconnue, %0", *event);
        return false;
    }

    // The path is asked for again because the earlier one may have been empty without ending the
    // event. From here on an empty path only skips the badge.
    const std::string created = folders->get_folder_absolute_path(task, target);
    if (!created.empty()) {
        // While remote events that affect the badge are still waiting for this folder, it shows
        // Synchronizing; otherwise its state is computed from the folder itself.
        const FileStatus::FileStatus state = manager->hasRemoteEventImpactingOverlays(target)
                                                 ? FileStatus::Synchronizing
                                                 : FolderInfoCustom::getFileStatus(task, target);
        state_manager::get_instance()->set_state(task, created, state, true);
    }
    // The new folder follows its parent's sync type. It is first enabled as Self; under a Full
    // parent it becomes Full and keeps the badge set above, while under a Partial parent it stays
    // Self and the badge is overwritten with Online.
    const int parentType =
        static_cast<int>(databasesynchronisation::get_instance()->getFolderSyncType(task, parent));
    FolderInfoCustom::enableFolderSyncType(task, target, FolderInfoCustom::Self);
    if (parentType == FolderInfoCustom::Full)
        FolderInfoCustom::enableFolderSyncType(task, target, FolderInfoCustom::Full);
    else if (parentType == FolderInfoCustom::Partial && !created.empty())
        state_manager::get_instance()->set_state(task, created, FileStatus::Online, true);
    // The icon was first updated before the sync type was known, so it is refreshed now that the
    // type is final.
    FolderInfoCustom::updateIcon(task, target, QString(), {});
    return true;
}

// Handles a rename or a move. It checks that the event still matches the platform, finds the old
// path, lifts the locks there, moves the folder in both trees and lets after_folder_move choose
// the ending: follow on disk, remove, or create again. Once the locks are lifted, an added early
// return must also deal with them.
bool EventWorker::remoteFolderModified(QSharedPointer<RemoteEventEntity> event)
{
    const apifunctions api = apimanager::get_instance()->get_api();
    folders_manager* folders = folders_manager::get_instance();
    EventManager* manager = coordinator();
    const long long folder = event->getTargetId();
    if (event->getParentId() == 0)
        event->setParentId(folders->get_folder_parent_folder(event->getTaskId(), folder, false));

    // The complete listing is asked for only if the parent id is still 0 or is negative, as when
    // the tree had no parent to offer either.
    const apifunctions::FolderMode mode =
        event->getParentId() <= 0 ? apifunctions::Complete : apifunctions::Minimal;
    const std::pair<FolderInfoCustom*, ApiResponse> answer = api.get_folder_infos(folder, 0, mode);
    const listing read(answer.first);
    if (answer.second == ApiResponse::NotFound) {
        // A folder gone from the platform but still in the local tree gets a priority DelDir, and
        // this event is left undropped. With no local parent there is nothing to delete, so the
        // event itself is dropped.
        const long long localParent = folders->get_folder_parent_folder(event->getTaskId(), folder, true);
        if (localParent != 0) {
            executorlog::warning(
                "[RmtE] Dossier distant introuvable, generation d'evenement de creation de dossier, %0",
                *event);
            RemoteEventEntity removal =
                folderEvent(RemoteEventEntity::DelDir, event->getTaskId(), folder, localParent);
            removal.setPriority(true);
            manager->addPriorityRemoteEvent(removal);
            return false;
        }
        executorlog::warning("[RmtE] Abandon evenement, dossier distant introuvable, %0", *event);
        event->dropEvent();
        return false;
    }
    // The platform's present parent wins over the event's. If the event says parent 12 and the
    // platform answers 15, a later move has overtaken this one and it is closed as done. When the
    // read failed for a reason other than NotFound, the check is skipped and the event's parent is
    // used.
    if (answer.second == ApiResponse::Ok && read && read->parent_id != event->getParentId()) {
        executorlog::warning("[RmtE] Abandon evenement, le dossier a deja ete re-deplace, %0", *event);
        event->dropEvent();
        return true;
    }

    if (!checkTaskId(event)) {
        executorlog::warning("[RmtE] Abandon evenement, pas de tache de synchro associee, %0", *event);
        event->dropEvent();
        event->setErrorType(event_error::NoTask);
        return false;
    }
    const int task = event->getTaskId();

    // The old path is looked up in every registered task, not just the event's, because a move can
    // carry a folder from one task to another. The first task with a path wins; an empty result
    // means the folder is in none of them.
    std::string oldPath;
    try {
        for (const SyncTask& registered : task_lookup::tasks()) {
            oldPath = folders->get_folder_absolute_path(registered.taskId, folder);
            if (!oldPath.empty())
                break;
        }
    } catch (const tolvaneexception&) {
        executorlog::error("[RmtE] Abandon evenement, erreur gestionnaire de tache, %0", *event);
        event->setErrorType(event_error::CacheFailure);
        event->dropEvent();
        return false;
    }

    // The locks on the old folder are lifted before the trees move it. Afterwards they are either
    // carried over to the new path or put back on the old one.
    brindlecovelocks* locks = brindlecovelocks::get_instance();
    if (!oldPath.empty())
        locks->temporary_unlock_folder(oldPath, true);

    const cache_platform_client platform(api);
    int status = list_code::other_failure;
    try {
        const std::string newParent = folders->get_folder_absolute_path(task, event->getParentId());
        // The new parent may be gone from the disk, its local deletion still
        // on its way: made again, the moved folder keeps a place and the
        // deletion then finds content the platform has.
        if (!oldPath.empty() && !newParent.empty())
            remake_folder_path(*manager, task, folders->get_base_directory(task), newParent);
        status =
            folders->move_remote_folder_in_lists(task, folder, event->getParentId(), false, platform).code;
    } catch (const tolvaneexception&) {
        // The exception becomes an ordinary failure code instead of a return, so the verdict below
        // is still reached and the temporary unlock can be ended.
        status = list_code::other_failure;
    }

    // The verdict rests on three facts: the code of the move, whether the folder had a path before
    // it, and whether it is the task's own base folder.
    const folder_decide::move_verdict verdict = folder_decide::after_folder_move(
        {status, !oldPath.empty(), folders->get_base_directory_id(task, true) == folder});
    if (verdict.next == folder_decide::after_move::nothing_on_disk)
        return false;
    if (verdict.next == folder_decide::after_move::follow_on_disk) {
        // The trees have moved by now, so the same folder id gives the new path, while oldPath
        // still holds the one read before the move.
        const std::string newPath = folders->get_folder_absolute_path(task, folder);
        if (newPath.empty()) {
            executorlog::error(
                "[RmtE] Abandon evenement, impossible de récupérer le nouveau chemin d'accès, %0", *event);
            return true;
        }
        // Locks and states are kept by path, so both must be carried from the old path to the new
        // one, for the content of the folder as well.
        locks->move_locks_in_folder(oldPath, newPath);
        state_manager::get_instance()->move_states(task, oldPath, newPath, true);
        return true;
    }

    // The move did not follow on disk: the temporary unlock of the old path ends and the Delete
    // counter for that path is withdrawn.
    if (!oldPath.empty()) {
        locks->temporary_unlock_folder(oldPath, false);
        manager->removeCounterEvent(counterAt(task, oldPath, LocalEventEntity::Delete));
    }
    if (verdict.error != 0)
        event->setErrorType(verdict.error);

    switch (verdict.next) {
    case folder_decide::after_move::remove_no_right: {
        // A parent of 0 means the tree no longer knows the folder, so there is nothing to delete
        // and no event is posted.
        const long long parent = folders->get_folder_parent_folder(task, folder, false);
        if (parent != 0)
            manager->addRemoteEvent(folderEvent(RemoteEventEntity::DelDir, task, folder, parent), true);
        break;
    }
    case folder_decide::after_move::remove_vanished:
        // This ending returns the result of the removal itself, not verdict.handled, because
        // content that could not be rescued must leave the event undone.
        return removeVanishedFolder(event);
    case folder_decide::after_move::remove_out_of_scope: {
        const long long parent = folders->get_folder_parent_folder(task, folder, false);
        if (parent != 0) {
            RemoteEventEntity removal = folderEvent(RemoteEventEntity::DelDir, task, folder, parent);
            // Unlike the removal for lack of rights, this one carries the id of the platform event
            // that caused it.
            removal.setEventId(event->getEventId());
            manager->addRemoteEvent(removal, true);
        }
        break;
    }
    case folder_decide::after_move::create_again:
        createMovedFolderAgain(event, !oldPath.empty());
        break;
    case folder_decide::after_move::unhandled:
        executorlog::warning("[RmtE] Evenement non traité ppour une raison inconnue, %0", *event);
        break;
    default:
        break;
    }
    return verdict.handled;
}

// Replaces a move by a deletion at the old place and a creation at the new one. The deletion is
// posted as an event, while the creation is run directly with the caller's own event.
void EventWorker::createMovedFolderAgain(const QSharedPointer<RemoteEventEntity>& event, bool wasOnDisk)
{
    folders_manager* folders = folders_manager::get_instance();
    const long long folder = event->getTargetId();
    if (wasOnDisk) {
        // The deletion is posted for the first task that still has a parent for the folder, and
        // the search stops there.
        for (const SyncTask& registered : task_lookup::tasks()) {
            const long long parent = folders->get_folder_parent_folder(registered.taskId, folder, false);
            if (parent == 0)
                continue;
            coordinator()->addRemoteEvent(
                folderEvent(RemoteEventEntity::DelDir, registered.taskId, folder, parent), true);
            break;
        }
    }
    // The caller's event object changes type here and stays an AddDir after the return.
    event->setEventType(RemoteEventEntity::AddDir);
    if (!remoteFolderCreated(event))
        executorlog::warning("[RmtE] Impossible de créer le dossier qui a été renommé ou déplacé, %0",
                             *event);
    // The partial sync is asked for even when the creation failed; its last argument makes it
    // recursive, to bring in what lies below the folder.
    makePartialSync(event->getEventId(), true, folder, event->getTaskId(), true);
}

// Local data is saved before the trees are touched. If the rescue keeps something back, the method
// returns false with the folder and both tree records in place, so a later attempt starts from the
// same state. Without a path on disk only the trees are cleaned.
bool EventWorker::removeVanishedFolder(const QSharedPointer<RemoteEventEntity>& event)
{
    const int task = event->getTaskId();
    const long long folder = event->getTargetId();
    folders_manager* folders = folders_manager::get_instance();
    const std::string path = folders->get_folder_absolute_path(task, folder);
    if (!path.empty()) {
        // The locks in the folder are released before its content is moved to the Trash or
        // deleted.
        brindlecovelocks::get_instance()->unlock_all_files_in_folder(path);
        const folder_rescue::outcome saved =
            folder_rescue::rescue(task, path, *coordinator(), event->toString());
        if (saved.trashed > 0)
            enginelog::error(enginelog::tr("TV_GUI_NOT_SYNC_DATA_DELETED_MAC"), guilogging::ERROR);
        // What the Trash refused stays, and so does the folder.
        if (saved.kept > 0)
            return false;
    }
    // This call also deletes the folder on disk, so it must stay after the rescue and after the
    // test on what was kept.
    folders->remove_folder_from_local_list(task, folder, delete_option::delete_on_disk);
    folders->remove_folder_from_remote_list(task, folder);
    return true;
}
