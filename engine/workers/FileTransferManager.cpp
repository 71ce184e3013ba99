/*
 * Runs one download or one upload from start to finish inside the call, and reports the result
 * through badges, counters and log lines. A download asks the platform for the node, leaves early
 * in the cases that need no bytes, takes the path, and then fetches the blocks. An upload takes
 * the path first and then chooses between a whole-file send and a block send. Failures thrown by
 * the block transfers are sorted by their numeric type into a message and a badge. Nothing is kept
 * between calls, and the services are looked up again each time.
 */
#include "engine/workers/FileTransferManager.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/apimanager.h"
#include "api/apiresponse.h"
#include "api/cache_platform_client.h"
#include "api/downloadresult.h"
#include "engine/LocalEventEntity.h"
#include "engine/workers/busy_path.h"
#include "engine/workers/transfer_log_line.h"
#include "engine/workers/upload_steps.h"
#include "engine/workers/worker_seams.h"
#include "model/FileInfoCustom.h"
#include "model/RemoteEventEntity.h"
#include "model/brindlecovelocks.h"
#include "model/cache_services.h"
#include "model/folders_manager.h"
#include "model/state_manager.h"
#include "model/sync_filter.h"

#include <memory>

namespace {

void info(const std::string& line)
{
    logger::get_instance()->log(line, LoggingLevel::INFO, guilogging::NO_GUI);
}

// `add` chooses between registering an expected change and withdrawing one. The download registers
// a deletion before its own rename and withdraws an addition when the file did not arrive. With no
// engine in the slot the call does nothing.
void counter(int task, const std::string& path, cache_engine_service::counter_kind kind, bool add)
{
    if (const std::shared_ptr<cache_engine_service> engine = cache_engine_service_slot().get())
        add ? engine->add_counter_event(task, path, kind) : engine->remove_counter_event(task, path, kind);
}

// Ok or Offline when a copy is at the path, else no badge.
void badge_or_none(int task, const std::string& path, FileStatus::FileStatus state)
{
    state_manager* const states = state_manager::get_instance();
    // The disk is looked at now, not before the transfer, so an older copy that survived a failed
    // download still gets its badge.
    if (genericfilesystem::isFile(path))
        states->set_state(task, path, state, true);
    else
        states->remove_state(task, path, true);
}

// When the file is still there its badge stays exactly as it was; only a badge for a path without
// a file is taken away.
void drop_badge_unless_file(int task, const std::string& path)
{
    if (!genericfilesystem::isFile(path))
        state_manager::get_instance()->remove_state(task, path, true);
}

// The parent folder is asked first; the temporary folder only when that
// answer failed or showed enough room.
bool space_lacking(const std::string& folder, std::uint64_t size)
{
    std::uint64_t free_bytes = 0;
    // Equality counts as lacking: 500 bytes to store with 500 free is too little, with 501 free it
    // is enough. A folder whose free space cannot be read does not count as full by itself.
    if (genericfilesystem::get_free_space_for_path(folder, free_bytes) && size >= free_bytes)
        return true;
    return genericfilesystem::get_free_space_for_path(filesystem::get_downloads_tmp_folder(), free_bytes) &&
           size >= free_bytes;
}

} // namespace

FileTransferManager::FileTransferManager(QObject* parent) : QObject(parent) {}

// Works as a chain of early exits, ordered so that the path is taken only once the name and the
// folder are known to be usable, and the Synchronizing badge is set only when bytes are about to
// move. `checkVersion` is passed on unchanged to the block download.
bool FileTransferManager::downloadFile(RemoteEventEntity* event, bool checkVersion)
{
    info("NOT THREADER FILETRANSFERT DOWNLOAD");
    if (event == nullptr)
        return false;
    const apifunctions api = apimanager::get_instance()->get_api();
    const int task = event->getTaskId();
    const auto found = api.get_file_infos(event->getTargetId(), true);
    // Takes ownership of the raw pointer at once, so the node is freed on every return below,
    // including those that never look at it.
    const std::unique_ptr<FileInfoCustom> node(found.first);
    // Only these two answers drop the event. A missing node with another status returns false and
    // keeps the event, so a later attempt can ask again.
    if (found.second == ApiResponse::NotFound || found.second == ApiResponse::Forbidden) {
        log(event,
            found.second == ApiResponse::NotFound ? "Fichier introuvable (404)" : "Permission refusee (403)",
            event->getFileName(), LoggingLevel::ERROR, guilogging::NO_GUI);
        event->dropEvent();
        return false;
    }
    if (!node) {
        log(event, "Impossible de rcuprer les informations du fichier distant", event->getFileName(),
            LoggingLevel::ERROR, guilogging::NO_GUI);
        return false;
    }
    // Names from the platform become one plain path component.
    if (!genericfilesystem::is_safe_name(node->name)) {
        // The name is refused before it is joined to the folder with a slash below, so no path is
        // ever built from it.
        log(event, "Nom de fichier distant refuse.", node->name, LoggingLevel::ERROR, guilogging::NO_GUI);
        return false;
    }
    const std::string folder = event->getParentFolderPath();
    // Two names can look the same and differ in bytes: an accented e is either one code point or a
    // plain e followed by a combining accent. An empty result means there is no stored name to
    // rename, and the normal download goes on.
    const std::string stored = folders_manager::get_instance()->correct_file_name_normalization(
        task, event->getParentId(), node->name);
    if (!stored.empty() && genericfilesystem::is_safe_name(stored) && !folder.empty()) {
        log(event,
            "Difference de normalisation : Le fichier local va etre mis a jour depuis le fichier distant",
            stored, LoggingLevel::INFO, guilogging::NO_GUI);
        const std::string existing = folder + "/" + stored;
        const std::string renamed = folder + "/" + node->name;
        // Registered under the old name and before the move, so the count is already in place when
        // that name disappears from the disk.
        counter(task, existing, cache_engine_service::deletion, true);
        info("[DBG] PATH FILE NORMALIZED : " + renamed);
        // A forced move under a new name would add a space to the name: the
        // file takes the platform's name exactly.
        GenericFSError error = 0;
        genericfilesystem::move(existing, renamed, error);
        return true;
    }
    const std::string destination = event->getFullPath();
    if (folder.empty() || destination.empty()) {
        logger::get_instance()->log(
            "[FTT] Path vers le fichier introuvable. Impossible de telecharger le fichier.",
            LoggingLevel::ERROR, guilogging::NO_GUI);
        return false;
    }
    // A named local, because the path has to stay taken until the function returns. When somebody
    // else has it, the call leaves before any badge is changed.
    const busy_path busy(destination, internal_locks::download);
    if (!busy.held())
        return false;
    state_manager* const states = state_manager::get_instance();
    // An ignored name counts as finished: returning true keeps the event from being tried again,
    // and the path is left without a badge.
    if (sync_filter::is_ignored_path_for_download(node->name)) {
        log(event, "sync_filter a ignorer le fichier.", node->name, LoggingLevel::INFO, guilogging::NO_GUI);
        states->remove_state(task, destination, true);
        return true;
    }
    // Only a lock that also forbids reading stops the download; a node without a lock, or with a
    // readable one, goes on. This too counts as finished.
    if (node->lock && !node->lock->readable) {
        log(event, "Le fichier distant est verrouille, il sera telecharge lors de son deverrouillage.",
            node->name, LoggingLevel::INFO, guilogging::NO_GUI);
        badge_or_none(task, destination, FileStatus::Ok);
        return true;
    }
    states->set_state(task, destination, FileStatus::Synchronizing, true);
    log(event, "Telechargement du fichier distant vers le fichier local", node->name, LoggingLevel::INFO,
        guilogging::NO_GUI);
    int result = downloadresult::Failed;
    try {
        result = api.download_file_by_blocks(destination, node.get(), task, checkVersion, false);
    } catch (const tolvaneexception& error) {
        // Type 8 means the rename went past the Windows path limit, and a copy still on disk is
        // shown as Offline. Any other type is treated as an interruption, and a remaining copy
        // goes back to Ok. Without a file neither leaves a badge.
        if (error.get_type() == 8) {
            log(event,
                "Lors du telechargement, le fichier n'a pu etre renomme car son chemin depassait alors la "
                "limite autorisee par Windows",
                node->name, LoggingLevel::INFO, guilogging::NO_GUI);
            badge_or_none(task, destination, FileStatus::Offline);
        } else {
            log(event, "Telechargement du fichier interrompu.", node->name, LoggingLevel::INFO,
                guilogging::NO_GUI);
            badge_or_none(task, destination, FileStatus::Ok);
        }
        return false;
    }
    // NotNeeded is handled like Done, so the node is recorded in the lists even when no bytes had
    // to move. The lists are updated before the badge turns Ok.
    if (result == downloadresult::Done || result == downloadresult::NotNeeded) {
        // The lists take a copy; the node stays this call's.
        folders_manager::get_instance()->add_remote_file_to_lists(
            task, destination, std::make_unique<FileInfoCustom>(*node), cache_platform_client(api));
        states->set_state(task, destination, FileStatus::Ok, true);
        return true;
    }
    // The file did not arrive, so the addition expected at its path is withdrawn before any of the
    // exits below.
    counter(task, destination, cache_engine_service::addition, false);
    // With the parent folder gone there is nowhere to put the file, so the lock and disk space
    // steps are skipped.
    if (!genericfilesystem::is_directory(folder)) {
        states->remove_state(task, destination, true);
        return false;
    }
    log(event, "L'evenement de telechargement n'a pas pu etre traite, il est replace en file d'attente.",
        node->name, LoggingLevel::INFO, guilogging::NO_GUI);
    const int lock = brindlecovelocks::get_instance()->get_lock_info(destination);
    // The file-system lock is cleared only when nobody, or this user, holds the lock; any other
    // state is left alone.
    if (lock == LockType::NoLock || lock == LockType::LockedByMe)
        brindlecovelocks::get_instance()->clear_fs_lock(destination);
    // Space is examined only after a failure, to explain it to the user; it never prevents an
    // attempt.
    if (space_lacking(folder, node->size))
        worker_services::in_use()->insufficient_local_storage();
    return false;
}

// Takes the path before looking at the task id, so both kinds of upload are covered. The block
// upload ends in an outcome or an exception; the exception path always returns false.
bool FileTransferManager::uploadFile(LocalEventEntity* event, bool checkVersion)
{
    info("NOT THREADER FILETRANSFERT UPLOAD");
    if (event == nullptr)
        return false;
    const apifunctions api = apimanager::get_instance()->get_api();
    const std::string path = event->getSourcePath();
    const int task = event->getTaskId();
    state_manager* const states = state_manager::get_instance();

    busy_path busy(path, internal_locks::upload);
    if (!busy.held())
        return false;
    // A negative id, such as -1, selects the whole-file upload. It is handled before the
    // Synchronizing badge is set, so this branch changes no badge itself.
    if (task < 0) {
        log(event, "[FTM] Force le re-upload du fichier", LoggingLevel::INFO, guilogging::NO_GUI);
        // The whole-file upload releases the path itself on every exit.
        busy.hand_over();
        const std::unique_ptr<FileInfoCustom> node(api.upload_file(path, event->getParentId(), true));
        if (!node) {
            log(event, "[FTM] Impossible de reuploader le fichier", LoggingLevel::ERROR, guilogging::NO_GUI);
            return false;
        }
        log(event, "[FTM] Reupload du fichier realise avec succes", LoggingLevel::INFO, guilogging::NO_GUI);
        return true;
    }
    states->set_state(task, path, FileStatus::Synchronizing, true);
    log(event, "[FTM] Upload du fichier local vers le dossier distant.", LoggingLevel::INFO,
        guilogging::NO_GUI);
    const auto failed = [&](const char* message) {
        log(event, message, LoggingLevel::ERROR, guilogging::NO_GUI);
    };
    try {
        switch (upload_steps::by_blocks(api, task, path, event->getParentId(), checkVersion)) {
        case upload_steps::outcome::check_failed:
            return false;
        // Trying again would meet the same clash of names, so the event ends here as finished and
        // the file is shown as Offline.
        case upload_steps::outcome::duplicate:
            log(event,
                "[FTM] L'element local ne sera pas synchronise car un element au nom identique mais avec une "
                "normalisation differente) est deja synchronise par l'application.",
                LoggingLevel::INFO, guilogging::NO_GUI);
            states->set_state(task, path, FileStatus::Offline, true);
            return true;
        case upload_steps::outcome::uploaded:
            return true;
        // The only outcome that leaves the switch normally; it continues with the message about
        // requeueing below.
        case upload_steps::outcome::refused:
            break;
        }
        failed("[FTM] Impossible d'uploader le fichier - Remise en file d'attente");
        drop_badge_unless_file(task, path);
        return false;
    } catch (const tolvaneexception& error) {
        const std::shared_ptr<worker_services> services = worker_services::in_use();
        // The type decides the message and the badge, not the return value. Types 6, 8, 9, 10 and
        // 11 mark the file Offline; 5 and unknown types only remove the badge of a file that is
        // gone.
        switch (error.get_type()) {
        case 6:
            failed("[FTM] Le fichier n'a pas ete envoye a distance : droits insuffisants.");
            states->set_state(task, path, FileStatus::Offline, true);
            break;
        case 8:
            failed(
                "[FTM] Lors de l'upload, le fichier n'a pu etre renomme en conflit car son chemin depassait "
                "alors la limite autorisee par Windows");
            // The lock is released before the badge is set with NoLock, so the badge does not
            // announce a state that is not yet true.
            brindlecovelocks::get_instance()->unlock(path);
            states->set_state(task, path, FileStatus::Offline, LockType::NoLock, true);
            break;
        case 9:
            failed("[FTM] Le fichier local n'a pas ete envoye car le fichier distant est verrouille par "
                   "quelqu'un d'autre.");
            states->set_state(task, path, FileStatus::Offline, true);
            break;
        case 10: {
            failed(
                "[FTM] Le fichier local n'a pas ete envoye car un probleme d'espace/quota a ete rencontre");
            upload_steps::report_quota(*services, path, event->getParentId(), task);
            states->set_state(task, path, FileStatus::Offline, true);
            break;
        }
        case 11:
            failed("[FTM] Le fichier local n'a pas ete envoye car il contient des caracteres invalides");
            services->invalid_remote_name(path, task);
            states->set_state(task, path, FileStatus::Offline, true);
            break;
        case 5:
            failed("[FTM] Upload du fichier interrompu.");
            drop_badge_unless_file(task, path);
            break;
        default:
            info("[FTM] Upload interrompu pour une raison inconnue : " + std::to_string(error.get_type()) +
                 " - " + error.get_msg());
            drop_badge_unless_file(task, path);
            break;
        }
        return false;
    }
}

// The name is a separate argument because it changes along the way: the event's own name until the
// node is known, then the platform's name, or the stored one during a rename. `event` is
// dereferenced, so it must not be null.
void FileTransferManager::log(RemoteEventEntity* event, const std::string& message, const std::string& name,
                              LoggingLevel level, guilogging::guilogging gui) const
{
    logger::get_instance()->log(transfer_log_line::download(*event, message, name), level, gui);
}

void FileTransferManager::log(LocalEventEntity* event, const std::string& message, LoggingLevel level,
                              guilogging::guilogging gui) const
{
    logger::get_instance()->log(transfer_log_line::upload(*event, message), level, gui);
}
