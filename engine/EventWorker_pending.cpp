// Handlers this build does not carry out yet. Each leaves its event
// unfinished (false, neither dropped nor processed), so that the retry rules
// keep it; none reports a success it did not achieve.
#include "engine/EventWorker.h"

#include "engine/executor_log.h"

bool EventWorker::notYetHandled(const char* handler, const std::string& event)
{
    enginelog::warn(
        executorlog::withEvent("[DBG] Traitement non disponible, evenement remis a plus tard, %0", event) +
        " (" + handler + ")");
    return false;
}

#define RUVED_NOT_YET_HANDLED(name, Entity)                                                                  \
    bool EventWorker::name(QSharedPointer<Entity> event)                                                     \
    {                                                                                                        \
        return notYetHandled(#name, event->toString());                                                      \
    }

RUVED_NOT_YET_HANDLED(remoteFolderCreated, RemoteEventEntity)
RUVED_NOT_YET_HANDLED(remoteFolderModified, RemoteEventEntity)
RUVED_NOT_YET_HANDLED(remoteFolderDeleted, RemoteEventEntity)
RUVED_NOT_YET_HANDLED(remoteLockUnlock, RemoteEventEntity)
RUVED_NOT_YET_HANDLED(bugReportRequested, RemoteEventEntity)
RUVED_NOT_YET_HANDLED(remoteRightChange, RemoteEventEntity)
RUVED_NOT_YET_HANDLED(deleteUserContent, RemoteEventEntity)
RUVED_NOT_YET_HANDLED(handleFileUploadRequestEvent, RemoteEventEntity)
RUVED_NOT_YET_HANDLED(cleanRightEvent, RemoteEventEntity)
RUVED_NOT_YET_HANDLED(handleReinitLight, RemoteEventEntity)
RUVED_NOT_YET_HANDLED(handleReinitFull, RemoteEventEntity)
RUVED_NOT_YET_HANDLED(forceSyncOnFolder, RemoteEventEntity)
RUVED_NOT_YET_HANDLED(forceLocalSyncOnFolder, RemoteEventEntity)
RUVED_NOT_YET_HANDLED(handleRestart, RemoteEventEntity)
RUVED_NOT_YET_HANDLED(pauseEvent, RemoteEventEntity)
RUVED_NOT_YET_HANDLED(deleteTransferTempFolders, RemoteEventEntity)
RUVED_NOT_YET_HANDLED(checkDatabaseError, RemoteEventEntity)
RUVED_NOT_YET_HANDLED(localFileOrFolderDeleted, LocalEventEntity)
RUVED_NOT_YET_HANDLED(localFolderMoved, LocalEventEntity)
RUVED_NOT_YET_HANDLED(localLock, LocalEventEntity)
RUVED_NOT_YET_HANDLED(localUnlock, LocalEventEntity)

// True means "creation events were queued": the internal partial-sync event
// then stays unfinished, as every handler above leaves its own.
bool EventWorker::makePartialSync(qint64 eventId, bool, qint64 folderId, int taskId, bool)
{
    notYetHandled("makePartialSync", "evid=" + std::to_string(eventId) + " dossier=" +
                                         std::to_string(folderId) + " tache=" + std::to_string(taskId));
    return true;
}
