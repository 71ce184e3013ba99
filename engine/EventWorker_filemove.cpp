// A file moved on disk into a folder another member deleted on the platform
// meanwhile: the move is undone, as for a folder, instead of reaching the
// platform as a deletion and an upload into a folder that no longer exists.
#include "engine/EventManager.h"
#include "engine/EventWorker.h"
#include "engine/executor_log.h"
#include "engine/revert_path.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/apimanager.h"
#include "model/folders_manager.h"

#include <memory>

bool EventWorker::putFileMoveBack(const QSharedPointer<LocalEventEntity>& event)
{
    const int task = event->getTaskId();
    const std::string from = event->getSourcePath();
    const std::string to = event->getDestPath();
    if (from.empty() || to.empty())
        return false;
    folders_manager* folders = folders_manager::get_instance();
    const std::string parent = genericfilesystem::get_parent(to);
    std::string base;
    long long folder = 0;
    try {
        base = folders->get_base_directory(task);
        // Only a file the platform holds, entering a folder the client knows there.
        if (parent == base || folders->get_path_id(task, from, true, false, false) == 0)
            return false;
        folder = folders->get_path_id(task, parent, false, true, true);
    } catch (const tolvaneexception&) {
        return false;
    }
    if (folder == 0)
        return false;
    const apifunctions api = apimanager::get_instance()->get_api();
    const std::pair<FolderInfoCustom*, ApiResponse> answer =
        api.get_folder_infos(folder, 0, apifunctions::Minimal);
    const std::unique_ptr<FolderInfoCustom> record(answer.first);
    if (answer.second != ApiResponse::NotFound)
        return false;
    // Never onto something that took the old place meanwhile.
    if (!revert_path_allowed(base, from) || !revert_path_allowed(base, to) ||
        genericfilesystem::exists(from) || !genericfilesystem::is_file(to) ||
        !genericfilesystem::is_directory(genericfilesystem::get_parent(from)))
        return false;

    // The way back is the client's own change: the watcher reports it as a
    // move from the user's path.
    LocalEventEntity own(LocalEventEntity::Counter);
    own.setEventType(LocalEventEntity::Move);
    own.setSourcePath(to);
    own.setTaskId(task);
    own.setIsFile(true);
    coordinator()->addCounterEvent(own);
    GenericFSError error;
    if (!genericfilesystem::move(to, from, error)) {
        coordinator()->removeCounterEvent(own);
        executorlog::error("[LclE] Retour en arriere impossible, %0", *event);
        return false;
    }
    executorlog::warning(
        "[LclE] Deplacement impossible, dossier de destination absent de la plateforme, retour "
        "en arriere, %0",
        *event);
    return true;
}
