#include "engine/EventManager.h"

#include "MiscClasses/genericfilesystem.h"
#include "engine/enginelog.h"
#include "model/FolderInfoCustom.h"
#include "model/state_manager.h"
#include "storage/TaskManager.h"
#include "storage/databasesynchronisation.h"

#include <string>
#include <vector>

namespace {

void markSynchronizing(const QList<local_ptr>& events)
{
    state_manager* states = state_manager::get_instance();
    for (const local_ptr& event : events) {
        if (!event)
            continue;
        const std::string path =
            QString::fromStdString(event->getSourcePath()).replace('\\', '/').toStdString();
        states->set_state(event->getTaskId(), path, FileStatus::Synchronizing, true);
    }
}

// The task whose local folder holds the path (the deepest when nested); 0
// when none does.
int taskOfPath(const QList<SyncTask>& tasks, const std::string& path)
{
    int found = 0;
    std::size_t longest = 0;
    for (const SyncTask& task : tasks) {
        const std::string& root = task.localPath;
        if (root.empty() || root.size() < longest)
            continue;
        const bool inside =
            path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                             (root.back() == '/' || path[root.size()] == '/'));
        if (inside) {
            found = task.taskId;
            longest = root.size();
        }
    }
    return found;
}

} // namespace

void EventManager::parseOverlays()
{
    enginelog::info("[DBG] Parsing des overlays impactes par les evenements");
    // Copies taken under each list's mutex: the state manager is not called
    // with a list mutex held.
    QList<local_ptr> queued;
    {
        QMutexLocker lock(&localEventListMutex);
        queued = localEventList;
    }
    markSynchronizing(queued);
    {
        auto newSyncLocal = newSyncLocalEventList.lock();
        queued = *newSyncLocal;
    }
    markSynchronizing(queued);
    enginelog::info("[DBG] Parsing des overlays impactes par les evenements termine");
}

void EventManager::resetOverlays()
{
    databasesynchronisation* db = databasesynchronisation::get_instance();
    const std::vector<std::string> paths = db->getPathWithState(FileStatus::Synchronizing);
    const QList<SyncTask> tasks = TaskManager::getInstance()->getTaskList();
    state_manager* states = state_manager::get_instance();
    for (const std::string& path : paths) {
        const int task = taskOfPath(tasks, path);
        FileStatus::FileStatus state = FileStatus::Ok;
        if (genericfilesystem::is_directory(path))
            state = FolderInfoCustom::getFileStatus(task, path);
        if (task == 0) {
            // A path of no registered task has no in-memory state to keep.
            db->add_state(path, state, LockType::NoLock);
            continue;
        }
        // The lock badge the path carries stays as it is.
        states->set_state(task, path, state, true);
    }
    overlaysToReset.store(false);
}

bool EventManager::hasRemoteEventImpactingOverlays(qint64 folderId)
{
    {
        auto downloads = transferQueues_.downloads().lock();
        for (const remote_ptr& event : *downloads)
            if (event && event->getParentId() == folderId)
                return true;
    }
    const remote_ptr queued = remoteEventList.find_first([folderId](const remote_ptr& event) {
        return event && !event->getStatus() && event->getParentId() == folderId;
    });
    if (queued)
        return true;
    auto newSyncRemote = newSyncRemoteEventList.lock();
    for (const remote_ptr& event : *newSyncRemote)
        if (event && !event->getStatus() && event->getParentId() == folderId)
            return true;
    return false;
}

void EventManager::addHiddenEvent(int n)
{
    hiddenEvent.fetch_add(n);
}

void EventManager::removeHiddenEvent(int n)
{
    int current = hiddenEvent.load();
    while (!hiddenEvent.compare_exchange_weak(current, current - n < 0 ? 0 : current - n)) {
    }
}
