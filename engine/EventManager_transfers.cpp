// Transfer scheduling: the download and upload queues, the per-direction
// budgets of the pool threads, and what a finished transfer leads to.

#include "MiscClasses/apiresponse_code.h"
#include "MiscClasses/logger.h"
#include "engine/EventManager.h"
#include "engine/enginelog.h"
#include "http/connectionspeedmanager.h"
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

void announce(const std::function<void(const QString&)>& call, const std::string& path)
{
    if (call)
        call(QString::fromStdString(path));
}

} // namespace

void EventManager::createTransferPool()
{
    if (!fileTransferThreadList.empty())
        return;
    auto gate = std::make_shared<transfer_gate>(maxThreadAvailable);
    bool gated = true;
    const auto add = [&] {
        std::unique_ptr<transfer_slot> slot = transfer_pool::make();
        if (!slot)
            return false;
        gated = slot->takeGate(gate) && gated;
        transfer_slot* raw = slot.get();
        slot->setFinishedCallback(
            [this, raw] { postToCoordinator([this, raw] { fileTransferThreadFinished(raw); }); });
        slot->setNextTaker(
            [this](const transfer_slot::accept_next& accept) { return handNextDownload(accept); });
        fileTransferThreadList.push_back(std::move(slot));
        return true;
    };
    for (int i = 0; i < maxThreadAvailable; ++i)
        if (!add())
            return;
    if (!gated)
        return;
    // Slots that wait for a turn: as many more, on which the next downloads
    // start ahead and go on the moment a transfer ends.
    transferGate_ = gate;
    for (int i = 0; i < maxThreadAvailable; ++i)
        if (!add())
            return;
}

int EventManager::downloadStartBudget() const
{
    return transferGate_ ? 2 * maxDownloadThreads : maxDownloadThreads;
}

void EventManager::refreshNextOnEnd()
{
    // The start that follows a download's end: the ended one leaves the
    // count and the next takes its place. A transfer waiting for a hold may
    // be queued again at that end, in front.
    nextOnEnd_.store(runningDownloadThreads <= downloadStartBudget() &&
                     (holdWaits.size() == 0 || transfersWaitingForAHold() == 0));
}

// On a slot's thread, at the end of a download that went well: the start the
// coordinator would make at that end, made at once.
bool EventManager::handNextDownload(const transfer_slot::accept_next& accept)
{
    if (!nextOnEnd_.load() || stopping.load() ||
        ConnectionSpeedManager::get_instance()->are_transfers_paused())
        return false;
    auto downloads = transferQueues_.downloads().lock();
    if (downloads->isEmpty())
        return false;
    const remote_ptr first = downloads->first();
    if (!first || first->isProcess() || !accept(first))
        return false;
    first->setIsProcess(true);
    downloads->removeFirst();
    return true;
}

int EventManager::downloadsTakenAhead(const std::function<bool(const remote_ptr&)>& counted) const
{
    int taken = 0;
    for (const auto& slot : fileTransferThreadList) {
        const remote_ptr ahead = slot->takenAhead();
        if (ahead && (!counted || counted(ahead)))
            ++taken;
    }
    return taken;
}

int EventManager::runningTransfers() const
{
    int running = 0;
    for (const auto& slot : fileTransferThreadList)
        if (slot->currentlyRunning())
            ++running;
    return running;
}

bool EventManager::hasDownUpInProgress() const
{
    return runningTransfers() != 0;
}

void EventManager::setMaxThreadAvailable(int n)
{
    maxThreadAvailable = n;
    if (transferGate_)
        transferGate_->set_capacity(n);
    maxDownloadThreads = n / 2;
    maxUploadThreads = n / 2;
    refreshNextOnEnd();
}

void EventManager::setMaxDownloadThreads(int n)
{
    maxDownloadThreads = n;
    refreshNextOnEnd();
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
    return std::any_of(downloads->begin(), downloads->end(), inTask) || downloadsTakenAhead(inTask) != 0;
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
    const bool uploadsWaiting = !transferQueues_.uploads().empty();
    maxDownloadThreads = uploadsWaiting ? maxThreadAvailable / 2 : maxThreadAvailable;
    maxUploadThreads = uploadsWaiting ? maxThreadAvailable / 2 : 0;
    refreshNextOnEnd();
    if (runningDownloadThreads < downloadStartBudget())
        startFileTransferThread();
    wakeParkedRuns();
}

void EventManager::addDownloadTransferUI(const remote_ptr& event)
{
    if (!event->canDisplayNotification())
        return;
    announce(transfer_pool::current_announcements().start_download, event->getFullPath());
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
    for (const auto& slot : fileTransferThreadList) {
        const local_ptr held = slot->getLocalEvent();
        if (held && held->getSourcePath() == event->getSourcePath()) {
            dirtyUploads[event->getSourcePath()] = event;
            return;
        }
    }
    if (!transferQueues_.queue_upload(event))
        return;
    addUploadTransferUI(event);
    const bool downloadsWaiting = !transferQueues_.downloads().empty();
    maxDownloadThreads = downloadsWaiting ? maxThreadAvailable / 2 : 0;
    maxUploadThreads = downloadsWaiting ? maxThreadAvailable / 2 : maxThreadAvailable;
    refreshNextOnEnd();
    if (runningUploadThreads < maxThreadAvailable)
        startFileTransferThread();
    wakeParkedRuns();
}

void EventManager::addUploadTransferUI(const local_ptr& event)
{
    announce(transfer_pool::current_announcements().start_upload, event->getSourcePath());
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
    if (startDownload())
        return;
    startUpload();
}

bool EventManager::startDownload()
{
    if (runningDownloadThreads >= downloadStartBudget())
        return false;
    for (const auto& slot : fileTransferThreadList) {
        if (slot->currentlyRunning())
            continue;
        {
            // One step under the queue's lock: a slot's own take looks at the
            // front's mark under it.
            auto downloads = transferQueues_.downloads().lock();
            if (downloads->isEmpty())
                return false;
            const remote_ptr first = downloads->first();
            if (!first || first->isProcess() || !slot->setRemoteEvent(first))
                continue;
            first->setIsProcess(true);
            downloads->removeFirst();
        }
        ++runningDownloadThreads;
        refreshNextOnEnd();
        slot->start();
        return true;
    }
    return false;
}

void EventManager::startUpload()
{
    if (runningUploadThreads >= maxUploadThreads)
        return;
    for (const auto& slot : fileTransferThreadList) {
        if (slot->currentlyRunning())
            continue;
        local_ptr first;
        {
            auto uploads = transferQueues_.uploads().lock();
            if (uploads->isEmpty())
                return;
            first = uploads->first();
        }
        if (!first || first->isProcess() || !slot->setLocalEvent(first))
            continue;
        first->setIsProcess(true);
        {
            auto uploads = transferQueues_.uploads().lock();
            uploads->removeOne(first);
        }
        ++runningUploadThreads;
        slot->start();
        return;
    }
}

// Finished ---------------------------------------------------------------------------

void EventManager::fileTransferThreadFinished(transfer_slot* thread)
{
    const bool pooled =
        std::any_of(fileTransferThreadList.begin(), fileTransferThreadList.end(),
                    [thread](const std::unique_ptr<transfer_slot>& slot) { return slot.get() == thread; });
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
    if (!tookNext)
        --runningDownloadThreads;
    refreshNextOnEnd();
    releaseHold(path);
    releaseRemoteHolds();
    releaseLocalHolds();
    if (!tookNext)
        startFileTransferThread();

    announce(transfer_pool::current_announcements().end_transfer, event->getFullPath());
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
        announce(transfer_pool::current_announcements().end_transfer, event->getFullPath());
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
            addEventToRemoteList(event);
        } else {
            addNewSyncEvent(*event);
        }
    }
    thread->cleanEvent();
    --runningDownloadThreads;
    refreshNextOnEnd();
}

void EventManager::uploadFinished(transfer_slot* thread)
{
    const local_ptr event = thread->getLocalEvent();
    if (event) {
        announce(transfer_pool::current_announcements().end_transfer, event->getSourcePath());
        ConnectionSpeedManager* speed = ConnectionSpeedManager::get_instance();
        if (thread->downloadSuccess()) {
            // Sent: a retry still waiting for the lock has nothing left to send.
            lockedRetries.erase(event->getSourcePath());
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
    --runningUploadThreads;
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
        user->add(QStringLiteral("Initialisation"), QStringLiteral("Initialisation terminée"), QString());
    enginelog::info("[DBG] >>>>>>>>>>>>>>>>>>>>>>>>> La tache de synchronisation " + std::to_string(taskId) +
                    " est maintenant totalement synchronisee <<<<<<<<<<<<<<<<<<<");
    TaskManager::getInstance()->setFullSyncTask(true, taskId);
    // The rows of the last transfers are written before the task is marked
    // synchronised: a start after a crash redoes a first synchronisation only.
    databasesynchronisation::get_instance()->write_all_queued_files();
    databasesynchronisation::get_instance()->updateTaskStatus(taskId, true);
}
