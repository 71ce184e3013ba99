// The coordinator's side of the transfers: what is queued, and what a
// finished transfer leads to. The pool, its budgets and the starts are the
// dispatch's (transfer_dispatch.h).

#include "MiscClasses/apiresponse_code.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "engine/EventManager.h"
#include "engine/enginelog.h"
#include "http/connectionspeedmanager.h"
#include "model/notsynced_items.h"
#include "storage/TaskManager.h"
#include "storage/databasesynchronisation.h"

#include <QMetaObject>
#include <QMutexLocker>

namespace {

constexpr int DOWNLOAD_REQUEUE_ERROR = 29;

void writeRow(const RemoteEventEntity& event)
{
    databasesynchronisation::get_instance()->updateEvent(event.getEventId(), event.getStatus(),
                                                         event.getTaskId(), event.getRetryCounter(),
                                                         event.getLastRetryDate(), false);
}

using announcement = void (transfer_pool::transfer_announcer::*)(const QString& path);

void announce(announcement call, const std::string& path)
{
    if (const std::shared_ptr<transfer_pool::transfer_announcer> announcer =
            transfer_pool::transfer_announcer_slot().get())
        ((*announcer).*call)(QString::fromStdString(path));
}

} // namespace

transfer_dispatch::hooks EventManager::dispatchHooks()
{
    transfer_dispatch::hooks calls;
    calls.finished = [this](transfer_slot* slot) {
        postToCoordinator([this, slot] { fileTransferThreadFinished(slot); });
    };
    calls.may_take_next = [this] {
        return !stopping.load() && !ConnectionSpeedManager::get_instance()->are_transfers_paused();
    };
    calls.no_hold_waits = [this] { return holdWaits.size() == 0 || transfersWaitingForAHold() == 0; };
    return calls;
}

void EventManager::createTransferPool()
{
    transferDispatch_.create_pool();
}

int EventManager::runningTransfers() const
{
    return transferDispatch_.running();
}

bool EventManager::hasDownUpInProgress() const
{
    return runningTransfers() != 0;
}

void EventManager::setMaxThreadAvailable(int n)
{
    transferDispatch_.set_capacity(n);
}

void EventManager::setMaxDownloadThreads(int n)
{
    transferDispatch_.set_max_downloads(n);
}

QList<local_ptr> EventManager::uploadEvents() const
{
    return transferQueues_.uploads().copy();
}

bool EventManager::hasDownloadInTask(int taskId, bool generatedOnly) const
{
    const auto inTask = [taskId, generatedOnly](const remote_ptr& event) {
        return event->getTaskId() == taskId && (!generatedOnly || event->getEventId() == 0);
    };
    // Under the queue's lock, which a slot's take holds: a download a slot
    // took before the coordinator noted the end before it is still queued
    // as the coordinator sees it.
    auto downloads = transferQueues_.downloads().lock();
    return std::any_of(downloads->begin(), downloads->end(), inTask) ||
           transferDispatch_.taken_ahead(inTask) != 0;
}

bool EventManager::hasUploadInTask(int taskId) const
{
    return transferQueues_.has_upload_in_task(taskId);
}

bool EventManager::hasEventRelatedToParentEvent(qint64 eventId) const
{
    return static_cast<bool>(remoteEventList.find_first(
        [eventId](const remote_ptr& event) { return event->getRelatedEventId() == eventId; }));
}

// Queueing ------------------------------------------------------------------------

void EventManager::addEventToDownloadList(remote_ptr event, bool priority)
{
    if (!event)
        return;
    if (!event->isValidEvent()) {
        enginelog::info(
            "[NEvt] Evenement de telechargement abandonne : Nombre de tentative maximale atteinte evid=" +
            std::to_string(event->getEventId()));
        event->setStatus(true);
        writeRow(*event);
        return;
    }
    transferQueues_.queue_download(event, event->getPriority() || priority);
    addDownloadTransferUI(event);
    transferDispatch_.balance_for_download(!transferQueues_.uploads().empty());
    if (transferDispatch_.running_downloads() < transferDispatch_.download_budget())
        startFileTransferThread();
    wakeParkedRuns();
}

void EventManager::addDownloadTransferUI(const remote_ptr& event)
{
    if (!event->canDisplayNotification())
        return;
    announce(&transfer_pool::transfer_announcer::start_download, event->getFullPath());
    event->setTransferId(static_cast<int>(ConnectionSpeedManager::get_instance()->create_pending_transfer(
        event->getTaskId(), event->getFullPath(), TransferDirection::DOWNLOAD)));
}

void EventManager::addEventToUploadList(local_ptr event)
{
    if (!event)
        return;
    if (!event->isValidEvent()) {
        enginelog::info("[NEvt] Invalid event upload : Max attempt. fina=" + event->getSourcePath());
        return;
    }
    if (joinLockedRetry(event))
        return;
    // A file saved again while its upload runs: uploaded again once that
    // upload ends, so the newer content reaches the platform.
    if (transferDispatch_.uploading(event->getSourcePath())) {
        dirtyUploads[event->getSourcePath()] = event;
        return;
    }
    if (!transferQueues_.queue_upload(event))
        return;
    addUploadTransferUI(event);
    transferDispatch_.balance_for_upload(!transferQueues_.downloads().empty());
    if (transferDispatch_.running_uploads() < transferDispatch_.max_threads())
        startFileTransferThread();
    wakeParkedRuns();
}

void EventManager::addUploadTransferUI(const local_ptr& event)
{
    announce(&transfer_pool::transfer_announcer::start_upload, event->getSourcePath());
    event->setTransferId(static_cast<int>(ConnectionSpeedManager::get_instance()->create_pending_transfer(
        event->getTaskId(), event->getSourcePath(), TransferDirection::UPLOAD)));
}

// Starting ---------------------------------------------------------------------------

void EventManager::startFileTransferThread()
{
    if (ConnectionSpeedManager::get_instance()->are_transfers_paused()) {
        // Asked again in a while; one wait at a time.
        if (pauseWaiting)
            return;
        pauseWaiting = true;
        neighbours_.access->mark_paused();
        enginelog::info("[DBG] Transfert mis en pause par l'utilisateur...");
        neighbours_.scheduler->after(PAUSE_ROUND_MS, this, [this] {
            pauseWaiting = false;
            startFileTransferThread();
        });
        return;
    }
    if (transferDispatch_.start_download())
        return;
    transferDispatch_.start_upload();
}

// Finished ---------------------------------------------------------------------------

void EventManager::fileTransferThreadFinished(transfer_slot* thread)
{
    heapPacer_.note_done();
    const bool pooled = transferDispatch_.pooled(thread);
    if (pooled && thread->isDownloadThread() && thread->downloadSuccess() && thread->getRemoteEvent()) {
        downloadSucceeded(thread);
        wakeParkedRuns();
        return;
    }
    if (pooled) {
        const std::string path = heldPath(*thread);
        if (thread->isDownloadThread())
            downloadFinished(thread);
        else
            uploadFinished(thread);
        releaseHold(path);
        releaseRemoteHolds();
        releaseLocalHolds();
    }
    startFileTransferThread();
    // The loops parked while it ran look at what it left.
    wakeParkedRuns();
}

// Nothing the next start reads waits for a successful download's records:
// the next transfer goes first and the records follow. What they decide from
// the queues (whether the task is now fully synchronised, whether the platform
// event a generated download stood for is closed) is decided before, on the
// queues as the end found them.
void EventManager::downloadSucceeded(transfer_slot* thread)
{
    const remote_ptr event = thread->getRemoteEvent();
    const std::string path = heldPath(*thread);
    const int taskId = event->getTaskId();
    const bool synchronised = fullySynchronisedNow(taskId);
    const bool closeRelated = event->getEventId() == 0 && event->getRelatedEventId() != 0 &&
                              !hasEventRelatedToParentEvent(event->getRelatedEventId());
    // A slot that took the next download itself made the start that follows
    // the end: it keeps its place in the count.
    const bool tookNext = static_cast<bool>(thread->takenAhead());
    thread->cleanEvent();
    transferDispatch_.download_ended(tookNext);
    releaseHold(path);
    releaseRemoteHolds();
    releaseLocalHolds();
    if (!tookNext)
        startFileTransferThread();

    announce(&transfer_pool::transfer_announcer::end_transfer, event->getFullPath());
    event->setStatus(true);
    writeRow(*event);
    if (event->canDisplayNotification()) {
        logger::get_instance()->log(event->getFullPath(), LoggingLevel::ALL, guilogging::TRANSFER);
        ConnectionSpeedManager::get_instance()->mark_transfer_as_done(
            static_cast<unsigned int>(event->getTransferId()));
    }
    if (synchronised)
        declareFullySynchronised(taskId, true);
    if (closeRelated)
        databasesynchronisation::get_instance()->updateEvent(event->getRelatedEventId(), true, taskId, 0,
                                                             event->getLastRetryDate(), false);
}

// A download that did not succeed (or ended without its event).
void EventManager::downloadFinished(transfer_slot* thread)
{
    const remote_ptr event = thread->getRemoteEvent();
    if (event) {
        announce(&transfer_pool::transfer_announcer::end_transfer, event->getFullPath());
        if (event->canDisplayNotification())
            ConnectionSpeedManager::get_instance()->mark_transfer_as_failed(
                static_cast<unsigned int>(event->getTransferId()));
        event->setIsProcess(false);
        const bool syncedOnce = TaskManager::getInstance()->isFullySyncOnce(event->getTaskId());
        if (waitForHold(thread, event)) {
            // Queued again when the transfer holding its path ends.
        } else if (event->getErrorType() == DOWNLOAD_REQUEUE_ERROR) {
            if (event->getNumberOfAttempt() < event->getMaxAttempt()) {
                event->addAttempt();
                addEventToDownloadList(event, true);
            } else {
                addNewSyncEvent(*event);
            }
        } else if (event->getErrorType() == PROXY_BUSY_ERROR) {
            addProxyDelayedRemoteEventList(event);
        } else if (syncedOnce) {
            if (!spaceDownloadRetry(event))
                addEventToRemoteList(event);
        } else {
            addNewSyncEvent(*event);
        }
    }
    thread->cleanEvent();
    transferDispatch_.download_ended(false);
}

void EventManager::uploadFinished(transfer_slot* thread)
{
    const local_ptr event = thread->getLocalEvent();
    if (event) {
        announce(&transfer_pool::transfer_announcer::end_transfer, event->getSourcePath());
        ConnectionSpeedManager* speed = ConnectionSpeedManager::get_instance();
        if (thread->downloadSuccess()) {
            // Sent: a retry still waiting for the lock has nothing left to send,
            // and a file refused before is no longer left out.
            lockedRetries.erase(event->getSourcePath());
            notsynced_items::instance().forget(event->getSourcePath());
            applyFullySynchronisedRule(event->getTaskId(), false);
            speed->mark_transfer_as_done(static_cast<unsigned int>(event->getTransferId()));
        } else {
            event->setIsProcess(false);
            enginelog::info("[DBG] attempt=" + std::to_string(event->getNumberOfAttempt()) + " fina=\"" +
                            event->getSourcePath() + "\" impossible d'uploader le fichier");
            speed->mark_transfer_as_failed(static_cast<unsigned int>(event->getTransferId()));
            if (waitForHold(thread, event) || spaceUploadRetry(event) || !event->isValidEvent()) {
                // Queued again when the transfer holding its path ends, after
                // a wait while the platform fails, or spent.
            } else if (event->getErrorValue() == Locked) {
                retryLockedUploadLater(event);
            } else {
                addEventToLocalList(event);
            }
        }
    }
    thread->cleanEvent();
    transferDispatch_.upload_ended();
    if (!event)
        return;
    const auto dirty = dirtyUploads.find(event->getSourcePath());
    if (dirty != dirtyUploads.end()) {
        const local_ptr newer = dirty->second;
        dirtyUploads.erase(dirty);
        addEventToUploadList(newer);
    }
}

// Retried at once, an upload refused by another member's lock meets the
// same lock: its attempts are spaced out instead (the unlock sends it anyway).
// One retry waits a file: the content is read when it is sent.
void EventManager::retryLockedUploadLater(const local_ptr& event)
{
    const std::string path = event->getSourcePath();
    enginelog::info("[NEvt] Upload refuse, fichier verrouille a distance : nouvel essai dans " +
                    std::to_string(LOCKED_UPLOAD_RETRY_MS / 1000) + " s, fina=\"" + path + "\"");
    if (!lockedRetries.emplace(path, event).second)
        return;
    neighbours_.scheduler->after(LOCKED_UPLOAD_RETRY_MS, this, [this, path] { retryLockedUpload(path); });
}

void EventManager::retryLockedUpload(const std::string& path)
{
    const auto waiting = lockedRetries.find(path);
    if (waiting == lockedRetries.end())
        return;
    const local_ptr event = waiting->second;
    lockedRetries.erase(waiting);
    addEventToLocalList(event);
}

// A save reported by the watcher while the file's upload waits for another
// member's lock to go would meet the same lock: a save that reaches the disk
// in steps (truncated, then written) is reported once a step. It joins the
// wait instead; uploads from elsewhere (the unlock's) go at once.
bool EventManager::joinLockedRetry(const local_ptr& event)
{
    if (event->getSrcType() != LocalEventEntity::Watcher || lockedRetries.count(event->getSourcePath()) == 0)
        return false;
    enginelog::info("[NEvt] Upload en attente du nouvel essai, fichier verrouille a distance, fina=\"" +
                    event->getSourcePath() + "\"");
    // No transfer follows to wake the local loop once it parks: it is woken
    // after this run's harvest, so that it lets go of what the run left.
    postToCoordinator([this] { wakeParkedRuns(); });
    return true;
}

// Fully synchronised ------------------------------------------------------------------

void EventManager::applyFullySynchronisedRule(int taskId, bool notify)
{
    if (fullySynchronisedNow(taskId))
        declareFullySynchronised(taskId, notify);
}

bool EventManager::fullySynchronisedNow(int taskId) const
{
    TaskManager* tasks = TaskManager::getInstance();
    if (!tasks->canStartFullSync(taskId) || tasks->isFullySyncOnce(taskId))
        return false;
    {
        auto newSyncRemote = newSyncRemoteEventList.lock();
        if (!newSyncRemote->isEmpty())
            return false;
    }
    if (hasDownloadInTask(taskId, true))
        return false;
    {
        auto newSyncLocal = newSyncLocalEventList.lock();
        if (!newSyncLocal->isEmpty())
            return false;
    }
    return !hasUploadInTask(taskId) && !spacedRetries.waits_in_task(taskId);
}

void EventManager::declareFullySynchronised(int taskId, bool notify)
{
    const std::shared_ptr<user_notifier> user = notifier();
    if (notify && user)
        user->add(internationalizationmanager::get(QStringLiteral("TV_GUI_NOTIFICATION_INIT_TITLE")),
                  internationalizationmanager::get(QStringLiteral("TV_GUI_NOTIFICATION_INIT_DONE")),
                  QString());
    enginelog::info("[DBG] >>>>>>>>>>>>>>>>>>>>>>>>> La tache de synchronisation " + std::to_string(taskId) +
                    " est maintenant totalement synchronisee <<<<<<<<<<<<<<<<<<<");
    TaskManager::getInstance()->setFullSyncTask(true, taskId);
    // The rows of the last transfers are written before the task is marked
    // synchronised: a start after a crash redoes a first synchronisation only.
    databasesynchronisation::get_instance()->write_all_queued_files();
    databasesynchronisation::get_instance()->updateTaskStatus(taskId, true);
    // The first synchronisation's threads freed most of what they made.
    tidyAfterWork();
    scheduleTidy();
}
