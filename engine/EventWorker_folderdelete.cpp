// A folder deleted on the platform: its local copy goes, and with it its
// entries in both trees. Local work the platform never received stays where
// it is, with the folders above it, and goes up again. A deletion outside
// the task's trees may be the loss of the task's own remote root, which
// stops the task. A space of the account is asked about before it goes.
#include "engine/EventManager.h"
#include "engine/EventWorker.h"
#include "engine/account_spaces.h"
#include "engine/event_error.h"
#include "engine/executor_log.h"
#include "engine/executor_seams.h"
#include "engine/folder_rescue.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/apimanager.h"
#include "errors/error_manager.h"
#include "model/brindlecovelocks.h"
#include "model/folders_manager.h"
#include "model/internal_locks.h"

namespace {

LocalEventEntity folderCounter(int task, const std::string& path)
{
    LocalEventEntity counter(LocalEventEntity::Counter);
    counter.setTaskId(task);
    counter.setEventType(LocalEventEntity::Delete);
    counter.setSourcePath(path);
    return counter;
}

// With parent 0 the company root stands for the parent.
bool parentOutsideTask(int task, long long parent)
{
    folders_manager* folders = folders_manager::get_instance();
    const long long id = parent == 0 ? COMPANY : parent;
    return !folders->folder_exists(task, id, false) && !folders->folder_exists(task, id, true);
}

// The folder held local work the platform never had: that work stays on
// disk with the folders above it (the rest is gone already), the folder
// leaves both trees, and the work goes up again as new.
bool forgetKeepingWork(RemoteEventEntity& event, const std::string& path,
                       const folder_rescue::kept_work& kept, EventManager& coordinator)
{
    const int task = event.getTaskId();
    folders_manager* folders = folders_manager::get_instance();
    internal_locks* locks = internal_locks::get_instance();
    if (kept.refused > 0) {
        // What could not be deleted is tried again later.
        locks->unlock(path);
        event.setErrorType(event_error::Unfinished);
        return false;
    }
    executorlog::info("[RmtE] Suppression dossier, %0", event);
    const int local =
        folders->remove_folder_from_local_list(task, event.getTargetId(), delete_option::keep_on_disk).code;
    if (local != list_code::done && local != list_code::not_in_tree) {
        event.setErrorType(event_error::StillOnDisk);
        executorlog::error("[RmtE] Erreur de suppression du dossier dans la liste locale, %0", event);
        locks->unlock(path);
        event.setIsDelayedEvent(true);
        return false;
    }
    const int remote = folders->remove_folder_from_remote_list(task, event.getTargetId()).code;
    locks->unlock(path);
    if (remote != list_code::done && remote != list_code::not_in_tree) {
        executorlog::error("[RmtE] Erreur de suppression du dossier dans la liste distante, %0", event);
        event.setErrorType(event_error::RemoteCacheFailure);
        return false;
    }
    const auto upAgain = [&coordinator, task](const std::string& path, bool file) {
        LocalEventEntity created(LocalEventEntity::Generated);
        created.setTaskId(task);
        created.setSourcePath(path);
        created.setEventType(LocalEventEntity::Add);
        created.setIsFile(file);
        // Not matched against the announcements of the client's own writes:
        // this creation is not an echo of one.
        coordinator.addEventToLocalList(local_ptr(new LocalEventEntity(created)));
    };
    for (const std::string& folder : kept.folders)
        upAgain(folder, false);
    for (const std::string& entry : kept.entries)
        upAgain(entry, !genericfilesystem::is_directory(entry));
    return true;
}

} // namespace

bool EventWorker::remoteFolderDeleted(QSharedPointer<RemoteEventEntity> event)
{
    const apifunctions api = apimanager::get_instance()->get_api();
    if (!checkTaskId(event)) {
        executorlog::warning("[RmtE] Abandon evenement, pas de tache de synchro associée, %0", *event);
        event->dropEvent();
        event->setErrorType(event_error::NoTask);
        return false;
    }
    const int task = event->getTaskId();
    const long long folder = event->getTargetId();
    folders_manager* folders = folders_manager::get_instance();

    bool outside = false;
    try {
        outside = parentOutsideTask(task, event->getParentId());
    } catch (const tolvaneexception&) {
        executorlog::error("[RmtE] Abandon evenement, erreur gestionn aire de tache, %0", *event);
        event->setErrorType(event_error::CacheFailure);
        event->dropEvent();
        return false;
    }

    if (outside) {
        const long long root = folders->get_base_directory_id(task, true);
        bool gone = folder == root;
        bool forbidden = false;
        if (!gone) {
            switch (api.canAccessFolder(root)) {
            case ApiResponse::Forbidden:
                forbidden = true;
                event->setErrorType(event_error::NoRight);
                break;
            case ApiResponse::NotFound:
                gone = true;
                event->setErrorType(event_error::Missing);
                break;
            case ApiResponse::OtherError:
                executorlog::error("[RmtE] Erreur inconnue, %0", *event);
                event->setErrorType(event_error::Unfinished);
                return false;
            default:
                break;
            }
        }
        if (gone || forbidden)
            executor_seams::errorRegistry()->handle_remote_folder_inaccessible(
                task, folders->get_base_directory(task), gone);
        return true;
    }

    // The platform keeps an account's spaces: a space announced deleted is
    // asked about before anything of it goes from the disk or the trees.
    if (account_spaces::is_platform_root(folder)) {
        switch (api.canAccessFolder(folder)) {
        case ApiResponse::NotFound:
        case ApiResponse::Forbidden:
            break;
        case ApiResponse::NoAnswer:
        case ApiResponse::OtherError:
        case ApiResponse::ServerError:
            executorlog::error("[RmtE] Erreur inconnue, %0", *event);
            event->setErrorType(event_error::Unfinished);
            return false;
        default:
            executorlog::warning("[RmtE] Espace toujours present sur la plateforme, suppression ignoree, %0",
                                 *event);
            return true;
        }
    }

    const std::string path = folders->get_folder_absolute_path(task, folder);
    EventManager* manager = coordinator();
    // A folder or file the user moved into the deleted one, whose move has
    // not reached the platform yet: that move goes first and decides where
    // it ends; the coordinator waits for it.
    if (!path.empty() && manager->movePendingInto(path)) {
        executorlog::info("[RmtE] Deplacement local en attente dans le dossier, suppression remise a plus "
                          "tard, %0",
                          *event);
        event->setErrorType(event_error::Unfinished);
        event->setHeldPath(path, RemoteEventEntity::HoldKind::MoveInto);
        return false;
    }
    if (!path.empty()) {
        if (!internal_locks::get_instance()->lock(path, internal_locks::deletion_or_lock)) {
            enginelog::warn(executorlog::withEvent("[RmtE] Echec verrouillage, %0", event->toString()) +
                            " chemin=\"" + path + "\"");
            event->setErrorType(event_error::Unfinished);
            event->setHeldPath(path);
            return false;
        }
        brindlecovelocks::get_instance()->unlock_all_files_in_folder(path);
        const folder_rescue::kept_work kept =
            folder_rescue::keep_local_work(task, path, *manager, event->toString());
        if (!kept.entries.empty())
            return forgetKeepingWork(*event, path, kept, *manager);
        manager->addCounterEvent(folderCounter(task, path));
    }

    executorlog::info("[RmtE] Suppression dossier, %0", *event);
    const int local =
        folders->remove_folder_from_local_list(task, folder, delete_option::delete_on_disk).code;
    if (local != list_code::done && local != list_code::not_in_tree) {
        event->setErrorType(event_error::StillOnDisk);
        executorlog::error("[RmtE] Erreur de suppression du dossier dans la liste locale, %0", *event);
        if (!path.empty()) {
            internal_locks::get_instance()->unlock(path);
            manager->removeCounterEvent(folderCounter(task, path));
        }
        event->setIsDelayedEvent(true);
        return false;
    }
    const int remote = folders->remove_folder_from_remote_list(task, folder).code;
    if (remote != list_code::done && remote != list_code::not_in_tree) {
        executorlog::error("[RmtE] Erreur de suppression du dossier dans la liste distante, %0", *event);
        if (!path.empty()) {
            internal_locks::get_instance()->unlock(path);
            manager->removeCounterEvent(folderCounter(task, path));
        }
        event->setErrorType(event_error::RemoteCacheFailure);
        return false;
    }
    if (!path.empty())
        internal_locks::get_instance()->unlock(path);
    return true;
}
