// Platform locks: a lock on the platform is mirrored on the local file and its
// badge; a lock or unlock asked on the computer is carried to the platform.
#include "engine/EventManager.h"
#include "engine/EventWorker.h"
#include "engine/executor_log.h"
#include "engine/lock_decisions.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/macoswrapper.h"
#include "MiscClasses/md5methods.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/apimanager.h"
#include "model/brindlecovelocks.h"
#include "model/folders_manager.h"
#include "model/internal_locks.h"
#include "model/state_manager.h"
#include "model/sync_filter.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <memory>

namespace {

// remoteLockUnlock returns true on every path, so these codes, set on the event with setErrorType,
// are how it tells a failed event from a finished one.
constexpr int TASK_UNKNOWN = 1;
constexpr int NOT_FOUND = 2;
constexpr int TREE_ERROR = 18;
constexpr int UNLOCK_FAILED = 20;
constexpr int OTHER_FAILURE = 31;

// The badge is kept by state_manager, apart from the lock record in brindlecovelocks. Callers that
// change the record do that first and set the badge after it has succeeded, so a failed change
// leaves the badge in step with the record.
void setLockBadge(int task, const std::string& path, LockType::LockType lock)
{
    state_manager::get_instance()->set_lock_type(task, path, lock, true);
}

// A notice for the user, for requests the user made only.
void notice(const LocalEventEntity& event, const char* header, const char* reason)
{
    if (!event.isManualLock())
        return;
    const std::string name = genericfilesystem::get_file_name(event.getSourcePath());
    internationalizationmanager* texts = internationalizationmanager::get_instance();
    enginelog::notice(texts->get_translation_for(header, name) + texts->get_translation_for(reason),
                      guilogging::LOCK);
}

void lockNotice(const LocalEventEntity& event, const char* reason)
{
    notice(event, "TV_GUI_NOTIFICATION_LOCK_ERROR_HEADER", reason);
}

void unlockNotice(const LocalEventEntity& event, const char* reason)
{
    notice(event, "TV_GUI_NOTIFICATION_UNLOCK_ERROR_HEADER", reason);
}

// The versions of the file and the latest one (greatest id, first on a tie).
struct version_list
{
    ApiResponse status = ApiResponse::OtherError;
    std::vector<std::unique_ptr<FileInfoCustom>> versions;
    // Points into versions and owns nothing, so it is valid as long as the struct keeps that
    // vector. Moving the struct out of a function is fine, because the version objects stay where
    // they are on the heap.
    const FileInfoCustom* latest = nullptr;
};

// Takes over the list and the version objects the API hands out as raw pointers, so callers have
// nothing to free. A null or empty list leaves latest null even when the status is Ok, which is
// why callers must test both.
version_list readVersions(const apifunctions& api, long long file)
{
    version_list out;
    const std::pair<ApiResponse, std::list<FileInfoCustom*>*> answer = api.get_file_versions(file);
    out.status = answer.first;
    if (answer.second != nullptr) {
        for (FileInfoCustom* version : *answer.second)
            out.versions.emplace_back(version);
        delete answer.second;
    }
    // The strict comparison keeps the first of equal ids: for 12, 40, 40 the pointer goes to 12,
    // then to the first 40, and stays there.
    for (const std::unique_ptr<FileInfoCustom>& version : out.versions)
        if (out.latest == nullptr || version->id > out.latest->id)
            out.latest = version.get();
    return out;
}

// The disk's content is not the one the local tree recorded at the last
// transfer of the file: an edit the platform has not received.
bool editedSinceSynchronised(int task, const std::string& path, const std::string& digest)
{
    if (path.empty() || digest.empty())
        return false;
    try {
        const std::unique_ptr<FileInfoCustom> recorded =
            folders_manager::get_instance()->get_file_info(task, path, false);
        // A missing record, a record without a hash and a tree that cannot be read count as not
        // edited, so the caller queues an upload on a proven difference alone: recorded aa and
        // disk bb give true, recorded aa and disk aa give false.
        return recorded != nullptr && !recorded->hash.empty() && recorded->hash != digest;
    } catch (const tolvaneexception&) {
        return false;
    }
}

} // namespace

// Reads the file's versions, finds the local path through their ids, lets lock_decisions::decide
// choose an act from those facts and carries it out. When the platform file turns out to be
// unlocked, it may also queue an upload or a download, since the contents can differ by then.
bool EventWorker::remoteLockUnlock(QSharedPointer<RemoteEventEntity> event)
{
    const apifunctions api = apimanager::get_instance()->get_api();
    const accountinfos account = apimanager::get_instance()->get_account();
    if (event->getTaskId() == 0)
        coordinator()->findEventTaskIdFromExistingFile(event);
    const int task = event->getTaskId();
    if (task == 0) {
        event->setErrorType(TASK_UNKNOWN);
        return true;
    }

    const version_list read = readVersions(api, event->getTargetId());
    // Ids stay 64-bit: cut to 32 bits they would name other files.
    std::vector<long long> candidates;
    // A file the platform denies or no longer has may still be known to the local tree, so the
    // work goes on with the event's own id and a lock recorded here can still be cleared.
    if (read.status == ApiResponse::NotFound || read.status == ApiResponse::Forbidden) {
        candidates.push_back(event->getTargetId());
    } else if (read.status == ApiResponse::Ok && read.latest != nullptr) {
        for (const std::unique_ptr<FileInfoCustom>& version : read.versions)
            candidates.push_back(version->id);
        // A tree that knows the file by the id the event names finds it too.
        if (std::find(candidates.begin(), candidates.end(), event->getTargetId()) == candidates.end())
            candidates.push_back(event->getTargetId());
    } else {
        event->setErrorType(OTHER_FAILURE);
        return true;
    }

    folders_manager* folders = folders_manager::get_instance();
    std::string path;
    try {
        // The first id with a path wins, in the order the platform listed the versions. If none
        // has one, path stays empty: no local copy is known, which is a valid input to the
        // decision and not an error.
        for (const long long id : candidates) {
            path = folders->get_file_absolute_path(task, id, true);
            if (!path.empty())
                break;
        }
    } catch (const tolvaneexception&) {
        event->setErrorType(TREE_ERROR);
        return true;
    }
    brindlecovelocks* locks = brindlecovelocks::get_instance();
    internal_locks* busy = internal_locks::get_instance();
    const int recorded = path.empty() ? LockType::NoLock : locks->get_lock_info(path);
    const FileInfoCustom* latest = read.latest;
    const bool mine = latest != nullptr && latest->lock != nullptr && latest->lock->owner_id == account.id;
    const lock_decisions::lock_verdict verdict = lock_decisions::decide(
        {latest != nullptr, latest != nullptr && latest->lock != nullptr, mine, !path.empty(),
         latest != nullptr && latest->lock != nullptr && path.empty() &&
             coordinator()->hasRemoteFileEventCreation(event->getTargetId(), false),
         recorded});

    // follow_unlock is the one act that leaves the switch for the code below; the others return
    // inside it.
    switch (verdict.act) {
    case lock_decisions::lock_act::not_found:
        event->setErrorType(NOT_FOUND);
        return true;
    case lock_decisions::lock_act::check_tree:
        try {
            if (folders->file_exists(task, event->getTargetId(), true))
                event->setErrorType(NOT_FOUND);
        } catch (const tolvaneexception&) {
            event->setErrorType(TREE_ERROR);
        }
        return true;
    case lock_decisions::lock_act::clear_lock:
        executorlog::error("[RmtE] Requête des versions impossible (403 ou 404), %0", *event);
        event->setErrorType(NOT_FOUND);
        // internal_locks guards the path while record and badge change together. When it is
        // refused, both stay untouched; once it is granted, each way out of this case has to
        // release it.
        if (!busy->lock(path, internal_locks::deletion_or_lock))
            return true;
        if (verdict.unlock_first && !locks->unlock(path)) {
            busy->unlock(path);
            return true;
        }
        setLockBadge(task, path, LockType::NoLock);
        busy->unlock(path);
        return true;
    case lock_decisions::lock_act::record_holder:
        if (!busy->lock(path, internal_locks::deletion_or_lock))
            return true;
        // The old record goes first and the badge follows at once. If locking for the new holder
        // then fails, the badge already says NoLock, which is what the record says too.
        if (verdict.unlock_first) {
            if (!locks->unlock(path)) {
                busy->unlock(path);
                return true;
            }
            setLockBadge(task, path, LockType::NoLock);
        }
        // A lock of this account is recorded without an owner name. Another holder's name is read
        // from latest->lock, so this act needs a platform file that has a lock.
        if (verdict.lock && !locks->lock(path, mine, mine ? std::string() : latest->lock->owner, false)) {
            busy->unlock(path);
            return true;
        }
        setLockBadge(task, path, mine ? LockType::LockedByMe : LockType::LockedBySomeoneElse);
        macoswrapper::notify_finder_extension(path);
        busy->unlock(path);
        return true;
    case lock_decisions::lock_act::follow_unlock:
        break;
    }

    // The platform file is not locked.
    if (!path.empty()) {
        if (verdict.unlock_first && !locks->unlock(path)) {
            event->setErrorType(UNLOCK_FAILED);
            return true;
        }
        setLockBadge(task, path, LockType::NoLock);
    }
    // An edit the platform refused while the lock held goes up now, instead
    // of being replaced by the platform's version.
    const std::string local = path.empty() ? std::string() : md5methods::hash(path);
    // Three digests decide. Tree aa, disk bb, platform cc: the disk was edited, so an upload is
    // queued. Tree aa, disk aa, platform cc: the change came from the platform, so the download
    // below applies. Disk equal to the platform: neither is needed.
    if (local != latest->hash && editedSinceSynchronised(task, path, local)) {
        LocalEventEntity upload(LocalEventEntity::Generated);
        upload.setEventType(LocalEventEntity::Add);
        upload.setTaskId(task);
        upload.setSourcePath(path);
        upload.setIsFile(true);
        coordinator()->addLocalEvent(upload);
        return true;
    }
    // An event that names an older version ends here without a transfer, since the content to
    // fetch belongs to the latest id.
    if (event->getTargetId() == latest->id) {
        const genericcontainer<std::string> fields =
            api.get_custom_file_infos(event->getTargetId(), true, {"parent_id"});
        if (!fields.exists("return_value") || fields.get<ApiResponse>("return_value") != ApiResponse::Ok) {
            event->setErrorType(OTHER_FAILURE);
            return true;
        }
        if (local != latest->hash) {
            RemoteEventEntity download(RemoteEventEntity::Generated);
            download.setEventType(RemoteEventEntity::AddFile);
            download.setEventId(event->getEventId());
            download.setTargetId(event->getTargetId());
            const long long platformParent =
                fields.exists("parent_id") ? static_cast<long long>(fields.get<unsigned int>("parent_id"))
                                           : 0;
            // An event whose parent id equals its target id gives no usable parent, so the
            // platform's is taken: target 70, parent 70, platform parent 12 gives 12, while parent
            // 15 in the event stays 15. Without a parent_id field the fallback is 0.
            download.setParentId(event->getParentId() == event->getTargetId() ? platformParent
                                                                              : event->getParentId());
            download.setAuthorId(event->getAuthorId());
            download.setTaskId(task);
            // The download takes over the platform event's id and stored row.
            event->setEventId(0);
            coordinator()->addRemoteEvent(download, true);
        }
    }
    return true;
}

// Asks for the platform's lock first and records it locally second, so a refusal leaves record and
// badge as they were. Refusals end with true; false is returned when the tree cannot be read or
// holds no id for the file.
bool EventWorker::localLock(QSharedPointer<LocalEventEntity> event)
{
    const int task = event->getTaskId();
    const std::string path = event->getSourcePath();
    if (!event->isManualLock()) {
        // An office document that can be opened for writing is not in use.
        QFile file(QString::fromStdString(path));
        if (file.open(QIODevice::ReadWrite)) {
            file.close();
            return true;
        }
    }
    const apifunctions api = apimanager::get_instance()->get_api();
    folders_manager* folders = folders_manager::get_instance();
    const std::string base = folders->get_base_directory(task);
    if (sync_filter::is_ignored_path_for_upload(path, base, true)) {
        lockNotice(*event, "TV_GUI_NOTIFICATION_HIDDEN_FILE_LOCK");
        return true;
    }
    const int recorded = brindlecovelocks::get_instance()->get_lock_info(path);
    if (recorded == LockType::LockedByMe)
        return true;
    if (recorded == LockType::LockedBySomeoneElse) {
        lockNotice(*event, "TV_GUI_NOTIFICATION_FILE_ALREADY_LOCKED_BY_SOMEONE_ELSE");
        return true;
    }
    try {
        // The same visible name can be stored in two Unicode forms, such as é as one code point or
        // as e plus a combining accent. If the tree has the other form, the event is dropped with
        // a warning.
        if (folders->check_normalization_duplicate(task, path)) {
            executorlog::warning("[LclE] Erreur, element déjà existant (normalisation differente), %0",
                                 *event);
            return true;
        }
    } catch (const tolvaneexception&) {
        executorlog::error(
            "[LclE] Impossible de verifier si l'element (ou l'un de ses parents) existe sous une "
            "normalisation differente, %0",
            *event);
        return false;
    }
    long long id = 0;
    try {
        id = folders->get_path_id(task, path, true, false, true);
    } catch (const tolvaneexception&) {
        executorlog::warning("[LclE] Impossible de recuperer l'ID du fichier, %0", *event);
        return false;
    }
    // Id 0 means the tree has no platform id for this path. The thread waits a second before false
    // is returned, so a caller that tries again does not do so at once.
    if (id == 0) {
        executorlog::warning("[LclE] Fichier absent de la plateforme, %0", *event);
        lockNotice(*event, "TV_GUI_NOTIFICATION_LOCK_FILEID_NOT_FOUND");
        QThread::sleep(1);
        return false;
    }
    switch (api.lock_file(id)) {
    case lockreturntype::Forbidden:
        lockNotice(*event, "TV_GUI_NOTIFICATION_REMOTE_LOCK_NO_PERMISSION_ERROR");
        return true;
    case lockreturntype::AlreadyLocked:
        lockNotice(*event, "TV_GUI_NOTIFICATION_FILE_ALREADY_LOCKED_BY_SOMEONE_ELSE");
        return true;
    case lockreturntype::PaymentRequired:
        lockNotice(*event, "TV_GUI_CONNECTION_ERROR_PAYMENT_REQUIRED");
        return true;
    case lockreturntype::Locked:
        break;
    default:
        lockNotice(*event, "TV_GUI_NOTIFICATION_REMOTE_LOCK_ERROR");
        return true;
    }
    if (brindlecovelocks::get_instance()->lock(path, true, "", false)) {
        executorlog::info("[LclE] Fichier verrouillé, %0", *event);
        setLockBadge(task, path, LockType::LockedByMe);
        return true;
    }
    // The platform lock exists but the local record failed. The lock is given back, since
    // localUnlock would find no record and return before it reached the platform.
    lockNotice(*event, "TV_GUI_NOTIFICATION_LOCK_UNKNOWN_ERROR");
    executorlog::error("[LclE] Verrouillage impossible, %0", *event);
    // Both sides agree again.
    api.unlock_file(id);
    return true;
}

// The reverse of localLock, again with the platform first. Unlike there, a failure to read the
// base directory is caught and gives false, and a missing id ends the request with a notice
// instead of a wait and false.
bool EventWorker::localUnlock(QSharedPointer<LocalEventEntity> event)
{
    const int task = event->getTaskId();
    const std::string path = event->getSourcePath();
    const apifunctions api = apimanager::get_instance()->get_api();
    folders_manager* folders = folders_manager::get_instance();
    std::string base;
    try {
        base = folders->get_base_directory(task);
    } catch (const tolvaneexception&) {
        return false;
    }
    if (sync_filter::is_ignored_path_for_upload(path, base, true)) {
        unlockNotice(*event, "TV_GUI_NOTIFICATION_HIDDEN_FILE_LOCK");
        return true;
    }
    brindlecovelocks* locks = brindlecovelocks::get_instance();
    const int recorded = locks->get_lock_info(path);
    // With no recorded lock there is nothing to give back, so a lock that exists on the platform
    // alone is not touched from here.
    if (recorded == LockType::NoLock)
        return true;
    if (recorded == LockType::LockedBySomeoneElse) {
        unlockNotice(*event, "TV_GUI_NOTIFICATION_FILE_ALREADY_LOCKED_BY_SOMEONE_ELSE");
        return true;
    }
    long long id = 0;
    try {
        id = folders->get_path_id(task, path, true, false, true);
    } catch (const tolvaneexception&) {
        return false;
    }
    if (id == 0) {
        unlockNotice(*event, "TV_GUI_NOTIFICATION_LOCK_FILEID_NOT_FOUND");
        return true;
    }
    if (!api.unlock_file(id)) {
        unlockNotice(*event, "TV_GUI_NOTIFICATION_REMOTE_LOCK_ERROR");
        return true;
    }
    if (locks->unlock(path)) {
        executorlog::info("[LclE] Fichier déverrouillé, %0", *event);
        setLockBadge(task, path, LockType::NoLock);
        return true;
    }
    unlockNotice(*event, "TV_GUI_NOTIFICATION_LOCK_UNKNOWN_ERROR");
    executorlog::error("[LclE] Déverrouillage impossible, %0", *event);
    // The local record still names this account as holder, so the platform lock is asked for again
    // to match it.
    api.lock_file(id);
    return true;
}
