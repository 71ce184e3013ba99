/*
 * Settles which sync task a remote event belongs to, giving up on events that have none, and runs
 * the recorded sync changes against an event's task.
 */
#include "engine/EventWorker.h"
#include "engine/event_error.h"
#include "engine/record_readahead.h"

#include "engine/EventManager.h"
#include "engine/executor_log.h"
#include "model/SyncChange.h"
#include "storage/databasesynchronisation.h"

EventWorker::EventWorker(bool inThread, QObject* parent) : QObject(parent), inThread_(inThread) {}

EventWorker::~EventWorker() = default;

bool EventWorker::checkTaskId(QSharedPointer<RemoteEventEntity> event)
{
    if (event->getTaskId() != 0)
        return true;
    EventManager* manager = coordinator();
    // With no local parent folder the search is skipped and the event keeps task 0.
    if (!manager->localFolderExists(event->getParentId()))
        return false;
    manager->findEventTaskId(event);
    return event->getTaskId() != 0;
}

bool EventWorker::syncTypeChanged(QSharedPointer<RemoteEventEntity> event)
{
    const int taskId = event->getTaskId();
    databasesynchronisation* db = databasesynchronisation::get_instance();
    unsigned long long last = 0;
    // The last id is the cursor: with ids 3 and 7 it goes 0, 3, 7, then the loop ends.
    SyncChange change;
    // A change whose id does not move past the last one would loop forever.
    while (db->getNextSyncChange(last, change) && change.getId() > last) {
        last = change.getId();
        change.resolve(taskId);
    }
    return true;
}

// On true the event carries a non-zero task, possibly filled in by checkTaskId, so read getTaskId
// after this call.
bool EventWorker::checkTaskIdOrDrop(QSharedPointer<RemoteEventEntity> event)
{
    if (checkTaskId(event))
        return true;
    executorlog::warning("[RmtE] Abandon evenement, pas de tache de synchro, %0", *event);
    event->dropEvent();
    event->setErrorType(event_error::NoTask);
    return false;
}
