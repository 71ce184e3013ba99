// The executor's one dispatch table: every remote and local event type and
// the handler that carries it out.
#include "engine/EventWorker.h"

#include "engine/EventFilter.h"
#include "engine/executor_log.h"
#include "storage/databasesynchronisation.h"

#include <QString>
#include <iterator>

namespace {

using RemoteHandler = bool (EventWorker::*)(QSharedPointer<RemoteEventEntity>);
using LocalHandler = bool (EventWorker::*)(QSharedPointer<LocalEventEntity>);

// One row of the remote table. The handlers share one signature, so a single pointer-to-member
// type can hold each of them, and their bool answer is what the dispatcher hands back.
struct remote_route
{
    // Kept as a plain int, like the value read from the event, so the lookup is a simple integer
    // comparison.
    int type;
    RemoteHandler handler;
    // On success the selective-sync change that generated the event has one
    // event less to wait for.
    bool countsDown;
};

// The local counterpart has no countdown flag: the local dispatcher never touches the count of a
// selective-sync change.
struct local_route
{
    int type;
    LocalHandler handler;
};

} // namespace

// The tables live inside the members: some rows are private members.
bool EventWorker::processRemoteEvent(QSharedPointer<RemoteEventEntity> event)
{
    // Built once, on the first call, then shared by later calls. Each type has a single row, while
    // one handler may serve several: Lock and Unlock both reach remoteLockUnlock, which receives
    // the event itself and so can tell them apart.
    static const remote_route routes[] = {
        {RemoteEventEntity::AddFile, &EventWorker::remoteFileCreated, false},
        {RemoteEventEntity::ModFile, &EventWorker::remoteFileModified, false},
        {RemoteEventEntity::DelFile, &EventWorker::remoteFileDeleted, true},
        {RemoteEventEntity::AddDir, &EventWorker::remoteFolderCreated, true},
        {RemoteEventEntity::ModDir, &EventWorker::remoteFolderModified, false},
        {RemoteEventEntity::DelDir, &EventWorker::remoteFolderDeleted, true},
        {RemoteEventEntity::Lock, &EventWorker::remoteLockUnlock, false},
        {RemoteEventEntity::Unlock, &EventWorker::remoteLockUnlock, false},
        {RemoteEventEntity::Report, &EventWorker::bugReportRequested, false},
        {RemoteEventEntity::AddRights, &EventWorker::remoteRightChange, false},
        {RemoteEventEntity::ModRights, &EventWorker::remoteRightChange, false},
        {RemoteEventEntity::DelRights, &EventWorker::remoteRightChange, false},
        {RemoteEventEntity::DelUser, &EventWorker::deleteUserNotHandled, false},
        {RemoteEventEntity::DelUserContent, &EventWorker::deleteUserContent, false},
        {RemoteEventEntity::ModUser, &EventWorker::userModified, false},
        {RemoteEventEntity::UploadRequest, &EventWorker::handleFileUploadRequestEvent, false},
        {RemoteEventEntity::CleanRights, &EventWorker::cleanRightEvent, false},
        {RemoteEventEntity::ResetRights, &EventWorker::resetRightsNotHandled, false},
        {RemoteEventEntity::Reinit, &EventWorker::handleReinitLight, false},
        {RemoteEventEntity::FullReinit, &EventWorker::handleReinitFull, false},
        {RemoteEventEntity::InternalPartialSync, &EventWorker::internalPartialSync, false},
        {RemoteEventEntity::PartialSync, &EventWorker::forceSyncOnFolder, false},
        {RemoteEventEntity::LocalPartialSync, &EventWorker::forceLocalSyncOnFolder, false},
        {RemoteEventEntity::Restart, &EventWorker::handleRestart, false},
        {RemoteEventEntity::Pause, &EventWorker::pauseEvent, false},
        {RemoteEventEntity::DeleteTempFiles, &EventWorker::deleteTransferTempFolders, false},
        {RemoteEventEntity::SyncTypeChanged, &EventWorker::syncTypeChanged, false},
        {RemoteEventEntity::DatabaseCheck, &EventWorker::checkDatabaseError, false},
    };

    // The type is tested first, so the move check runs for ModDir events only. It comes before the
    // filter: a refused move is dropped without asking for a verdict.
    if (event->getEventType() == RemoteEventEntity::ModDir && refuseImpossibleFolderMove(event)) {
        event->dropEvent();
        return true;
    }
    // The verdict has to come before the table lookup, because the filter can change the type that
    // selects the row.
    const EventFilter::Remote verdict = EventFilter::decideRemoteEvent(event);
    if (verdict == EventFilter::Remote::Drop) {
        executorlog::info("[FLTR] event filtre, %0", *event);
        // Dropping the event and returning true go together: the event is settled although no
        // handler ran.
        event->dropEvent();
        return true;
    }
    if (verdict == EventFilter::Remote::Unknown) {
        // No verdict yet (an unreadable cache, a parent still to be made): try again later.
        executorlog::warning("[FLTR] Filtre indisponible, evenement remis a plus tard, %0", *event);
        // Unlike the drop above, the event is not marked as dropped, and false reports it as
        // unfinished. No handler has run and nothing was counted down.
        return false;
    }
    executorlog::info("[RmtE] Traitement event, %0", *event);

    // Read after the filter, which may have rewritten the type.
    const int type = event->getEventType();
    // For a DelDir event the loop skips the rows before it, calls remoteFolderDeleted and, if that
    // returns true, takes 1 off the count of the related change.
    for (const remote_route& route : routes) {
        if (route.type != type)
            continue;
        const bool done = (this->*route.handler)(event);
        // The count goes down only on success. An AddDir that fails twice and succeeds on the
        // third try is counted once; counting each attempt would take off 3 for a single event.
        if (done && route.countsDown)
            databasesynchronisation::get_instance()->decrementEventCount(event->getRelatedSyncChange(), 1,
                                                                         true);
        // The caller gets the handler's own result; the outcome of the countdown does not alter
        // it.
        return done;
    }
    // Reached only when no row matches, since a matching row returns from inside the loop.
    return unknownRemoteType(event);
}

// Local events go straight to their handler, with no filter verdict beforehand. Any reason to
// ignore one has to be tested in the handler, as localFileOrFolderDeleted does with its
// sync_filter checks.
bool EventWorker::processLocalEvent(QSharedPointer<LocalEventEntity> event)
{
    // Add and ForceAdd share a handler. A type that needs no work still has a row, so that it is
    // logged under its own name and not as unknown.
    static const local_route routes[] = {
        {LocalEventEntity::Add, &EventWorker::localFileOrFolderCreated},
        {LocalEventEntity::Modify, &EventWorker::localModifiedNotHandled},
        {LocalEventEntity::Delete, &EventWorker::localFileOrFolderDeleted},
        {LocalEventEntity::Move, &EventWorker::localFolderMoved},
        {LocalEventEntity::Lock, &EventWorker::localLock},
        {LocalEventEntity::Unlock, &EventWorker::localUnlock},
        {LocalEventEntity::IgnoreAdd, &EventWorker::localCreationIgnored},
        {LocalEventEntity::IgnoreDelete, &EventWorker::localDeletionIgnored},
        {LocalEventEntity::ForceAdd, &EventWorker::localFileOrFolderCreated},
    };

    executorlog::info("[LclE] Traitement event, %0", *event);
    const int type = event->getEventType();
    for (const local_route& route : routes) {
        // The handler's false passes through unchanged: a deletion whose path is busy returns it
        // to be tried again later.
        if (route.type == type)
            return (this->*route.handler)(event);
    }
    return unknownLocalType(event);
}

// Answers true although nothing is done: false would ask for another try, which could not end
// differently.
bool EventWorker::deleteUserNotHandled(QSharedPointer<RemoteEventEntity> event)
{
    enginelog::info("[DBG] Evenement non gere evttype=DeleteUser evid=" +
                    std::to_string(event->getEventId()));
    return true;
}

bool EventWorker::userModified(QSharedPointer<RemoteEventEntity>)
{
    return true;
}

bool EventWorker::resetRightsNotHandled(QSharedPointer<RemoteEventEntity> event)
{
    enginelog::info("[DBG] Evenement non gere evttype=ResetRightsRequested evid=" +
                    std::to_string(event->getEventId()));
    return true;
}

// The result of makePartialSync is inverted: true there means events were queued, so this handler
// returns false and the event stays unfinished. The special type only decides the last argument,
// true for RecursivePartialSync.
bool EventWorker::internalPartialSync(QSharedPointer<RemoteEventEntity> event)
{
    // Not finished while the partial sync still queued creation events.
    return !makePartialSync(event->getEventId(), true, event->getTargetId(), event->getTaskId(),
                            event->getSpecialType() == RemoteEventEntity::RecursivePartialSync);
}

// The numeric type is logged because no row gives it a name. True ends the event, as a retry would
// meet the same table.
bool EventWorker::unknownRemoteType(QSharedPointer<RemoteEventEntity> event)
{
    enginelog::info("[DBG] Type de l'evenement inconnu evid=" + std::to_string(event->getEventId()) +
                    " evttype=" + std::to_string(event->getEventType()));
    return true;
}

bool EventWorker::localModifiedNotHandled(QSharedPointer<LocalEventEntity>)
{
    enginelog::info("[DBG] Evenement non gere evttype=LocalElementModified");
    return true;
}

bool EventWorker::localCreationIgnored(QSharedPointer<LocalEventEntity>)
{
    enginelog::info("[DBG] Evenement non gere evttype=LocalCreationIgnored");
    return true;
}

bool EventWorker::localDeletionIgnored(QSharedPointer<LocalEventEntity>)
{
    enginelog::info("[DBG] Evenement non gere evttype=LocalDeletionIgnored");
    return true;
}

bool EventWorker::unknownLocalType(QSharedPointer<LocalEventEntity>)
{
    // The message carries neither id nor type; the line logged by processLocalEvent just before
    // the lookup is the one that describes the event.
    enginelog::info("[DBG] Evenement non gere evttype=Inconnu");
    return true;
}
