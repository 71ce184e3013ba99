// Transfers refused because another transfer of the client holds their path
// (a download of a file whose upload runs, or the reverse), and remote and
// local events (a deletion) refused because an operation of the client holds theirs.
// Retried at once, they fail the same way until their attempts run out and
// they are set aside for minutes; instead they wait for that hold's end.
// Everything here runs on the coordinator's thread.

#include "engine/EventManager.h"
#include "engine/enginelog.h"
#include "model/internal_locks.h"

#include <QMutexLocker>
#include <algorithm>

namespace {

// What the download step records when the destination is held.
constexpr int BUSY_PATH_ERROR = 31;

} // namespace

std::string EventManager::heldPath(const transfer_slot& slot)
{
    if (const QSharedPointer<LocalEventEntity> upload = slot.getLocalEvent())
        return upload->getSourcePath();
    if (const QSharedPointer<RemoteEventEntity> download = slot.getRemoteEvent())
        return download->getFullPath();
    return {};
}

const transfer_slot* EventManager::transferHolding(const std::string& path, const transfer_slot* except) const
{
    if (path.empty())
        return nullptr;
    for (const auto& slot : transferDispatch_.pool()) {
        if (slot.get() == except)
            continue;
        if (slot->currentlyRunning() && heldPath(*slot) == path)
            return slot.get();
        // The download a slot took after its end holds its path too.
        const remote_ptr ahead = slot->takenAhead();
        if (ahead && ahead->getFullPath() == path)
            return slot.get();
    }
    return nullptr;
}

bool EventManager::waitForHold(const transfer_slot* thread, const remote_ptr& event)
{
    if (event->getErrorType() != BUSY_PATH_ERROR || !transferHolding(event->getFullPath(), thread))
        return false;
    holdWaits.wait(event->getFullPath(), event);
    transferDispatch_.refresh_next_on_end();
    enginelog::info(
        "[NEvt] Telechargement en attente de la fin du transfert en cours sur le meme chemin, evid=" +
        std::to_string(event->getEventId()) + " fina=\"" + event->getFullPath() + "\"");
    return true;
}

bool EventManager::waitForHold(const transfer_slot* thread, const local_ptr& event)
{
    if (!transferHolding(event->getSourcePath(), thread))
        return false;
    holdWaits.wait(event->getSourcePath(), event);
    transferDispatch_.refresh_next_on_end();
    enginelog::info("[NEvt] Upload en attente de la fin du transfert en cours sur le meme chemin, fina=\"" +
                    event->getSourcePath() + "\"");
    return true;
}

void EventManager::releaseHold(const std::string& path)
{
    // A transfer of the path still runs (the one that was refused, or the
    // upload of a newer save that followed): the waiting goes on.
    if (path.empty() || holdWaits.size() == 0 || transferHolding(path, nullptr))
        return;
    const hold_waits::released waiting = holdWaits.release(path);
    transferDispatch_.refresh_next_on_end();
    for (const remote_ptr& download : waiting.downloads) {
        // The transfer that ended may have changed the file on the platform:
        // the record read before the wait is no longer the one to download.
        download->setTarget(nullptr);
        addEventToDownloadList(download, true);
    }
    for (const local_ptr& upload : waiting.uploads)
        addEventToUploadList(upload);
}

// Remote events -------------------------------------------------------------------------

bool EventManager::waitForHold(const remote_ptr& event)
{
    const std::string path = event->getHeldPath();
    const hold_waits::hold_kind kind = event->getHoldKind();
    const bool creation = kind == hold_waits::hold_kind::Creation;
    // Past its bound, the event goes the way of any failed event.
    if ((path.empty() && !creation) || event->getStatus() || event->getHoldWaits() >= MAX_REMOTE_HOLD_WAITS)
        return false;
    event->spendWaitInsteadOfAttempt();
    const int wait = event->getHoldWaits();
    // The holder may have ended between the refusal and now: the creation's
    // end and this look both run on this thread, so none is missed.
    if (holdOver(path, kind, *event, {})) {
        requeueAfterHold({event});
        return true;
    }
    holdWaits.wait_remote(path, kind, event);
    if (creation)
        enginelog::info("[RmtE] Modification en attente de la creation du fichier, evid=" +
                        std::to_string(event->getEventId()) +
                        " fiid=" + std::to_string(event->getTargetId()));
    else
        enginelog::info((kind == hold_waits::hold_kind::MoveInto
                             ? "[RmtE] Suppression en attente du deplacement local dans le dossier, evid="
                             : "[RmtE] Suppression en attente de la fin de l'operation en cours sur le "
                               "meme chemin, evid=") +
                        std::to_string(event->getEventId()) + " fina=\"" + path + "\"");
    // A holder that never lets go (or one on the remote thread itself) does
    // not keep the event for ever.
    neighbours_.scheduler->after(REMOTE_HOLD_WAIT_MS, this,
                                 [this, event, wait] { endRemoteHoldWait(event, wait); });
    return true;
}

bool EventManager::movePendingInto(const std::string& folder, const QList<local_ptr>& alsoPending) const
{
    // The watcher's move names the new path as its destination.
    const std::string below = folder + "/";
    const auto into = [&below](const local_ptr& pending) {
        return pending && !pending->getStatus() && pending->getEventType() == LocalEventEntity::Move &&
               (pending->getSourcePath().rfind(below, 0) == 0 || pending->getDestPath().rfind(below, 0) == 0);
    };
    QList<local_ptr> queued;
    {
        // The run going is looked at with the queue: a move handed over
        // meanwhile is in one or the other.
        QMutexLocker lock(&localEventListMutex);
        queued = localEventList + localRunBatch;
    }
    return std::any_of(queued.begin(), queued.end(), into) ||
           std::any_of(alsoPending.begin(), alsoPending.end(), into);
}

bool EventManager::holdOver(const std::string& path, hold_waits::hold_kind kind,
                            const RemoteEventEntity& event, const QList<local_ptr>& stillPending)
{
    if (kind == hold_waits::hold_kind::Creation)
        return !fileCreationUnderway(event.getTargetId());
    // A local run going may hold the move, out of the queue while it runs:
    // its end decides.
    if (kind == hold_waits::hold_kind::MoveInto)
        return !localRunning && !movePendingInto(path, stillPending);
    return internal_locks::get_instance()->is_free(path);
}

void EventManager::releaseRemoteHolds(const QList<local_ptr>& stillPending)
{
    if (holdWaits.remote_size() == 0)
        return;
    requeueAfterHold(holdWaits.release_remote(
        [this, &stillPending](const std::string& path, hold_waits::hold_kind kind, const remote_ptr& event) {
            return holdOver(path, kind, *event, stillPending);
        }));
}

bool EventManager::fileCreationUnderway(long long file)
{
    if (hasRemoteFileEventCreation(file, false))
        return true;
    const auto creation = [file](const remote_ptr& event) {
        return event && !event->getStatus() && event->getTargetId() == file &&
               event->getEventType() == RemoteEventEntity::AddFile;
    };
    {
        auto firstSync = newSyncRemoteEventList.lock();
        if (std::any_of(firstSync->begin(), firstSync->end(), creation))
            return true;
    }
    for (const auto& slot : transferDispatch_.pool())
        if ((slot->currentlyRunning() && creation(slot->getRemoteEvent())) || creation(slot->takenAhead()))
            return true;
    return false;
}

void EventManager::endRemoteHoldWait(const remote_ptr& event, int wait)
{
    // Released already, or waiting again since (with a bound of its own).
    if (event->getHoldWaits() != wait || !holdWaits.take_remote(event))
        return;
    enginelog::info("[RmtE] Fin de l'attente du chemin, l'evenement suit les evenements en echec, evid=" +
                    std::to_string(event->getEventId()) + " fina=\"" + event->getHeldPath() + "\"");
    failRemote(event);
}

void EventManager::requeueAfterHold(const QList<remote_ptr>& events)
{
    // At the front, in the order they came: they are older than what was
    // queued meanwhile.
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        const remote_ptr& event = *it;
        if (event->getStatus())
            continue;
        event->setHeldPath({});
        if (event->isInitEvent())
            addNewSyncEvent(event);
        else
            remoteEventList.push(event, true);
    }
}

// Local events --------------------------------------------------------------------------

bool EventManager::waitForHold(const local_ptr& event)
{
    const std::string path = event->getHeldPath();
    if (path.empty() || event->getStatus() || event->getHoldWaits() >= MAX_LOCAL_HOLD_WAITS)
        return false;
    event->spendWaitInsteadOfAttempt();
    const int wait = event->getHoldWaits();
    if (internal_locks::get_instance()->is_free(path)) {
        requeueAfterHold(QList<local_ptr>{event});
        return true;
    }
    holdWaits.wait_local(path, event);
    enginelog::info(
        "[LclE] Suppression en attente de la fin de l'operation en cours sur le meme chemin, fina=\"" + path +
        "\"");
    neighbours_.scheduler->after(LOCAL_HOLD_WAIT_MS, this,
                                 [this, event, wait] { endLocalHoldWait(event, wait); });
    return true;
}

void EventManager::releaseLocalHolds()
{
    if (holdWaits.local_size() == 0)
        return;
    requeueAfterHold(holdWaits.release_local(
        [](const std::string& path) { return internal_locks::get_instance()->is_free(path); }));
}

void EventManager::endLocalHoldWait(const local_ptr& event, int wait)
{
    if (event->getHoldWaits() != wait || !holdWaits.take_local(event))
        return;
    enginelog::info("[LclE] Fin de l'attente du chemin, l'evenement est remis en file, fina=\"" +
                    event->getHeldPath() + "\"");
    requeueAfterHold(QList<local_ptr>{event});
}

void EventManager::requeueAfterHold(const QList<local_ptr>& events)
{
    // At the front, in the order they came: they are older than what was
    // queued meanwhile.
    bool queued = false;
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        const local_ptr& event = *it;
        if (event->getStatus())
            continue;
        event->setHeldPath({});
        queued = true;
        if (event->isInitEvent()) {
            auto newSyncLocal = newSyncLocalEventList.lock();
            newSyncLocal->prepend(event);
        } else {
            QMutexLocker lock(&localEventListMutex);
            localEventList.prepend(event);
        }
    }
    if (queued)
        wakeParked(false, true);
}
