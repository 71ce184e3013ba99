/*
 * Runs one file transfer on its own thread, for either a local event (upload) or a remote one
 * (download). The event is set before the start; run() then goes through beginTransfer(),
 * runBody() and endTransfer() and leaves the outcome in success_. The event and running_ outlast
 * the run until cleanEvent() clears them, which frees the object for another event. mutex_ guards
 * the events, the running flags and the thread id, since other threads may query or interrupt the
 * transfer.
 */
#include "transfer/workers/FileTransferThread.h"

#include "MiscClasses/logger.h"
#include "MiscClasses/threadinterruptions.h"
#include "MiscClasses/tolvaneexception.h"
#include "engine/LocalEventEntity.h"
#include "model/RemoteEventEntity.h"
#include "storage/databasesynchronisation.h"
#include "transfer/workers/worker_seams.h"

#include <QMutexLocker>
#include <exception>

FileTransferThread::FileTransferThread(QObject* parent) : QThread(parent) {}

FileTransferThread::~FileTransferThread()
{
    // A QThread must not be destroyed while its thread still runs, so this blocks until run() has
    // returned.
    wait();
}

bool FileTransferThread::setRemoteEvent(QSharedPointer<RemoteEventEntity> event)
{
    QMutexLocker lock(&mutex_);
    // Both slots are tested so that the object never holds a local and a remote event together.
    // After a transfer this stays false until cleanEvent().
    if (localEvent_ || remoteEvent_)
        return false;
    remoteEvent_ = std::move(event);
    return true;
}

bool FileTransferThread::setLocalEvent(QSharedPointer<LocalEventEntity> event)
{
    QMutexLocker lock(&mutex_);
    if (localEvent_ || remoteEvent_)
        return false;
    localEvent_ = std::move(event);
    return true;
}

QSharedPointer<RemoteEventEntity> FileTransferThread::getRemoteEvent() const
{
    // The caller gets its own shared pointer, so the event outlives a cleanEvent() made meanwhile.
    QMutexLocker lock(&mutex_);
    return remoteEvent_;
}

QSharedPointer<LocalEventEntity> FileTransferThread::getLocalEvent() const
{
    QMutexLocker lock(&mutex_);
    return localEvent_;
}

bool FileTransferThread::currentlyRunning() const
{
    QMutexLocker lock(&mutex_);
    return running_;
}

void FileTransferThread::cleanEvent()
{
    QMutexLocker lock(&mutex_);
    localEvent_.reset();
    remoteEvent_.reset();
    // running_ drops here and not in endTransfer(), so currentlyRunning() stays true for a
    // finished transfer whose event has not been cleaned.
    running_ = false;
}

void FileTransferThread::interrupt()
{
    QMutexLocker lock(&mutex_);
    // The status reaches a download whose body has not begun: runBody() reads it and gives up.
    if (remoteEvent_)
        remoteEvent_->setStatus(true);
    // inBody_ is tested rather than running_, which stays true after the body ends, when threadId_
    // may already belong to another thread.
    if (inBody_)
        threadinterruptions::get_instance()->interrupt_thread(threadId_, "");
}

void FileTransferThread::beginTransfer()
{
    // The id, the flags and the clearing share one lock, so interrupt() can't post a request for
    // this run that the clearing would then wipe.
    QMutexLocker lock(&mutex_);
    running_ = true;
    inBody_ = true;
    threadId_ = boost::this_thread::get_id();
    // A request left for an earlier thread with the same id is not ours.
    threadinterruptions::get_instance()->clear_thread(threadId_);
}

void FileTransferThread::endTransfer()
{
    QMutexLocker lock(&mutex_);
    // Once this is false interrupt() posts nothing more, so the clearing below leaves no request
    // behind for a later thread with the same id.
    inBody_ = false;
    threadinterruptions::get_instance()->clear_thread(threadId_);
}

void FileTransferThread::run()
{
    beginTransfer();
    bool success = false;
    // An exception leaving run() would end the process. Catching everything also ensures
    // endTransfer() is reached, with `success` still false.
    try {
        success = runBody();
    } catch (const tolvaneexception& e) {
        logger::get_instance()->log("[FTT] Transfert interrompu : exception type=" +
                                        std::to_string(e.get_type()) + " - " + e.get_msg(),
                                    LoggingLevel::ERROR, guilogging::NO_GUI);
    } catch (const std::exception& e) {
        logger::get_instance()->log(std::string("[FTT] Transfert interrompu : exception inattendue - ") +
                                        e.what(),
                                    LoggingLevel::ERROR, guilogging::NO_GUI);
    } catch (...) {
        logger::get_instance()->log("[FTT] Transfert interrompu : exception inconnue", LoggingLevel::ERROR,
                                    guilogging::NO_GUI);
    }
    success_.store(success);
    endTransfer();
}

bool FileTransferThread::runBody()
{
    QSharedPointer<LocalEventEntity> local;
    QSharedPointer<RemoteEventEntity> remote;
    bool handled = false;
    {
        // The state is copied under the lock and the transfer runs without it; otherwise
        // interrupt() would block until the transfer was over.
        QMutexLocker lock(&mutex_);
        local = localEvent_;
        remote = remoteEvent_;
        handled = remote && remote->getStatus();
    }
    if (local) {
        download_.store(false);
        return uploadFile();
    }
    if (!remote)
        return false;
    // Set before the early return, so an event already handled is still recorded as a download.
    download_.store(true);
    // Filtered or interrupted before the body started.
    if (handled)
        return false;
    if (!downloadFile())
        return false;
    // The count drops only after a successful download; a failed, filtered or interrupted event
    // leaves it as it was.
    databasesynchronisation::get_instance()->decrementEventCount(remote->getRelatedSyncChange(), 1, true);
    return true;
}

bool FileTransferThread::downloadFile()
{
    const QSharedPointer<RemoteEventEntity> event = getRemoteEvent();
    if (!event)
        return false;
    // Holding the shared pointer keeps the sequence alive for the whole download.
    const std::shared_ptr<worker_download_sequence> sequence = worker_download_sequence::current();
    if (!sequence) {
        log(event, "Aucune sequence de telechargement installee.", event->getFileName(), LoggingLevel::ERROR,
            guilogging::NO_GUI);
        return false;
    }
    return sequence->download(*this, event);
}

bool FileTransferThread::uploadFile()
{
    return false;
}

// `event` is dereferenced here, so it must not be null; downloadFile() tests it before logging.
void FileTransferThread::log(const QSharedPointer<RemoteEventEntity>& event, const std::string& message,
                             const std::string& name, LoggingLevel level, guilogging::guilogging gui) const
{
    logger::get_instance()->log(
        "[NEvt] fname=\"" + name + "\" objid=" + std::to_string(event->getTargetId()) +
            " taid=" + std::to_string(event->getTaskId()) + " evid=" + std::to_string(event->getEventId()) +
            " " + message + " (parentid=" + std::to_string(event->getParentId()) + ").",
        level, gui);
}

// Same prefix and id fields as the remote form, but the file is given by the event's source path,
// so no name is passed.
void FileTransferThread::log(const QSharedPointer<LocalEventEntity>& event, const std::string& message,
                             LoggingLevel level, guilogging::guilogging gui) const
{
    logger::get_instance()->log("[NEvt] fpath=\"" + event->getSourcePath() +
                                    "\" taid=" + std::to_string(event->getTaskId()) +
                                    " evid=" + std::to_string(event->getEventId()) + " " + message +
                                    " (parentid=" + std::to_string(event->getParentId()) + ").",
                                level, gui);
}
