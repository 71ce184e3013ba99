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

RUVED_NOT_YET_HANDLED(remoteFileCreated, RemoteEventEntity)
RUVED_NOT_YET_HANDLED(remoteFileModified, RemoteEventEntity)
RUVED_NOT_YET_HANDLED(remoteFileDeleted, RemoteEventEntity)
