// Rights changed on the platform: remove what the user may no longer have,
// protect what the user may no longer change, fetch what the user may now
// see; the clean-up of the client's protection; the check of every task's
// root after a change of the user's group.
#include "engine/EventManager.h"
#include "engine/EventWorker.h"
#include "engine/enginelog.h"
#include "engine/event_error.h"
#include "engine/executor_seams.h"
#include "engine/task_registry_access.h"

#include "MiscClasses/tolvaneexception.h"
#include "api/apimanager.h"
#include "api/serverconfig.h"
#include "api/tree_platform_adapter.h"
#include "model/acl_folder_rights.h"
#include "model/folders_manager.h"
#include "storage/configurationmanager.h"

#include <exception>
#include <memory>

namespace {

using E = RemoteEventEntity;

// A configuration that is not available counts as protection off.
bool protectionOn()
{
    const std::shared_ptr<const serverconfig> config = executor_seams::serverConfig();
    return config && config->rights;
}

} // namespace

// Removes first, then protects or fetches. The folder concerned is in the event's parent id; a
// target id of 0 asks for the change to cover everything below it. If the removal fails, nothing
// is protected or fetched and the event returns false.
bool EventWorker::remoteRightChange(QSharedPointer<RemoteEventEntity> event)
{
    const apifunctions api = apimanager::get_instance()->get_api();
    const int task = event->getTaskId();
    const long long folderId = event->getParentId();
    auto* folders = folders_manager::get_instance();
    try {
        tree_platform_adapter client(api);
        if (!folders->delete_local_elements_on_right_change(task, folderId, client, false)) {
            enginelog::info("[DBG] La suppression s'est mal passee suite a l'application des droits sur le "
                            "dossier foid=" +
                            std::to_string(folderId));
            event->setErrorType(event_error::Unfinished);
            return false;
        }
    } catch (const tolvaneexception&) {
        enginelog::info("[DBG] Impossible de recuperer le gestionnaire de tache de synchronisation");
        event->setErrorType(event_error::CacheFailure);
        return false;
    }

    // The path is read after the removal, which may have taken the folder away. Empty therefore
    // means not on disk now, whether it was just removed or was never there.
    const std::string path = folders->get_folder_absolute_path(task, folderId);
    const auto answer = api.get_folder_infos(folderId, 0, apifunctions::Complete);
    const std::unique_ptr<FolderInfoCustom> folder(answer.first);
    const ApiResponse status = answer.second;
    const bool recursive = event->getTargetId() == 0;

    // With nothing on disk, a folder that is missing or forbidden closes the event, with the error
    // noted. Another failed read returns false, and a folder that can be read is fetched by a
    // partial sync.
    if (path.empty()) {
        if (status == NotFound) {
            event->setErrorType(event_error::Missing);
            return true;
        }
        if (status == Forbidden) {
            event->setErrorType(event_error::NoRight);
            return true;
        }
        if (!folder)
            return false;
        // The event's result is the negation of what makePartialSync returns, as it is at the end
        // of this method.
        return !makePartialSync(event->getEventId(), true, folderId, task, recursive);
    }
    // A folder that may not be downloaded has nothing to fetch. With protection on, can_read true
    // and can_write false, the rights are applied to the disk; with both true the folder is left
    // as it is.
    if (status == Ok && folder && !folder->can_download) {
        if (protectionOn() && (!folder->can_read || !folder->can_write))
            brinx::ntfs::apply_distant_rights(path, folder.get());
        return true;
    }
    if (status == Forbidden)
        return true;
    // Without a platform event id no partial sync is started, and the removal above was all there
    // was to do.
    if (event->getEventId() == 0)
        return true;
    return !makePartialSync(event->getEventId(), true, folderId, task, recursive);
}

bool EventWorker::cleanRightEvent(QSharedPointer<RemoteEventEntity> event)
{
    const std::string account = configurationmanager::get_instance()->get_config().accountid;
    const long long target = event->getTargetId();
    // The event concerns this client if its author or its target is the account. The test for an
    // empty account comes first: otherwise an event with no author would match a client with no
    // account.
    const bool concerned =
        !account.empty() && (event->getAuthorId() == account ||
                             std::to_string(static_cast<unsigned long long>(target)) == account);
    if (!concerned) {
        enginelog::info("[NEvt] L'evenement de nettoyage des droits ne nous concerne pas.");
        return true;
    }
    for (const SyncTask& task : task_registry_access::tasks()) {
        // A target of 0 cleans each task's whole local folder. Another target is looked up in each
        // task, and tasks that do not hold it are skipped.
        const std::string path =
            target != 0 ? folders_manager::get_instance()->get_folder_absolute_path(task.taskId, target)
                        : task.localPath;
        if (path.empty())
            continue;
        // A task folder that is missing or unreadable does not stop the others.
        try {
            brinx::ntfs::clean_folders_rights(path);
        } catch (const std::exception& error) {
            enginelog::error("[NEvt] Nettoyage des droits impossible fona=\"" + path +
                             "\" : " + error.what());
        }
    }
    return true;
}

// A task whose remote root answers 404 or 403 is forgotten. Another failure, such as a lost
// connection, proves nothing about the root, so the method stops with false; tasks forgotten
// before that stay forgotten and no Reinit is posted.
bool EventWorker::changeGroupForUser(QSharedPointer<RemoteEventEntity> event)
{
    const apifunctions api = apimanager::get_instance()->get_api();
    for (const SyncTask& task : task_registry_access::tasks()) {
        const ApiResponse status = api.canAccessFolder(task.remoteFolderId);
        if (status == Ok)
            continue;
        const std::string ids =
            " foid=" + std::to_string(task.remoteFolderId) + " taskid=" + std::to_string(task.taskId);
        if (status == NotFound)
            enginelog::info("[DBG] Le dossier racine de la tache de synchronisation n'existe plus (404)." +
                            ids);
        else if (status == Forbidden)
            enginelog::info(
                "[DBG] Le dossier racine de la tache de synchronisation n'est plus accessible, droit "
                "insuffisant (403)." +
                ids);
        else
            return false;
        task_registry_access::forget(task.taskId);
    }
    // Posted once after all roots have been checked, even if no task was forgotten.
    E reinit(E::Generated);
    reinit.setEventType(E::Reinit);
    reinit.setSpecialType(E::ReinitRemote);
    reinit.setAuthorId(event->getAuthorId());
    coordinator()->addPriorityRemoteEvent(reinit);
    return true;
}
