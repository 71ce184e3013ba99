#pragma once

#include "api/kept_api.h"
#include "engine/LocalEventEntity.h"
#include "model/RemoteEventEntity.h"
#include "model/own_creations.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <string>

class EventManager;
class apifunctions;
class FolderInfoCustom;
class record_readahead;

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

    // The coordinator that receives the events the handlers queue; the
    // process-wide one unless another is given (tests).
    void setCoordinator(EventManager* coordinator) { coordinator_ = coordinator; }
    EventManager* coordinator() const;

    // True when the path's last change lies strictly more than the hours
    // before now; false when it does not or cannot be read.
    bool isOlder(const std::string& path, int hours);

    // Stale file events (a file event whose path vanished) counted per
    // folder and per task: (count, time of the latest in ms). The local
    // creation road writes and consumes them on the local process thread.
    using StaleCount = QPair<qint32, qint64>;
    static StaleCount staleFileEventsOfFolder(const QString& folder);
    static StaleCount staleFileEventsOfTask(qint32 task);
    static void clearStaleFileEvents();

    // Virtual so that the process threads can be tested with a recording
    // executor in place of this one.
    virtual bool processRemoteEvent(QSharedPointer<RemoteEventEntity> event);
    virtual bool processLocalEvent(QSharedPointer<LocalEventEntity> event);
    // A synchronised file the user moved into a folder that the platform no
    // longer has goes back where it was, before its move is split into a
    // deletion and an upload: the folder's deletion would take it with it.
    // True when the file went back and the move is finished.
    virtual bool putFileMoveBack(const QSharedPointer<LocalEventEntity>& event);

    // The remote thread names the events it handles after the one it hands
    // over now: a file creation has the next files' platform records read
    // while it runs. Records read and not taken are dropped by forgetNextRemoteEvent.
    void setNextRemoteEvent(QSharedPointer<RemoteEventEntity> next)
    {
        nextRemote_.clear();
        if (next)
            nextRemote_.append(std::move(next));
    }
    void setNextRemoteEvents(QList<QSharedPointer<RemoteEventEntity>> next) { nextRemote_ = std::move(next); }
    void forgetNextRemoteEvent();
    // Between runs, as the engine stops: the record readers waiting for asks end.
    void endIdleRecordReaders();
    // How many records are read ahead at most, and by how many threads at once.
    static constexpr int RECORDS_AHEAD = 6;
    static constexpr int RECORD_READERS = 3;
    // Creations of one folder among the handled event and the next ones from
    // which the folder's listing is read for their records.
    static constexpr int LISTED_FROM = 3;
    // A folder already known to hold more files than this many per waiting
    // creation (and more than LISTED_ALWAYS_UP_TO) is not listed: its records
    // are read one by one, instead of a listing of the whole folder for a few.
    static constexpr std::size_t LISTED_ENTRIES_PER_FILE = 100;
    static constexpr std::size_t LISTED_ALWAYS_UP_TO = 1000;

    // Frame helpers.
    bool checkTaskId(QSharedPointer<RemoteEventEntity> event);
    // The task lookup of the remote file and folder handlers: an event of no
    // task is logged, dropped and given error type 1.
    bool checkTaskIdOrDrop(QSharedPointer<RemoteEventEntity> event);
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

    // Partial synchronisation: the steps of the internal and forced passes.
    bool generateCreationEvents(int taskId, qint64 eventId, const FolderInfoCustom* folder) const;
    bool processRecursiveFolder(qint64 folderId, int taskId, bool recursive);
    bool processRecursiveLocalFolder(FolderInfoCustom* folder, int taskId, bool recursive);

    // Local handlers.
    virtual bool localFileOrFolderCreated(QSharedPointer<LocalEventEntity> event);
    virtual bool localFileOrFolderDeleted(QSharedPointer<LocalEventEntity> event);
    virtual bool localFolderMoved(QSharedPointer<LocalEventEntity> event);
    virtual bool localLock(QSharedPointer<LocalEventEntity> event);
    virtual bool localUnlock(QSharedPointer<LocalEventEntity> event);

protected:
    // Hands one batch of generated creation events to the coordinator.
    virtual void queueGeneratedEvents(const QList<LocalEventEntity>& batch);

private:
    // The two stale tables, shared by every executor.
    static QHash<QString, StaleCount>& staleFileEventsByFolder();
    static QHash<qint32, StaleCount>& staleFileEventsByTask();

    // Steps of the local creation road.
    bool recoverFilePath(const QSharedPointer<LocalEventEntity>& event, const std::string& base);
    bool recoverFolderPath(const QSharedPointer<LocalEventEntity>& event, const std::string& base,
                           bool& corrected);
    bool localFileCreated(const QSharedPointer<LocalEventEntity>& event, const apifunctions& api);
    // The trees hold an element of the other kind at the new element's path
    // (a folder replaced by a file of the same name, or the reverse): it is
    // deleted on the platform first. False while that deletion has not been made.
    bool removeReplacedElement(const QSharedPointer<LocalEventEntity>& event, bool newIsFile);
    bool localOfficeLockCreated(const QSharedPointer<LocalEventEntity>& event, const std::string& document);
    bool localFolderCreated(const QSharedPointer<LocalEventEntity>& event, const apifunctions& api,
                            bool corrected);
    bool creationFinalStep(const QSharedPointer<LocalEventEntity>& event);
    void writeFolderCacheFile(const std::string& folder, long long folderId);
    bool staleContentSeen(const std::string& folder, int task);
    void expandFolderContent(const QSharedPointer<LocalEventEntity>& event, const std::string& base);

    // The platform reports the creation of a folder or file that the client
    // itself made there, and the user has removed it from the disk since:
    // true, and nothing is to be made again; the removal reaches the
    // platform as the local event it is.
    bool ownCreationGoneFromDisk(const QSharedPointer<RemoteEventEntity>& event, own_creations::kind what);

    // Asks for the creation of a folder's unknown parent, when the platform shows it in the task.
    // Looks for (or asks) the creation of a created file's unknown parent.
    void askForFileParent(const QSharedPointer<RemoteEventEntity>& event, int task, long long parent);
    void askForParentFolder(const QSharedPointer<RemoteEventEntity>& event, int task, long long parent);
    // A moved folder the trees do not know: removed where they had it, created where it is.
    void createMovedFolderAgain(const QSharedPointer<RemoteEventEntity>& event, bool wasOnDisk);
    // Remote folder events: a folder gone from the platform leaves the disk
    // and both trees, its unsynchronised content sent to the Trash first.
    bool removeVanishedFolder(const QSharedPointer<RemoteEventEntity>& event);
    // A platform folder move that cannot be (the task's root moved, a folder
    // under itself, a parent the platform does not have) is refused: logged,
    // the folder listed again, never turned into a deletion. True when refused.
    bool refuseImpossibleFolderMove(const QSharedPointer<RemoteEventEntity>& event);
    // One generation pass; pending: the file ids whose creation is queued.
    bool generateCreationEvents(int taskId, qint64 eventId, const FolderInfoCustom* folder,
                                QSet<qint64>& pending) const;
    // Steps of the local folder move road.
    bool renameMovedFolder(const QSharedPointer<LocalEventEntity>& event, const apifunctions& api,
                           long long folder, const std::string& newName, const std::string& parentPath);
    bool folderChangeFailed(const QSharedPointer<LocalEventEntity>& event, const apifunctions& api,
                            int status, const char* unknownError);
    bool putFolderBack(const QSharedPointer<LocalEventEntity>& event, const FolderInfoCustom* info,
                       const std::string& parentPath);
    void walkMovedContent(const QSharedPointer<LocalEventEntity>& event, bool withEvents);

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

    const bool inThread_;
    EventManager* coordinator_ = nullptr;
    // The remote file handlers' client: its connections outlive one event.
    kept_api platformClient_;
    QList<QSharedPointer<RemoteEventEntity>> nextRemote_;
    std::unique_ptr<record_readahead> readAhead_;
    void readNextRecordAhead(const QSharedPointer<RemoteEventEntity>& current);
    // Whether several created files of that folder come next, with records to read.
    bool recordsComeFromFolder(int task, long long folder) const;
    // A created folder's listing, read while attaching it, for the read ahead
    // of the files that come next in it.
    void keepFolderListing(int task, long long folder, std::unique_ptr<FolderInfoCustom> listed);

    // Rights and platform commands.
public:
    // Re-checks every task root after a change of the user's group, then
    // asks for a re-initialisation; no event type is routed to it.
    virtual bool changeGroupForUser(QSharedPointer<RemoteEventEntity> event);

private:
    bool checkRootFolders(const QSharedPointer<RemoteEventEntity>& event, const apifunctions& api);
    void checkRootFoldersOfTask(const QList<QSharedPointer<FolderInfoCustom>>& roots, int task);
};
