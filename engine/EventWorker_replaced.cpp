// An element replaced on disk by one of the other kind under the same name:
// the platform, which keeps one element per name, loses the old one before
// the new one is sent.
#include "engine/EventWorker.h"
#include "engine/executor_log.h"

#include "model/folders_manager.h"

bool EventWorker::removeReplacedElement(const QSharedPointer<LocalEventEntity>& event, bool newIsFile)
{
    const int task = event->getTaskId();
    const std::string path = event->getSourcePath();
    folders_manager* folders = folders_manager::get_instance();
    const long long old = folders->get_path_id(task, path, !newIsFile, newIsFile, false);
    if (old == 0)
        return true;
    // The deletion road says what happened.
    LocalEventEntity removal(LocalEventEntity::Generated);
    removal.setEventType(LocalEventEntity::Delete);
    removal.setSourcePath(path);
    removal.setIsFile(!newIsFile);
    removal.setFolderId(newIsFile ? old : 0);
    removal.setTaskId(task);
    const QSharedPointer<LocalEventEntity> deletion(new LocalEventEntity(removal));
    if (localFileOrFolderDeleted(deletion) &&
        folders->get_path_id(task, path, !newIsFile, newIsFile, false) == 0)
        return true;
    executorlog::warning(
        "[LclE] Suppression de l'element remplace non faite, evenement remis a plus tard, %0", *event);
    return false;
}
