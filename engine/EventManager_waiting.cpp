// Whether a folder's creation from the platform is still to be carried out,
// asked by the remote filter from the remote process thread.

#include "engine/EventManager.h"
#include "engine/RemoteEventProcessThread.h"

#include <QMutexLocker>
#include <QThread>
#include <algorithm>

bool EventManager::hasRemoteFolderCreationWaiting(long long folderId) const
{
    const auto creates = [folderId](const RemoteEventEntity& event) {
        return event.getEventType() == RemoteEventEntity::AddDir && event.getTargetId() == folderId;
    };
    const auto waiting = [&creates](const remote_ptr& event) {
        return event && !event->getStatus() && creates(*event);
    };
    if (remoteEventList.find_first(waiting))
        return true;
    {
        auto newSyncRemote = newSyncRemoteEventList.lock();
        if (std::any_of(newSyncRemote->begin(), newSyncRemote->end(), waiting))
            return true;
    }
    // A creation that failed earlier in the asking thread's own batch is
    // handed back only when the batch ends.
    if (const auto* batch = qobject_cast<const RemoteEventProcessThread*>(QThread::currentThread()))
        if (batch->holdsUnfinished(creates))
            return true;
    QMutexLocker lock(&delayedRemoteListsMutex);
    return std::any_of(delayedRemoteEventList.begin(), delayedRemoteEventList.end(), waiting) ||
           std::any_of(proxyDelayedRemoteEventList.begin(), proxyDelayedRemoteEventList.end(), waiting);
}
