// The conflict check before an upload, and the whole-file upload.
#include "MiscClasses/containers.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/md5methods.h"
#include "MiscClasses/miscmethods.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/apifunctions.h"
#include "api/conflictcopy.h"
#include "model/cache_services.h"
#include "model/folders_manager.h"
#include "model/internal_locks.h"
#include "transfer/blocklog.h"

#include <functional>
#include <memory>

namespace {

uploadconflict outcome(int type, bool handled)
{
    uploadconflict result;
    result.type = type;
    result.handled = handled;
    return result;
}

// Also the answer when a later manager call throws, so the result can mean more than an unknown
// task.
uploadconflict manager_missing(const std::string& path)
{
    logger::warning_log("[UCH] manager manquant, fichier=\"" + path + "\"");
    return outcome(uploadconflicttype::ManagerMissing, false);
}

// Normalises the lookup statuses to found, 404, 403, 402 or anything else.
int lookup_status(ApiResponse status)
{
    switch (status) {
    case ApiResponse::Ok:
    case ApiResponse::NotFound:
    case ApiResponse::Forbidden:
    case ApiResponse::PaymentRequired:
        return status;
    default:
        return ApiResponse::OtherError;
    }
}

} // namespace

// Works in two stages: the remote record, the cached entry and the local hash decide the type,
// then the platform's version list decides whether the local content must be kept. A false handled
// means that a lookup, the hash or the move aside did not succeed. The md5 argument is filled only
// on paths that had to read the local file, so a caller must expect it empty, for instance after
// FileDeleted.
uploadconflict apifunctions::handle_upload_conflict(const std::string& path, int task_id, std::string& md5,
                                                    bool check_version) const
{
    folders_manager* manager = folders_manager::get_instance();
    std::string base;
    try {
        base = manager->get_base_directory(task_id);
    } catch (tolvaneexception&) {
    }
    // An unknown task has no base folder: nothing to compare the file with.
    if (base.empty())
        return manager_missing(path);
    // Several answers below return without hashing, and must not leave the caller with the hash of
    // an earlier file.
    md5.clear();
    const std::string suffix = conflictcopy::suffix();
    const std::string relative = genericfilesystem::remove_base_from_absolute_path(base, path);
    if (relative.empty()) {
        logger::fatal_log(
            "[API] lors de la g?n?ration des conflits, le path correspond a un dossier de base");
        return outcome(uploadconflicttype::BaseFolder, false);
    }
    long long root = 0;
    try {
        root = manager->get_base_directory_id(task_id, true);
    } catch (tolvaneexception&) {
        return manager_missing(path);
    }
    // A root id of 0 is taken as "none known", so no lookup is sent with it.
    if (root == 0) {
        logger::warning_log("[UCH] dossier racine inconnu, fichier=\"" + path +
                            "\" tache=" + std::to_string(task_id));
        return outcome(uploadconflicttype::UnknownRoot, false);
    }

    std::pair<FileInfoCustom*, ApiResponse> found = get_file_by_path(root, relative);
    // The relative path fails when a folder has another name on the platform. For "docs/x.txt",
    // the second try takes the id held for the local parent folder and looks for "x.txt" directly
    // in it. Its answer replaces both the record and the status of the first try.
    if (!found.first) {
        const long long parent =
            manager->get_path_id(task_id, genericfilesystem::get_parent(path), false, true, false);
        found = get_file_by_path(parent, genericfilesystem::get_file_name(path));
        if (found.second == ApiResponse::Ok)
            logger::error_log(
                "[DBG] Recuperation des informations du fichier impossible car le path distant semble "
                "etre different du path local. Recuperation par id du dossier parent. fina=\"" +
                path + "\"");
    }
    // The second lookup runs only when the first gave no record, so there is at most one record to
    // own here.
    const std::unique_ptr<FileInfoCustom> remote(found.first);
    // NotFound passes the three checks below on purpose: from there on, a null remote is the
    // normal sign that the platform lacks the file.
    const int status = remote ? ApiResponse::Ok : lookup_status(found.second);
    if (status == ApiResponse::OtherError) {
        logger::warning_log("[UCH] impossible de rcuprer les info distantes : raison inconnue, fichier=\"" +
                            path + "\"");
        return outcome(uploadconflicttype::RemoteInfoUnavailable, false);
    }
    if (status == ApiResponse::Forbidden) {
        logger::warning_log("[UCH] impossible de rcuprer les info distantes : permission refuse, fichier=\"" +
                            path + "\"");
        return outcome(uploadconflicttype::PermissionDenied, false);
    }
    if (status == ApiResponse::PaymentRequired) {
        logger::warning_log("[UCH] impossible de rcuprer les info distantes : paiement requis, fichier=\"" +
                            path + "\"");
        return outcome(uploadconflicttype::PaymentRequired, false);
    }

    filepathinfosreturnvalue cached;
    try {
        cached = manager->get_file_path_infos(task_id, path, true);
    } catch (tolvaneexception&) {
        return manager_missing(path);
    }
    int type = uploadconflicttype::None;
    // A non-zero status is treated as "no cached entry", which makes the local file a new one;
    // zero means that cached.hash can be compared.
    if (cached.status != 0) {
        // New here and absent there: there is nothing to conflict with. The flag tells this case
        // from the other None results, where a remote file exists.
        if (!remote) {
            uploadconflict none = outcome(uploadconflicttype::None, true);
            none.platform_had_none = true;
            return none;
        }
        // Hashing reads the whole file, so it waits until a remote record makes the comparison
        // necessary.
        md5 = md5methods::hash(path);
        if (md5.empty())
            return outcome(uploadconflicttype::HashFailed, false);
        // Both sides got the same content independently, so the differing origin does not matter.
        if (md5 == remote->hash)
            return outcome(uploadconflicttype::None, true);
        type = uploadconflicttype::FileCreated;
    } else {
        // The file was known before and is now gone from the platform. The local file is left
        // untouched and the caller gets the type to act on.
        if (!remote) {
            logger::log("[DBG] Conflit FileDeleted detecte pour le fichier : fpath=\"" + path +
                        "\" taid=" + std::to_string(task_id));
            return outcome(uploadconflicttype::FileDeleted, true);
        }
        // If cached and remote hashes are both "A1", the platform has not changed since the last
        // sync and the local file need not be read. A remote "B2" goes on to the version check,
        // and check_version forces that check even when the hashes are equal.
        if (remote->hash == cached.hash && !check_version)
            return outcome(uploadconflicttype::None, true);
        md5 = md5methods::hash(path);
        // An unreadable file is no evidence of a conflict: it is tried again later.
        if (md5.empty())
            return outcome(uploadconflicttype::HashFailed, false);
        type = uploadconflicttype::FileModified;
    }

    // Without the version list an outdated local copy cannot be told from new work, so a null list
    // ends the check.
    const std::pair<ApiResponse, std::list<FileInfoCustom*>*> versions = get_file_versions(remote->id);
    if (!versions.second)
        return outcome(uploadconflicttype::VersionsUnavailable, false);
    bool old_version = false;
    for (const FileInfoCustom* version : *versions.second)
        if (version && version->hash == md5) {
            old_version = true;
            break;
        }
    // The search leaves its loop with a break, not a return, so that this point is reached on a
    // match too: first the elements, then the list itself.
    containers::free_container(*versions.second);
    delete versions.second;

    // With versions A and B on the platform, a local A is only an outdated copy: nothing would be
    // lost, so no conflict copy is made. A local C is content the platform does not list and goes
    // to move_aside below.
    if (old_version) {
        const long long parent = get_file_parent_id(remote->id).first;
        if (parent == 0)
            return outcome(uploadconflicttype::ParentUnknown, false);
        // Stands in for an event from the platform and announces the remote file as added. It
        // needs the parent folder's id, hence the exit above when that is 0.
        RemoteEventEntity event(RemoteEventEntity::Generated);
        event.setEventId(0);
        event.setTargetId(remote->id);
        event.setParentId(parent);
        event.setEventType(RemoteEventEntity::AddFile);
        event.setTaskId(task_id);
        if (const std::shared_ptr<cache_engine_service> engine = cache_engine_service_slot().get())
            engine->add_remote_event(event, true);
        blocklog::translated(LoggingLevel::WARN, "TV2_UPLOAD_CONFLICT_OLD_VERSION", path);
        return outcome(type, true);
    }
    try {
        // The outcome counts as handled only if the local file really was moved.
        const bool moved = conflictcopy::move_aside(task_id, path, suffix);
        return outcome(type, moved);
    } catch (tolvaneexception& e) {
        throw e.add_function_call("apifunctions::handle_upload_conflict()");
    }
}

// Creates the entry first and sends the content only if needed. The caller owns the returned
// record; null means that the lock was refused or a step failed.
FileInfoCustom* apifunctions::upload_file(const std::string& path, long long parent_id, bool force) const
{
    if (FolderInfoCustom::isVirtualFolder(parent_id))
        parent_id = 0;
    internal_locks* locks = internal_locks::get_instance();
    if (!locks->lock(path, internal_locks::upload) && !force)
        return nullptr;
    // Released on every exit, also when a forced caller held it already.
    const std::unique_ptr<internal_locks, std::function<void(internal_locks*)>> release(
        locks, [&path](internal_locks* registry) { registry->unlock(path); });
    // Taken under the lock and before the first request, since this one value both creates the
    // entry and checks the results.
    const std::string md5 = md5methods::hash(path);
    if (md5.empty()) {
        blocklog::translated(LoggingLevel::FATAL, "TV2_OPENFORMD5_ERROR", path);
        return nullptr;
    }
    const std::unique_ptr<FileInfoCustom> created(
        create_empty_file(genericfilesystem::get_file_name(path), parent_id, md5).first);
    if (!created)
        return nullptr;
    // An equal hash means that the platform already has this content and the transfer can be
    // skipped. With force the content is sent regardless.
    if (created->hash == md5 && !force)
        return new FileInfoCustom(*created);
    std::unique_ptr<FileInfoCustom> sent(modify_file(path, created->id));
    // The record must carry the hash taken at the start. A file edited during the transfer gives
    // another one, and the upload is then reported as failed.
    if (sent && sent->hash != md5)
        sent.reset();
    return sent.release();
}
