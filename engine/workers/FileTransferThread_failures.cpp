// What an upload does when the block upload throws: the message, whether the
// event is dropped, the badge, and the follow-up (an error record, or the
// platform's version fetched back after a conflict).
#include "MiscClasses/apiresponse_code.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/apifunctions.h"
#include "engine/LocalEventEntity.h"
#include "engine/workers/FileTransferThread.h"
#include "engine/workers/upload_steps.h"
#include "engine/workers/worker_seams.h"
#include "model/FileInfoCustom.h"
#include "model/RemoteEventEntity.h"
#include "model/brindlecovelocks.h"
#include "model/folders_manager.h"
#include "model/state_manager.h"

#include <memory>

namespace {

// The platform no longer has the file the trees record at `path`: forgetting
// it lets the next attempt send the local file as a new one, so that an edit
// made while the file was deleted elsewhere is not lost.
void forgetDeletedRemoteFile(int task, const std::string& path)
{
    folders_manager* const folders = folders_manager::get_instance();
    try {
        // The two lookups differ only in the last argument, which selects the remote or the local
        // tree. Both ids are read before either list changes, so the first removal cannot disturb
        // the second lookup. Zero means the path is not recorded in that tree.
        const long long remote = folders->get_path_id(task, path, true, false, true);
        const long long local = folders->get_path_id(task, path, true, false, false);
        // Only the record is removed. The file itself has to stay on disk, since it is what the
        // next attempt sends.
        if (local != 0)
            folders->remove_file_from_local_list(task, local, delete_option::keep_on_disk);
        if (remote != 0)
            folders->remove_file_from_remote_list(task, remote);
    } catch (const tolvaneexception&) {
        // The next attempt meets the same conflict and tries again.
    }
}

} // namespace

// Turns the exception type into the event's fate, which the caller's plain false does not show.
// Types 6, 7, 8 and 11 drop the event. Type 9, and unknown types that carry an HTTP code, store an
// error value that spaces the next try. Types 5, 10, 16 and 17 leave the event as it is.
void FileTransferThread::uploadFailure(const QSharedPointer<LocalEventEntity>& event, const apifunctions& api,
                                       const tolvaneexception& error)
{
    const std::string path = event->getSourcePath();
    const int task = event->getTaskId();
    state_manager* const states = state_manager::get_instance();
    // Held as a shared pointer for the whole switch, because fetchRemoteVersion() and
    // report_quota() receive a plain reference to the object.
    const std::shared_ptr<worker_services> services = worker_services::in_use();
    const auto failed = [&](const char* message) {
        log(event, message, LoggingLevel::ERROR, guilogging::NO_GUI);
    };

    switch (error.get_type()) {
    case 6:
        failed("Le fichier n'a pas ete envoye a distance : droits insuffisants. (403)");
        event->dropEvent();
        states->set_state(task, path, FileStatus::Offline, true);
        services->insufficient_remote_right(path, task);
        break;
    // Also a 403, but unlike type 6 it raises no error record, and the file is shown as Ok.
    case 7:
        failed("Le fichier n'a pas ete envoye a distance : droits insuffisants. (403) - Evenement drope");
        event->dropEvent();
        states->set_state(task, path, FileStatus::Ok, true);
        break;
    case 8:
        failed(
            "Lors de l'upload, le fichier n'a pu etre renomme en conflit car son chemin depassait alors la "
            "limite autorisee par Windows");
        event->dropEvent();
        // Unlocked before the badge is set with NoLock, so the two agree.
        brindlecovelocks::get_instance()->unlock(path);
        states->set_state(task, path, FileStatus::Offline, LockType::NoLock, true);
        break;
    case 9:
        failed("Le fichier local n'a pas ete envoye car le fichier distant est verrouille par quelqu'un "
               "d'autre.");
        event->setErrorValue(Locked); // tried again after a wait, not at once
        states->set_state(task, path, FileStatus::Offline, true);
        break;
    case 10: {
        failed("Le fichier local n'a pas ete envoye car un probleme d'espace/quota a ete rencontre");
        upload_steps::report_quota(*services, path, event->getParentId(), task);
        states->set_state(task, path, FileStatus::Offline, true);
        break;
    }
    case 11:
        failed("Le fichier local n'a pas ete envoye car il contient des caracteres invalides");
        event->dropEvent();
        services->invalid_remote_name(path, task);
        states->set_state(task, path, FileStatus::Offline, true);
        break;
    // An interruption is not an error of the file: no record and no delay, and the badge goes even
    // if the file is still on disk.
    case 5:
        failed("Upload du fichier interrompu.");
        states->remove_state(task, path, true);
        break;
    case 16:
        failed("Upload du fichier interrompu car conflit detecte : raison=FileDeleted");
        log(event, "Le fichier va etre place dans la corbeille Windows de l'utilisateur.", LoggingLevel::INFO,
            guilogging::NO_GUI);
        forgetDeletedRemoteFile(task, path);
        states->remove_state(task, path, true);
        break;
    case 17:
        failed("Upload du fichier interrompu car conflit detecte : raison=FileModified");
        // Only queues the download; no bytes of the platform's version arrive during this call.
        fetchRemoteVersion(event, api, *services);
        states->remove_state(task, path, true);
        break;
    default: {
        logger::log("[NEvt] Upload interrompu pour une raison inconnue : " +
                    std::to_string(error.get_type()) + " - " + error.get_msg());
        // A send the platform failed (5xx) or left unanswered is spaced, not retried at once.
        tolvaneexception read(error);
        unsigned int status = 0;
        // `status` is used only when the exception really carries an HTTP code, a 503 for example.
        // Without one no error value is set.
        if (read.get_data(containerkeys::EX_HTTP_CODE, status))
            event->setErrorValue(transfer_failure_for_status(status));
        states->remove_state(task, path, true);
        break;
    }
    }
}

// Looks the file up on the platform by its path below the task's base folder and queues a download
// of what it finds, so that the version there comes back after the conflict.
void FileTransferThread::fetchRemoteVersion(const QSharedPointer<LocalEventEntity>& event,
                                            const apifunctions& api, worker_services& services)
{
    const int task = event->getTaskId();
    folders_manager* const folders = folders_manager::get_instance();
    const long long root = folders->get_base_directory_id(task, true);
    // With a base of C:/Sync and a source of C:/Sync/docs/a.txt, the docs/a.txt part is what the
    // platform is asked for under `root`.
    const std::string relative = genericfilesystem::remove_base_from_absolute_path(
        folders->get_base_directory(task), event->getSourcePath());
    const auto found = api.get_file_by_path(root, relative);
    // Owned before the status is tested, so a node that comes with a failing status is freed too.
    // On failure nothing is queued.
    const std::unique_ptr<FileInfoCustom> node(found.first);
    if (!node || found.second != ApiResponse::Ok)
        return;
    RemoteEventEntity download(RemoteEventEntity::Generated);
    download.setTargetId(node->id);
    download.setParentId(event->getParentId());
    download.setTaskId(task);
    download.setPriority(true);
    download.setDisplayNotification(false);
    // The upload has just reported a conflict on this very file, so the download is told not to
    // stop at it again.
    download.setIgnoreConflict(true);
    download.setHideEvent(true);
    download.setEventType(RemoteEventEntity::AddFile);
    services.queue_hidden_download(download);
}
