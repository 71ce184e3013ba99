#pragma once

#include "engine/LocalEventEntity.h"
#include "model/RemoteEventEntity.h"

#include <QObject>
#include <QSharedPointer>
#include <QtGlobal>

// The executor of the sync engine: carries out one remote or local event at
// a time on the platform and on the disk, and answers whether it is finished
// (true) or must be tried again later (false). The caller owns the event,
// counts the attempt before the call and acts on the verdict afterwards.
class EventWorker : public QObject
{
    Q_OBJECT

public:
    // inThread: the executor of a process thread (the one that also sets the
    // Synchronizing badge of a created file).
    EventWorker(bool inThread, QObject* parent);
    ~EventWorker() override;
    EventWorker(const EventWorker&) = delete;
    EventWorker& operator=(const EventWorker&) = delete;

    bool isInThread() const { return inThread_; }

    // Virtual so that the process threads can be tested with a recording
    // executor in place of this one.
    virtual bool processRemoteEvent(QSharedPointer<RemoteEventEntity> event);
    virtual bool processLocalEvent(QSharedPointer<LocalEventEntity> event);

    // Frame helpers.
    bool checkTaskId(QSharedPointer<RemoteEventEntity> event);
    bool syncTypeChanged(QSharedPointer<RemoteEventEntity> event);

    // Handlers; virtual so that tests can stand a double in for one.
    virtual bool remoteFileCreated(QSharedPointer<RemoteEventEntity> event);
    virtual bool remoteFileModified(QSharedPointer<RemoteEventEntity> event);
    virtual bool remoteFileDeleted(QSharedPointer<RemoteEventEntity> event);
    virtual bool remoteFolderCreated(QSharedPointer<RemoteEventEntity> event);
    virtual bool remoteFolderModified(QSharedPointer<RemoteEventEntity> event);
    virtual bool remoteFolderDeleted(QSharedPointer<RemoteEventEntity> event);
    virtual bool remoteLockUnlock(QSharedPointer<RemoteEventEntity> event);
    virtual bool bugReportRequested(QSharedPointer<RemoteEventEntity> event);
    virtual bool remoteRightChange(QSharedPointer<RemoteEventEntity> event);
    virtual bool deleteUserContent(QSharedPointer<RemoteEventEntity> event);
    virtual bool handleFileUploadRequestEvent(QSharedPointer<RemoteEventEntity> event);
    virtual bool cleanRightEvent(QSharedPointer<RemoteEventEntity> event);
    virtual bool handleReinitLight(QSharedPointer<RemoteEventEntity> event);
    virtual bool handleReinitFull(QSharedPointer<RemoteEventEntity> event);
    virtual bool forceSyncOnFolder(QSharedPointer<RemoteEventEntity> event);
    virtual bool forceLocalSyncOnFolder(QSharedPointer<RemoteEventEntity> event);
    virtual bool handleRestart(QSharedPointer<RemoteEventEntity> event);
    virtual bool pauseEvent(QSharedPointer<RemoteEventEntity> event);
    virtual bool deleteTransferTempFolders(QSharedPointer<RemoteEventEntity> event);
    virtual bool checkDatabaseError(QSharedPointer<RemoteEventEntity> event);
    // True when it queued creation events (the internal partial-sync event
    // is then not finished).
    virtual bool makePartialSync(qint64 eventId, bool internal, qint64 folderId, int taskId, bool recursive);

    // Local handlers.
    virtual bool localFileOrFolderCreated(QSharedPointer<LocalEventEntity> event);
    virtual bool localFileOrFolderDeleted(QSharedPointer<LocalEventEntity> event);
    virtual bool localFolderMoved(QSharedPointer<LocalEventEntity> event);
    virtual bool localLock(QSharedPointer<LocalEventEntity> event);
    virtual bool localUnlock(QSharedPointer<LocalEventEntity> event);

private:
    // The rows of the dispatch table that carry out nothing themselves.
    bool deleteUserNotHandled(QSharedPointer<RemoteEventEntity> event);
    bool userModified(QSharedPointer<RemoteEventEntity> event);
    bool resetRightsNotHandled(QSharedPointer<RemoteEventEntity> event);
    bool internalPartialSync(QSharedPointer<RemoteEventEntity> event);
    bool unknownRemoteType(QSharedPointer<RemoteEventEntity> event);
    bool localModifiedNotHandled(QSharedPointer<LocalEventEntity> event);
    bool localCreationIgnored(QSharedPointer<LocalEventEntity> event);
    bool localDeletionIgnored(QSharedPointer<LocalEventEntity> event);
    bool unknownLocalType(QSharedPointer<LocalEventEntity> event);
    // A handler that this build does not carry out yet: logs it and leaves
    // the event unfinished, so that it is tried again later.
    bool notYetHandled(const char* handler, const std::string& event);

    const bool inThread_;
};
