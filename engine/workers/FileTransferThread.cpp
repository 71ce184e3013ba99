/*
 * Carries out the event a worker holds and publishes the result. The order is: set one event, run,
 * read the outcome, then cleanEvent(), because the setters refuse a new event until then. run()
 * brackets runBody(), which picks the direction and calls downloadFile() or uploadFile(). The
 * mutex guards the events, the two running flags and the thread id, but is not held while bytes
 * move, so interrupt() can get through. Direction and success are atomics and are read without it.
 */
#include "engine/workers/FileTransferThread.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/threadinterruptions.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/apifunctions.h"
#include "api/cache_platform_client.h"
#include "engine/LocalEventEntity.h"
#include "engine/workers/busy_path.h"
#include "engine/workers/transfer_log_line.h"
#include "engine/workers/upload_steps.h"
#include "engine/workers/worker_seams.h"
#include "model/FileInfoCustom.h"
#include "model/RemoteEventEntity.h"
#include "model/folders_manager.h"
#include "model/state_manager.h"
#include "storage/databasesynchronisation.h"

#include <QMutexLocker>
#include <exception>
#include <memory>

FileTransferThread::FileTransferThread(QObject* parent) : QThread(parent) {}

// Qt aborts the program when a running QThread is destroyed, and the body still uses the members,
// so the destructor blocks until run() has returned. It does not ask the transfer to stop; call
// interrupt() first if the wait must be short. For a thread that was never started it returns at
// once.
FileTransferThread::~FileTransferThread()
{
    wait();
}

// The test and the store share one lock, so two callers cannot both believe they got the worker. A
// null event is accepted but leaves the worker free.
bool FileTransferThread::setRemoteEvent(QSharedPointer<RemoteEventEntity> event)
{
    QMutexLocker lock(&mutex_);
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

// Returns a shared copy, so the caller's event stays alive even if cleanEvent() runs meanwhile.
QSharedPointer<RemoteEventEntity> FileTransferThread::getRemoteEvent() const
{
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

// Leaves the direction and success of the last run untouched; they stay readable until the next
// run overwrites them.
void FileTransferThread::cleanEvent()
{
    QMutexLocker lock(&mutex_);
    localEvent_.reset();
    remoteEvent_.reset();
    running_ = false;
}

// A download is stopped in two ways: the mark on its event is seen by runBody() if the body has
// not read it yet, and the thread request reaches a body already at work. For an upload only the
// thread request applies.
void FileTransferThread::interrupt()
{
    QMutexLocker lock(&mutex_);
    if (remoteEvent_)
        remoteEvent_->setStatus(true);
    if (inBody_)
        threadinterruptions::get_instance()->interrupt_thread(threadId_, "");
}

// Everything happens under one lock, so a stop request cannot slip in between setting `inBody_`
// and clearing the old request, where it would be lost. The id is read on each run because
// runHere() may use a different thread from the last time.
void FileTransferThread::beginTransfer()
{
    QMutexLocker lock(&mutex_);
    running_ = true;
    inBody_ = true;
    threadId_ = boost::this_thread::get_id();
    // A request left for an earlier thread with the same id is not ours.
    threadinterruptions::get_instance()->clear_thread(threadId_);
}

// Clears a request that came too late to be noticed, so the next transfer on this thread does not
// inherit it. `running_` stays set on purpose until cleanEvent().
void FileTransferThread::endTransfer()
{
    QMutexLocker lock(&mutex_);
    inBody_ = false;
    threadinterruptions::get_instance()->clear_thread(threadId_);
}

// No exception may leave a QThread's run(), so all are caught and logged here, and a run that
// threw counts as failed.
void FileTransferThread::run()
{
    beginTransfer();
    bool success = false;
    bool escaped = true;
    try {
        success = runBody();
        escaped = false;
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
    // A body that returned false has already dealt with its badge. Only one that threw may have
    // left a stale badge behind.
    if (!success && escaped)
        dropBadgeOfUpload();
    success_.store(success);
    endTransfer();
}

void FileTransferThread::dropBadgeOfUpload()
{
    const QSharedPointer<LocalEventEntity> event = getLocalEvent();
    if (event && !download_.load())
        state_manager::get_instance()->remove_state(event->getTaskId(), event->getSourcePath(), true);
}

// Copies both events and the download's mark under a single lock, the same one interrupt() uses to
// set the mark, and then works on the copies without it.
bool FileTransferThread::runBody()
{
    QSharedPointer<LocalEventEntity> local;
    QSharedPointer<RemoteEventEntity> remote;
    bool handled = false;
    {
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
    // Stored before the test below, so a download that was skipped is still reported as a
    // download.
    download_.store(true);
    // Filtered or interrupted before the body started.
    if (handled)
        return false;
    if (!downloadFile())
        return false;
    // Only a successful download is taken off the count of its sync change. After a failure the
    // event is still pending and stays counted.
    databasesynchronisation::get_instance()->decrementEventCount(remote->getRelatedSyncChange(), 1, true);
    return true;
}

bool FileTransferThread::downloadFile()
{
    const QSharedPointer<RemoteEventEntity> event = getRemoteEvent();
    if (!event)
        return false;
    // The shared pointer keeps the sequence alive for the whole download, even if the slot is
    // given another one meanwhile.
    const std::shared_ptr<worker_download_sequence> sequence = worker_download_sequence_slot().get();
    if (!sequence) {
        log(event, "Aucune sequence de telechargement installee.", event->getFileName(), LoggingLevel::ERROR,
            guilogging::NO_GUI);
        return false;
    }
    return sequence->download(*this, event);
}

// Sends the held file whole or by blocks. False covers both a retry and a dropped event; which one
// it is can be read from the event, not from this result.
bool FileTransferThread::uploadFile()
{
    const QSharedPointer<LocalEventEntity> event = getLocalEvent();
    if (!event)
        return false;
    const apifunctions& api = platformApi();
    const std::string path = event->getSourcePath();
    const int task = event->getTaskId();
    state_manager* const states = state_manager::get_instance();

    busy_path busy(path, internal_locks::upload);
    if (!busy.held()) {
        logger::log("[DBG] Impossible de locker le fichier pour l'upload. fina" + path + "\"");
        states->set_state(task, path, FileStatus::Offline, true);
        return false;
    }

    // For example, task 12 with ForceAdd and task -1 with any type are sent whole, while task 12
    // with another type goes by blocks. The test comes before the Synchronizing badge, so a forced
    // upload does not set it.
    if (task < 0 || event->getEventType() == LocalEventEntity::ForceAdd)
        return forcedUpload(event, api, busy);

    states->set_state(task, path, FileStatus::Synchronizing, true);
    log(event, "Upload du fichier local vers le dossier distant.", LoggingLevel::INFO, guilogging::NO_GUI);

    try {
        // Starts as OtherError so that the refused case has a defined value to hand to the event;
        // the other outcomes ignore it.
        ApiResponse failure = ApiResponse::OtherError;
        switch (upload_steps::by_blocks(api, task, path, event->getParentId(), event->mustCheckVersion(),
                                        &failure)) {
        case upload_steps::outcome::check_failed:
            return false;
        case upload_steps::outcome::duplicate:
            log(event,
                "L'element local ne sera pas synchronise car un element au nom identique mais avec une "
                "normalisation "
                "differente) est deja synchronise par l'application.",
                LoggingLevel::INFO, guilogging::NO_GUI);
            states->set_state(task, path, FileStatus::Offline, true);
            return true;
        case upload_steps::outcome::uploaded:
            return true;
        case upload_steps::outcome::refused:
            // The coordinator spaces the next try when the platform failed or did not answer.
            event->setErrorValue(failure);
            break;
        }
        log(event, "Impossible d'uploader le fichier - Remise en file d'attente", LoggingLevel::ERROR,
            guilogging::NO_GUI);
        if (!genericfilesystem::isFile(path))
            states->remove_state(task, path, true);
        return false;
    } catch (const tolvaneexception& e) {
        uploadFailure(event, api, e);
        return false;
    }
}

// Takes the caller's guard by reference, because it is that guard which must give up the path. The
// returned node serves only as proof of success and is freed here.
bool FileTransferThread::forcedUpload(const QSharedPointer<LocalEventEntity>& event, const apifunctions& api,
                                      busy_path& busy)
{
    log(event, "Force le re-upload du fichier", LoggingLevel::INFO, guilogging::NO_GUI);
    // The whole-file upload releases the path itself on every exit.
    busy.hand_over();
    const std::unique_ptr<FileInfoCustom> node(
        api.upload_file(event->getSourcePath(), event->getParentId(), true));
    if (!node) {
        log(event, "Impossible de reuploader le fichier", LoggingLevel::ERROR, guilogging::NO_GUI);
        return false;
    }
    log(event, "Reupload du fichier realise avec succes", LoggingLevel::INFO, guilogging::NO_GUI);
    return true;
}

void FileTransferThread::log(const QSharedPointer<RemoteEventEntity>& event, const std::string& message,
                             const std::string& name, LoggingLevel level, guilogging::guilogging gui) const
{
    logger::get_instance()->log(transfer_log_line::download(*event, message, name), level, gui);
}

void FileTransferThread::log(const QSharedPointer<LocalEventEntity>& event, const std::string& message,
                             LoggingLevel level, guilogging::guilogging gui) const
{
    logger::get_instance()->log(transfer_log_line::upload(*event, message), level, gui);
}
