// Remote file creation and modification: the local side is made ready (the
// parent folder exists, a rename or move is applied) and the event is left
// for the download list, which brings the content.
#include "engine/EventManager.h"
#include "engine/EventWorker.h"
#include "engine/command_seams.h"
#include "engine/event_error.h"
#include "engine/executor_log.h"
#include "engine/executor_seams.h"
#include "engine/own_change.h"
#include "engine/record_readahead.h"
#include "engine/remote_file_decisions.h"
#include "engine/remotefile_tasks.h"

#include "MiscClasses/genericfilesystem.h"
#include "api/apifunctions.h"
#include "api/apiresponse.h"
#include "api/cache_platform_client.h"
#include "errors/error_manager.h"
#include "model/FolderInfoCustom.h"
#include "model/brindlecovelocks.h"
#include "model/folders_manager.h"
#include "model/internal_locks.h"
#include "model/state_manager.h"
#include "storage/databasesynchronisation.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace {

using namespace event_error;
namespace file_decide = remote_file_decisions;

// Carries out creations, changes and deletions of files reported by the platform. A creation needs
// its parent in the local tree first, then a record taken from the read-ahead or the platform,
// which becomes the event's target. A change is tried as a move in the lists and, where that
// cannot be done, is replaced by generated events. A deletion removes the local copy before the
// remote entry. The creation and change handlers share readAhead_, filled from the upcoming events
// in nextRemote_. Changes the client makes on disk are announced as counter events, and an event's
// error type, drop and delay marks record how it ended.
void counterEvent(EventManager* manager, int task, const std::string& path, LocalEventEntity::EventType type,
                  bool add)
{
    announceOwnChange(manager, task, path, type, add);
}

void queueGenerated(EventManager* manager, RemoteEventEntity::EventType type, int task, long long target,
                    long long parent, long long related, bool priority)
{
    RemoteEventEntity generated(RemoteEventEntity::Generated);
    generated.setEventType(type);
    generated.setTaskId(task);
    generated.setTargetId(target);
    generated.setParentId(parent);
    generated.setRelatedEventId(related);
    generated.setPriority(priority);
    manager->addRemoteEvent(generated, true);
}

// The platform lock recorded again on the path where the file stays.
void relock(int task, const std::string& path, int state)
{
    if (state == LockType::NoLock || path.empty())
        return;
    // If the lock cannot be taken again, the recorded state goes back to NoLock, so that it does
    // not show a lock that is not held.
    if (!brindlecovelocks::get_instance()->lock(path, state == LockType::LockedByMe, "", false))
        state_manager::get_instance()->set_lock_type(task, path, LockType::NoLock, true);
}

} // namespace

namespace {

// A created file whose platform record its handler will read.
bool waitsForRecord(const QSharedPointer<RemoteEventEntity>& event)
{
    // An event that already has a file target has its record, and one with its status set is over;
    // neither is worth a read.
    return event && event->getEventType() == RemoteEventEntity::AddFile && event->getTaskId() > 0 &&
           !event->getStatus() && !event->getFileTarget();
}

} // namespace

bool EventWorker::recordsComeFromFolder(int task, long long folder) const
{
    // Counts only the events still to come, not the one being handled, unlike the count made in
    // readNextRecordAhead.
    const auto coming = std::count_if(
        nextRemote_.begin(), nextRemote_.end(), [&](const QSharedPointer<RemoteEventEntity>& next) {
            return waitsForRecord(next) && next->getParentId() == folder && next->getTaskId() == task;
        });
    return coming >= LISTED_FROM;
}

void EventWorker::keepFolderListing(int task, long long folder, std::unique_ptr<FolderInfoCustom> listed)
{
    if (!listed)
        return;
    // Made on first need, here or in readNextRecordAhead, which is why the other methods test it
    // for null before using it.
    if (!readAhead_)
        readAhead_ = std::make_unique<record_readahead>(RECORDS_AHEAD, RECORD_READERS);
    readAhead_->hold_folder(folder, task, std::move(listed));
}

void EventWorker::readNextRecordAhead(const QSharedPointer<RemoteEventEntity>& current)
{
    const auto waiting = waitsForRecord;
    // With no creation to come there is nothing to read ahead: the current file's record is read
    // by its own handler.
    if (std::none_of(nextRemote_.begin(), nextRemote_.end(), waiting))
        return;
    if (!readAhead_)
        readAhead_ = std::make_unique<record_readahead>(RECORDS_AHEAD, RECORD_READERS);
    // Files arriving together in one folder (a first synchronisation, a
    // folder copied in): one listing answers for them all.
    std::map<std::pair<long long, int>, int> perFolder;
    // The current file counts too, since a listing of its folder can answer for it as well.
    if (waiting(current))
        ++perFolder[{current->getParentId(), current->getTaskId()}];
    for (const QSharedPointer<RemoteEventEntity>& next : nextRemote_)
        if (waiting(next))
            ++perFolder[{next->getParentId(), next->getTaskId()}];
    folders_manager* const folders = folders_manager::get_instance();
    for (const auto& folder : perFolder) {
        // A folder with too few waiting files is not worth a listing, and an id of 0 or less is
        // not asked for.
        if (folder.second < LISTED_FROM || folder.first.first <= 0)
            continue;
        // A listing brings the whole folder, so its known size is weighed against the files that
        // wait. With 3 waiting, the limit is the larger of LISTED_ALWAYS_UP_TO and three times
        // LISTED_ENTRIES_PER_FILE; a larger folder has its files read one by one.
        const std::size_t known = folders->files_in_folder(folder.first.second, folder.first.first, false);
        if (known <=
            std::max(LISTED_ALWAYS_UP_TO, LISTED_ENTRIES_PER_FILE * static_cast<std::size_t>(folder.second)))
            readAhead_->ask_folder(folder.first.first, folder.first.second);
    }
    // Runs after the folders have been asked for, so that covers() knows them and no file is asked
    // for both ways.
    for (const QSharedPointer<RemoteEventEntity>& next : nextRemote_)
        if (waiting(next) && !readAhead_->covers(next->getParentId(), next->getTaskId()))
            readAhead_->ask(next->getTargetId(), next->getTaskId());
}

void EventWorker::forgetNextRemoteEvent()
{
    // The events and what was read for them go together: records kept without their events could
    // be taken later, when they are out of date.
    nextRemote_.clear();
    if (readAhead_)
        readAhead_->forget();
}

void EventWorker::endIdleRecordReaders()
{
    if (readAhead_)
        readAhead_->end_idle_readers();
}

// Leaves the file's event in one of two states: dropped, when the parent is refused, gone or
// outside the task, or untouched, to be tried again once the parent is there or the platform
// answers.
void EventWorker::askForFileParent(const QSharedPointer<RemoteEventEntity>& event, int task, long long parent)
{
    const apifunctions& api = platformClient_.get();
    // The parent's own creation is already queued; the file only has to wait for it.
    if (coordinator()->hasRemoteFolderEventCreation(parent, false))
        return;
    const std::pair<FolderInfoCustom*, ApiResponse> answer =
        api.get_folder_infos(parent, 0, apifunctions::Minimal);
    // Takes ownership at once, so that each return below frees the folder.
    const std::unique_ptr<FolderInfoCustom> folder(answer.first);
    if (answer.second == Forbidden) {
        executorlog::warning("[RmtE] Abandon evenement, droits insuffisants sur le dossier parent (403), %0",
                             *event);
        event->dropEvent();
        return;
    }
    if (answer.second == NotFound) {
        executorlog::warning("[RmtE] Abandon evenement, dossier parent manquant (404), %0", *event);
        event->dropEvent();
        return;
    }
    // Neither a refusal nor an absence, so perhaps passing: the event is not dropped.
    if (answer.second != Ok || !folder) {
        enginelog::error(QString::fromUtf8("[RmtE] Impossible de récupérer les infos du dossier parent, "
                                           "status=%1, %0")
                             .arg(QString::fromStdString(event->toString()))
                             .arg(static_cast<int>(answer.second))
                             .toStdString());
        return;
    }
    long long taskRoot = 0;
    // The parent belongs to the task only if the platform finds a path to it from the task's
    // remote root. Its creation is then queued with priority, and the file's event stays for a
    // later try.
    if (remotefiletasks::remoteRoot(task, taskRoot) &&
        api.get_element_path(taskRoot, folder->id, false).second == Ok) {
        queueGenerated(coordinator(), RemoteEventEntity::AddDir, task, folder->id, folder->parent_id, 0,
                       true);
        return;
    }
    executorlog::warning("[RmtE] Abandon evenement, %0", *event);
    event->dropEvent();
}

bool EventWorker::remoteFileCreated(QSharedPointer<RemoteEventEntity> event)
{
    const apifunctions& api = platformClient_.get();
    readNextRecordAhead(event);
    // Set before anything can fail, so that a return without a more precise error leaves the event
    // marked as unfinished.
    event->setErrorType(Unfinished);
    if (!checkTaskIdOrDrop(event))
        return false;
    if (ownCreationGoneFromDisk(event, own_creations::file)) {
        // Nothing to download either.
        event->dropEvent();
        return true;
    }
    const int task = event->getTaskId();
    const long long parent = event->getParentId();
    folders_manager* const folders = folders_manager::get_instance();
    const list_manipulation_status made = folders->add_folder_to_local_list(task, parent, true);
    // Holds for the exits that wait for a later try and for the download; the branches that drop
    // the event once its record has been read set it back to false.
    event->setIsDelayedEvent(true);
    const file_decide::parent_verdict placed = file_decide::after_parent_addition(made.code);
    if (placed.error != 0)
        event->setErrorType(placed.error);
    switch (placed.next) {
    case file_decide::after_parent::go_on:
        break;
    case file_decide::after_parent::parent_missing:
        executorlog::warning("[RmtE] Dossier parent manquant en BDD, %0", *event);
        // False is returned whether the event was dropped or the parent's creation queued; the
        // event itself tells the two apart.
        askForFileParent(event, task, parent);
        return false;
    case file_decide::after_parent::other_letter_case:
        executorlog::warning("[RmtE] Dossier déjà existant dans un casse différent, %0", *event);
        executor_seams::errorRegistry()->handle_invalid_case_error(made.message, parent, task);
        databasesynchronisation::get_instance()->decrementEventCount(event->getRelatedSyncChange(), 1, true);
        // Nothing can be written under the clashing folder: the event ends here.
        event->dropEvent();
        return true;
    case file_decide::after_parent::unfinished:
        return false;
    }
    const std::string folderPath = folders->get_folder_absolute_path(task, parent);
    // The parent was added a moment ago, so an empty path means that the cache contradicts itself,
    // and going on would build a file path from the root of the disk.
    if (folderPath.empty()) {
        const std::string message =
            "Erreur : lors de la creation d'un fichier distant, le dossier parent n'a pas "
            "ete trouve dans le cache local alors qu'il vient d'etre ajoute.";
        enginelog::error("[RmtE] " + message + ", " + event->toString());
        command_seams::supportReport()->automatic_report("local_cache_corrupted1", message);
        event->setErrorType(CacheCorrupted);
        return false;
    }
    event->setParentFolderPath(folderPath);

    databasesynchronisation* const db = databasesynchronisation::get_instance();
    file_record read;
    // Three sources are tried, cheapest first: a record read ahead for this very file, then the
    // folder's listing, then a read from the platform. The first needs no guid, so the guid is
    // looked up only when it fails.
    if (!readAhead_ || !readAhead_->take(event->getTargetId(), task, read)) {
        // The next files' guids come with this one's: one read for them all.
        std::vector<std::pair<long long, int>> coming;
        for (const QSharedPointer<RemoteEventEntity>& next : nextRemote_)
            if (waitsForRecord(next))
                coming.emplace_back(next->getTargetId(), next->getTaskId());
        const QString guid = cached_file_guid(event->getTargetId(), task, coming);
        if (!readAhead_ || !readAhead_->take_listed(event->getTargetId(), task, parent, guid, read))
            read = read_file_record(api, event->getTargetId(), guid);
    }
    std::unique_ptr<FileInfoCustom> record = std::move(read.record);
    // The tests on record come first because it may be null here; the name and the right then
    // simply count as false.
    const file_decide::record_verdict verdict = file_decide::after_record_read(
        {read.status, record != nullptr, record && genericfilesystem::is_safe_name(record->name),
         record && record->can_download});
    if (verdict.error != 0)
        event->setErrorType(verdict.error);
    switch (verdict.next) {
    case file_decide::after_record::missing:
        executorlog::warning("[RmtE] Abandon evenement, fichier manquant (404), %0", *event);
        event->dropEvent();
        event->setIsDelayedEvent(false);
        // Only a 404 shows that the file is gone from the platform, so this is the one outcome
        // that also takes it out of the remote list.
        folders->remove_file_from_remote_list(task, event->getTargetId());
        return false;
    case file_decide::after_record::no_right:
        executorlog::warning("[RmtE] Abandon evenement, droits insuffisants (403), %0", *event);
        event->dropEvent();
        event->setIsDelayedEvent(false);
        return false;
    case file_decide::after_record::no_connection:
        executorlog::warning("[RmtE] Erreur, problemes de connexion, %0", *event);
        // Not dropped, unlike the refusals above: the same read may succeed once the connection is
        // back.
        return false;
    case file_decide::after_record::unknown_error:
        enginelog::warn("[RmtE] Erreur inconnue, status=" + std::to_string(static_cast<int>(read.status)) +
                        " " + event->toString());
        return false;
    case file_decide::after_record::no_record:
        return false;
    case file_decide::after_record::unsafe_name:
        // A platform name becomes one plain component of a path in the task.
        executorlog::warning("[RmtE] Abandon evenement, nom de fichier refuse, %0", *event);
        event->dropEvent();
        event->setIsDelayedEvent(false);
        return false;
    // Both verdicts go on, so that the event carries its name and path whether or not the content
    // may be fetched.
    case file_decide::after_record::not_downloadable:
    case file_decide::after_record::download:
        break;
    }
    event->setFileName(record->name);
    event->setFullPath(folderPath + "/" + record->name);
    if (verdict.next == file_decide::after_record::download) {
        // Written with the folder cache's next write, the download's rows at
        // the latest: the remote thread does not wait for a commit per file.
        std::vector<cache_file_row> row;
        row.push_back(cache_file_row::of(*record, task, false));
        db->queue_files(std::move(row));
        FolderInfoCustom::enableFolderSyncType(task, parent, FolderInfoCustom::Full);
        // The event takes over the record, and the pointer is null from here on; the cache row
        // above had to be built before this.
        event->setTarget(std::shared_ptr<BaseFileInfo>(record.release()));
        return true;
    }
    executorlog::warning("[RmtE] Abandon evenement, pas de droits de téléchargement sur ce fichier, %0",
                         *event);
    // Nothing is left to do for this file, so the event is dropped, counted off its sync change
    // and reported as handled.
    event->dropEvent();
    event->setIsDelayedEvent(false);
    db->decrementEventCount(event->getRelatedSyncChange(), 1, true);
    return true;
}

bool EventWorker::remoteFileModified(QSharedPointer<RemoteEventEntity> event)
{
    const apifunctions& api = platformClient_.get();
    // A creation of the file handled after this event (its own, or the one
    // made for it below) reads the record again: a listing or a read ahead
    // made before the change holds the older version.
    if (readAhead_)
        readAhead_->outdate(event->getTargetId());
    if (!checkTaskIdOrDrop(event))
        return false;
    const int task = event->getTaskId();
    const long long file = event->getTargetId();
    folders_manager* const folders = folders_manager::get_instance();
    EventManager* const manager = coordinator();
    const std::vector<int> tasks = remotefiletasks::ids();

    std::string oldPath;
    // The file may still lie in the tree of another task than the event's, so all tasks are
    // searched and the first one with a path wins.
    for (const int each : tasks) {
        oldPath = folders->get_file_absolute_path(each, file, true);
        if (!oldPath.empty())
            break;
    }
    if (oldPath.empty())
        oldPath = folders->get_file_absolute_path(task, file, true);
    int lockState = LockType::NoLock;
    if (!oldPath.empty()) {
        // The lock is released for the move and its state remembered, to be put back on the new
        // path after a move or on the old one otherwise. If the release fails, the event ends
        // here, before any list or file has changed.
        lockState = brindlecovelocks::get_instance()->get_lock_info(oldPath);
        if (lockState != LockType::NoLock && !brindlecovelocks::get_instance()->unlock(oldPath)) {
            event->setErrorType(LockKept);
            return false;
        }
    }

    // Announced only once the platform has answered and the file really
    // moves: an announcement standing while the platform is asked would
    // swallow the user's own deletion of the file in that moment.
    // Withdrawn when the disk refuses the move: a deletion of the file by
    // the user in that moment is given back, not taken for the move's.
    // The file put in place is the move's echo only while it stays as the move left it.
    std::string movedTo;
    // Called back with announce true before the move and false to take the announcement back. A
    // move from a/x to b/x announces a Delete of a/x and an Add of b/x, and a withdrawal removes
    // the same pair. The source given is ignored: oldPath is used, as it may come from another
    // task.
    const auto ownMove = [&](const std::string&, const std::string& destination, bool announce) {
        // Emptied again on a withdrawal, so that recordOwnWrite below is called only for a move
        // that stands.
        movedTo = announce ? destination : std::string();
        const auto own = [&](const std::string& path, LocalEventEntity::EventType type) {
            if (announce) {
                counterEvent(manager, task, path, type, true);
                return;
            }
            // Built with the same task, path and type as the announcement, so that it designates
            // that one.
            LocalEventEntity counter(LocalEventEntity::Counter);
            counter.setTaskId(task);
            counter.setSourcePath(path);
            counter.setEventType(type);
            manager->withdrawCounterEvent(counter);
        };
        if (!oldPath.empty())
            own(oldPath, LocalEventEntity::Delete);
        own(destination, LocalEventEntity::Add);
    };
    const list_manipulation_status moved = folders->move_remote_file_in_lists(
        task, file, event->getParentId(), cache_platform_client(api), ownMove);
    const file_decide::move_verdict verdict = file_decide::after_file_move(moved.code);
    if (verdict.next == file_decide::after_move::moved) {
        if (!movedTo.empty())
            manager->recordOwnWrite(movedTo);
        state_manager* const states = state_manager::get_instance();
        // Has to come before the new state is set: after a change of content alone both paths are
        // the same, and removing the old state later would wipe out the new one.
        if (!oldPath.empty())
            states->remove_state(task, oldPath, false);
        const std::string newPath = folders->get_file_absolute_path(task, file, true);
        if (!newPath.empty()) {
            states->set_state(task, newPath, FileStatus::Ok, LockType::NoLock, true);
            // The lock state is recorded only if the lock was really taken on the new path;
            // otherwise the NoLock set just above stands.
            if (lockState != LockType::NoLock &&
                brindlecovelocks::get_instance()->lock(newPath, lockState == LockType::LockedByMe, "", false))
                states->set_lock_type(task, newPath, static_cast<LockType::LockType>(lockState), true);
        }
        const std::string folderPath = folders->get_folder_absolute_path(task, event->getParentId());
        if (folderPath.empty()) {
            // The mark stays on the event, so that further tries do not send the same report
            // again.
            if (!event->getErrorAlreadyNotified()) {
                const std::string message =
                    "Erreur lors de la modification d'un fichier distant, le dossier parent n'a pas ete "
                    "trouve dans le cache local alors qu'il vient d'etre ajoute/verifie";
                command_seams::supportReport()->automatic_report("local_cache_corrupted2", message);
                enginelog::error("[RmtE] " + message + ", " + event->toString());
                event->setErrorAlreadyNotified(true);
            }
            event->setErrorType(CacheCorrupted);
            return false;
        }
        event->setParentFolderPath(folderPath);
        event->setFullPath(newPath);
        return true;
    }

    // No move took place, so the lock released above goes back on the old path; nothing happens if
    // there was none.
    relock(task, oldPath, lockState);

    if (verdict.error != 0)
        event->setErrorType(verdict.error);
    switch (verdict.next) {
    case file_decide::after_move::remove_gone:
        // Announced before the removal, so that the deletion on disk is not taken for one made by
        // the user.
        if (!oldPath.empty())
            counterEvent(manager, task, oldPath, LocalEventEntity::Delete, true);
        executorlog::info("[RmtE] Suppression fichier, %0", *event);
        folders->remove_file_from_local_list(task, file, delete_option::delete_on_disk);
        folders->remove_file_from_remote_list(task, file);
        event->dropEvent();
        return verdict.handled;
    case file_decide::after_move::remove_no_right:
        // The local copy is not touched here; a generated DelFile event takes over its removal.
        event->dropEvent();
        queueGenerated(manager, RemoteEventEntity::DelFile, task, file,
                       folders->get_file_parent_folder(task, file, false), 0, false);
        return verdict.handled;
    case file_decide::after_move::remove_out_of_scope: {
        const long long known = folders->get_file_parent_folder(task, file, false);
        // A parent of 0 means that the task does not know the file, so there is nothing to delete.
        if (known != 0)
            queueGenerated(manager, RemoteEventEntity::DelFile, task, file, known, 0, false);
        event->dropEvent();
        return verdict.handled;
    }
    case file_decide::after_move::create_again:
        // Only the first task that knows the file gets a DelFile, hence the break: one old copy is
        // to go before the file is created again.
        if (!oldPath.empty())
            for (const int each : tasks) {
                const long long known = folders->get_file_parent_folder(each, file, false);
                if (known != 0) {
                    queueGenerated(manager, RemoteEventEntity::DelFile, each, file, known, 0, false);
                    break;
                }
            }
        if (manager->hasRemoteFileEventCreation(file, false)) {
            // The edit is taken up once that creation has landed: set aside
            // for the delayed reload, it would wait minutes, and the creation
            // may download a version read before the edit.
            event->setErrorType(Unfinished);
            event->setHeldPath({}, RemoteEventEntity::HoldKind::Creation);
        } else {
            // The creation fetches the file as it now is, so the change has nothing left to bring
            // and is dropped once its replacement is queued.
            RemoteEventEntity creation(RemoteEventEntity::Generated);
            creation.setEventId(0);
            creation.setEventType(RemoteEventEntity::AddFile);
            creation.setTargetId(file);
            creation.setParentId(event->getParentId());
            creation.setRelatedEventId(event->getEventId());
            manager->addRemoteEvent(creation, true);
            event->dropEvent();
        }
        return verdict.handled;
    // A successful move has already returned above; it is named here only to complete the switch.
    case file_decide::after_move::moved:
    case file_decide::after_move::unhandled:
        enginelog::warn("[RmtE] Renommage impossible, erreur=" + std::to_string(moved.code) + " " +
                        event->toString());
        return verdict.handled;
    }
    return false;
}

// Goes from the outside in: the client's own lock on the path, the platform lock, the
// announcement, the local copy, and last the remote entry. A failure undoes the earlier steps as
// far as they were taken and returns false.
bool EventWorker::remoteFileDeleted(QSharedPointer<RemoteEventEntity> event)
{
    if (!checkTaskIdOrDrop(event))
        return false;
    const int task = event->getTaskId();
    const long long file = event->getTargetId();
    folders_manager* const folders = folders_manager::get_instance();
    // With the parent in neither tree, the file has no place left to be removed from, and the
    // event counts as handled.
    if (!folders->folder_exists(task, event->getParentId(), false) &&
        !folders->folder_exists(task, event->getParentId(), true))
        return true;
    EventManager* const manager = coordinator();
    state_manager* const states = state_manager::get_instance();
    internal_locks* const busy = internal_locks::get_instance();
    const std::string path = folders->get_file_absolute_path(task, file, true);
    int lockState = LockType::NoLock;
    // No local copy is known. The event is marked as over, but the code goes on, because the
    // remote list may still hold the file.
    if (path.empty()) {
        event->setErrorType(Missing);
        event->setStatus(true);
    } else {
        // Once taken, this lock must be released on every way out below, or later operations on
        // the path would find it busy.
        if (!busy->lock(path, internal_locks::deletion_or_lock)) {
            // Another operation of the client works on the file: the
            // coordinator keeps the event until it ends.
            event->setErrorType(Unfinished);
            event->setHeldPath(path);
            return false;
        }
        lockState = brindlecovelocks::get_instance()->get_lock_info(path);
        if (lockState != LockType::NoLock && !brindlecovelocks::get_instance()->unlock(path)) {
            busy->unlock(path);
            return false;
        }
        // Stands before the disk is touched; if the removal fails, the same call with false takes
        // it back, so that a later deletion by the user is not swallowed.
        counterEvent(manager, task, path, LocalEventEntity::Delete, true);
    }
    executorlog::info("[RmtE] Suppression fichier, %0", *event);
    // Only a copy whose content still has the recorded hash leaves the disk.
    const list_manipulation_status removed =
        folders->remove_file_from_local_list(task, file, delete_option::delete_on_disk);
    if (removed.code != list_code::done) {
        if (!path.empty()) {
            busy->unlock(path);
            states->remove_state(task, path, true);
            counterEvent(manager, task, path, LocalEventEntity::Delete, false);
        }
        // Puts back the platform lock released before the attempt.
        relock(task, path, lockState);
        if (removed.code == list_code::not_in_tree && path.empty())
            // Never downloaded: the remote tree forgets it all the same.
            folders->remove_file_from_remote_list(task, file);
        if (manager->hasRemoteFileEventCreation(file, true)) {
            if (!path.empty())
                states->remove_state(task, path, true);
            return false;
        }
        // Only a copy that the disk would not give up is delayed; other failures are marked as
        // plainly unfinished.
        if (removed.code == list_code::local_delete_failed) {
            event->setErrorType(StillOnDisk);
            event->setIsDelayedEvent(true);
        } else {
            event->setErrorType(Unfinished);
        }
        return false;
    }
    // Comes last, so that after a failed local removal the remote entry of a file with a local
    // copy is still there for the next try.
    if (folders->remove_file_from_remote_list(task, file)) {
        if (!path.empty()) {
            states->remove_state(task, path, true);
            busy->unlock(path);
        }
        return true;
    }
    relock(task, path, lockState);
    enginelog::error(executorlog::withEvent(
        "[RmtE] Evenement non traité, erreur lors de la suppression en BDD, %0", event->toString()));
    if (!path.empty()) {
        busy->unlock(path);
        states->remove_state(task, path, true);
    }
    event->setErrorType(Unfinished);
    return false;
}
