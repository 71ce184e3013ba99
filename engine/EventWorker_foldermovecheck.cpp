// Platform folder moves checked against the task's tree before anything
// follows them: a move that cannot be would otherwise end as the deletion of
// the folder, or of everything the task holds.
#include "engine/EventWorker.h"
#include "engine/executor_log.h"
#include "engine/task_lookup.h"

#include "api/apimanager.h"
#include "model/folders_manager.h"

#include <memory>

namespace {

// Deeper than any real tree: a cycle in a damaged cache ends the walk.
constexpr int MAX_DEPTH = 4096;

// True when `folder` is `candidate` or one of its ancestors in the remote tree.
bool isAncestorOrSelf(folders_manager& folders, int task, long long folder, long long candidate)
{
    long long at = candidate;
    for (int depth = 0; at > 0 && depth < MAX_DEPTH; ++depth) {
        if (at == folder)
            return true;
        at = folders.get_folder_parent_folder(task, at, false);
    }
    return false;
}

bool knownFolder(folders_manager& folders, int task, long long folder)
{
    return folder == folders.get_base_directory_id(task, true) ||
           folders.get_folder_parent_folder(task, folder, false) != 0;
}

} // namespace

bool EventWorker::refuseImpossibleFolderMove(const QSharedPointer<RemoteEventEntity>& event)
{
    folders_manager& folders = *folders_manager::get_instance();
    const long long folder = event->getTargetId();
    const long long newParent = event->getParentId();
    for (const SyncTask& task : task_lookup::tasks()) {
        const int id = task.taskId;
        const long long root = folders.get_base_directory_id(id, true);
        if (folder != root && folders.get_folder_parent_folder(id, folder, false) == 0)
            continue;
        const long long recorded = folders.get_folder_parent_folder(id, folder, false);
        // A space's root sits under a virtual folder (a negative id); the
        // platform gives it the parent 0.
        const bool spaceRoot = folder == root || recorded <= 0;
        if (newParent == recorded || (spaceRoot && newParent <= 0))
            return false;
        const char* reason = nullptr;
        if (spaceRoot)
            reason = "racine deplacee";
        else if (isAncestorOrSelf(folders, id, folder, newParent))
            reason = "dossier deplace sous lui-meme";
        else if (!knownFolder(folders, id, newParent)) {
            const std::pair<FolderInfoCustom*, ApiResponse> answer =
                apimanager::get_instance()->get_api().get_folder_infos(newParent, 0, apifunctions::Minimal);
            const std::unique_ptr<FolderInfoCustom> parent(answer.first);
            if (answer.second == ApiResponse::NotFound)
                reason = "nouveau dossier parent inexistant";
        }
        if (reason == nullptr)
            return false;
        // A listing the platform answers with the same move is not listed again.
        const bool listAgain = event->getSource() != RemoteEventEntity::Generated;
        const std::string line = std::string("[RmtE] Deplacement refuse, ") + reason +
                                 (listAgain ? ", dossier liste a nouveau, %0" : ", %0");
        executorlog::warning(line.c_str(), *event);
        if (listAgain)
            makePartialSync(event->getEventId(), true, folder, id, true);
        return true;
    }
    return false;
}
