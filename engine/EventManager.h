#pragma once

#include "MiscClasses/locked_list.h"
#include "MiscClasses/serviceslot.h"
#include "engine/LocalEventEntity.h"
#include "engine/counter_announcements.h"
#include "engine/engine_neighbours.h"
#include "engine/first_sync_queue.h"
#include "engine/hold_waits.h"
#include "engine/own_change.h"
#include "engine/presync_tracker.h"
#include "engine/relevance_verdicts.h"
#include "engine/remote_queue.h"
#include "engine/spaced_retries.h"
#include "engine/transfer_dispatch.h"
#include "engine/transfer_queues.h"
#include "engine/transfer_slot.h"
#include "model/RemoteEventEntity.h"
#include "model/node_memory.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class eventnumber_batch;
class BackgroundSyncThread;

// The coordinator of the sync event engine: every queue of pending local and
// remote events, the phase of the engine, its timers and the counters the
// user interface polls. It lives on a thread of its own: its slots and
// timers run there one at a time, and it never sleeps on it. The intake
// operations may be called from any thread.
class EventManager : public QObject
{
    Q_OBJECT

public:
    enum EventManagerStatus : int
    {
        FirstSync = 0,
        Generating = 1,
        Presync = 2,
        Sync = 3,
        NotStarted = 4
    };

    // One relevance verdict remembered for a folder while a task's events
    // are generated.
    using FolderIdForEventInit_t = relevance_verdicts::verdict;

    static constexpr int LOAD_DELAYED_MS = 120000;
    static constexpr int LOAD_PROXY_DELAYED_MS = 60000;
    static constexpr int CALCULATE_MS = 1000;
    static constexpr int PAUSE_ROUND_MS = 5000;
    // Wait before an upload refused by another member's lock is tried again.
    static constexpr int LOCKED_UPLOAD_RETRY_MS = 60000;
    static constexpr int END_OF_PRESYNC_MS = 1000;
    static constexpr int IDLE_WAIT_MS = 2000;
    // Wait before a run that takes back events the last one failed: an
    // event that fails at once every time must not spin the coordinator.
    static constexpr int RETRY_PAUSE_MS = 3000;
    // Error type of a download the platform's caching proxy already serves.
    static constexpr int PROXY_BUSY_ERROR = 30;
    static constexpr int CONNECTION_ERROR = 28;
    // Rows gathered before an intake writes them.
    static constexpr std::size_t ROWS_PER_WRITE = 10000;

    // The process-wide coordinator with the client's own neighbours.
    static EventManager* getInstance();
    // The coordinator when it exists already, else null; never creates it
    // (the windows poll it from the GUI thread).
    static EventManager* existingInstance();

    explicit EventManager(engine_neighbours neighbours);
    ~EventManager() override;
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    // Phase. Entering the generation of a task's events forgets the
    // relevance verdicts of earlier generations.
    void setEventManagerStatus(EventManagerStatus status);
    EventManagerStatus getEventManagerStatus() const;

    // Settings given by the start-up.
    int getPresyncThreadNumber() const { return presyncThreadNumber.load(); }
    int getSyncThreadNumber() const { return syncThreadNumber.load(); }
    void setPresyncThreadNumber(int n) { presyncThreadNumber.store(n); }
    void setSyncThreadNumber(int n) { syncThreadNumber.store(n); }
    void setIsLaunchAsService(bool flag) { isLaunchAsService.store(flag); }
    void setIsLaunchAsSudo(bool flag) { isLaunchAsSudo.store(flag); }
    // Where the engine's notices to the user go: its own notifier, else the
    // installed one (the start-up's hub).
    std::shared_ptr<user_notifier> notifier() const;

    // Counters (no lock; a stale value is acceptable).
    int getPendingEventNumber() const { return pendingEventNumber.load(); }
    int getProcessEventNumber() const { return processEventNumber.load(); }
    int getNewSyncEvent() const { return newSyncEvent.load(); }
    int getHiddenEvent() const { return hiddenEvent.load(); }
    int getLocalEventListSize() const;
    int getRemoteEventListSize() const;
    int getPresyncEventCount() const { return presync_->count(); }

    // Remote intake.
    void addRemoteEventList(QList<RemoteEventEntity>& events, bool check);
    bool addRemoteEvent(const RemoteEventEntity& event, bool check);
    void addRemoteEvent(remote_ptr event);
    void addEventToRemoteList(remote_ptr event);
    void addPriorityRemoteEvent(const RemoteEventEntity& event);
    int addRemoteEventList(QList<remote_ptr>& events);
    void addNewSyncEvent(const RemoteEventEntity& event);
    void addNewSyncEvent(remote_ptr event);
    static bool addSyncChangeEvent(int taskId);
    static bool checkDatabaseErrors(int taskId);
    // Kept without a caller: the adder of remote file creations, next to the other remote adders.
    static bool addRemoteFileCreationEvent(int taskId, long long targetId, long long parentId,
                                           RemoteEventEntity::Options options, unsigned long long syncChange);
    static bool addRemoteFolderCreationEvent(int taskId, long long targetId, long long parentId,
                                             RemoteEventEntity::Options options,
                                             unsigned long long syncChange);
    // Kept without a caller: the adder of remote folder edits, next to the other remote adders.
    static bool addRemoteFolderEditionEvent(int taskId, long long targetId, long long parentId,
                                            RemoteEventEntity::Options options,
                                            unsigned long long syncChange);
    static bool addRemoteFileDeletionEvent(int taskId, long long targetId, long long parentId,
                                           RemoteEventEntity::Options options, unsigned long long syncChange);
    static bool addRemoteFolderDeletionEvent(int taskId, long long targetId, long long parentId,
                                             RemoteEventEntity::Options options,
                                             unsigned long long syncChange);
    // Builds a generated event and takes it in on this coordinator.
    bool addGeneratedEvent(RemoteEventEntity::EventType type, int taskId, long long targetId,
                           long long parentId, RemoteEventEntity::Options options,
                           unsigned long long syncChange, bool priority);
    bool isRelevantEvent(const remote_ptr& event);
    bool remoteEventAlreadyExist(long long eventId) const;
    bool hasRemoteFileEventCreation(long long targetId, bool drop);
    bool hasRemoteFolderEventCreation(long long targetId, bool drop);
    bool hasRemoteEventInFolder(long long folderId);
    bool localFolderExists(long long folderId);
    bool findEventTaskId(const remote_ptr& event);
    bool findEventTaskIdFromExistingFile(const remote_ptr& event);
    void removeRemoteEventInTask(int taskId);
    void filterEvents(const QList<unsigned long long>& changeIds);
    void addPresyncEventCount(int n);
    // Copies of the queues, front first.
    QList<remote_ptr> remoteEvents() const { return remoteEventList.copy(); }
    QList<remote_ptr> newSyncRemoteEvents() const;
    QList<remote_ptr> downloadEvents() const;

    // Local intake: the doors through which local events enter the queues.
    void addLocalEvent(const LocalEventEntity& event);
    void addLocalEventList(const QList<LocalEventEntity>& events);
    void addLocalEventList(const QList<local_ptr>& events);
    void addPriorityLocalEvent(const LocalEventEntity& event);
    void addEventToLocalList(local_ptr event);
    void addNewSyncEvent(const LocalEventEntity& event);
    void addNewSyncEvent(local_ptr event);
    void removeLocalEventInTask(int taskId);
    QList<local_ptr> localEvents() const;
    // A move of the user into that folder (or below it) not handled yet:
    // queued, in the local run going, or among the given events (a run's
    // failed ones, not yet queued again).
    bool movePendingInto(const std::string& folder, const QList<local_ptr>& alsoPending = {}) const;
    QList<local_ptr> newSyncLocalEvents() const;
    // Kept without a caller: whether an equal event already waits in the local queue.
    bool localEventAlreadyExist(const LocalEventEntity& event) const;
    // Kept without callers: one local adder per event type, for events built by hand.
    static void addLocalFileCreationEvent(int taskId, const std::string& path, bool priority);
    static void addLocalFileDeletionEvent(int taskId, const std::string& path, bool priority);
    static void addLocalFolderCreationEvent(int taskId, const std::string& path, bool priority);
    static void addLocalFolderDeletionEvent(int taskId, const std::string& path, bool priority);
    // Kept without a caller: the refresh of a task folder's overlays, empty here.
    void refreshOverlaySyncDir() {}
    // Stops the queueing doors that honour it.
    void setStopping(bool stop) { stopping.store(stop); }

    // Counter events: the client's own coming disk changes. Each one
    // swallows one matching watcher event, and expires after a while so that
    // an announced change that never came cannot swallow a later real one.
    static constexpr qint64 COUNTER_EVENT_LIFETIME_MS = 5000;
    // Once both loops park, what the work left behind is let go of when the
    // last announcements have expired.
    static constexpr int TIDY_AFTER_IDLE_MS = static_cast<int>(COUNTER_EVENT_LIFETIME_MS) + 500;
    // While transfers run, the heap's free pages go back to the system after
    // this many ended transfers, on the next count of the lists.
    static constexpr int HEAP_RETURN_EVERY_TRANSFERS = 5000;
    void setHeapReturnEveryTransfers(int n) { heapPacer_.set_every(n); }
    // How many times they went back so far while transfers ran.
    int heapReturnsWhileBusy() const { return heapReturns_.load(); }
    void addCounterEvent(const LocalEventEntity& event);
    void removeCounterEvent(const LocalEventEntity& event);
    // The announced change did not happen after all (the disk refused it):
    // the announcement goes, and the watcher event it swallowed meanwhile,
    // the user's own change, is taken in again.
    void withdrawCounterEvent(const LocalEventEntity& event);
    bool removeCounterEvent(int taskId, const std::string& path, LocalEventEntity::EventType type);
    bool hasCounterEvent(const local_ptr& event);
    // The announced addition at the path is written (a file, or a folder
    // made or moved): from now on only an event that finds it as written is
    // taken for its echo, so that a user's change made after it (before any
    // echo came) is kept. look: the writer's own look at the path just after
    // the write, when it took one.
    void recordOwnWrite(const std::string& path, const platform::path_look* look = nullptr);
    // Copies of the announcements, taken under their lock.
    QList<local_ptr> counterEvents() const;

    // Cache marker files.
    void handleCacheFileEvent(const LocalEventEntity& event);
    void addRemoveCacheFile(const QString& path);

    // The file-added cache of the task start.
    void addPathToFileAddedCache(const QString& path);
    void addPathToFileAddedCache(const std::string& path);
    bool checkPathHasAddFile(const QString& path) const;
    bool checkPathHasAddFile(const std::string& path) const;
    void clearFileAddedCache();

    // Retry.
    void handleRemoteEventError(const remote_ptr& event);
    // The decision; answers whether the event was set aside (or dropped).
    bool manageRetrySystem(const remote_ptr& event);
    void manageRetrySystem(const local_ptr& event);
    void addDelayedRemoteEventList(const remote_ptr& event);
    void addDelayedRemoteEventList(QList<remote_ptr>& events);
    void addProxyDelayedRemoteEventList(const remote_ptr& event);
    // Copies of the waiting lists (changed on the coordinator's thread only).
    QList<remote_ptr> delayedRemoteEvents() const;
    QList<remote_ptr> proxyDelayedRemoteEvents() const;

    // Simplification before presync (on the coordinator's thread).
    void simplifyEvent();
    // Kept without a caller: marks the simplified records as handled, in the order given.
    void applyEventSimplification(QList<qint64> ids);
    void searchSimplifyEvent(const remote_ptr& event);
    void searchSimplifyEvent(RemoteEventEntity* event);

    // Runs the work on the coordinator's thread and waits for it (at once
    // when called there).
    void runOnCoordinator(const std::function<void()>& work);
    QThread* coordinatorThread() const { return thread_.get(); }
    // The timers, for the start-up checks and the tests.
    QTimer* loadDelayedTimerObject() const { return loadDelayedTimer; }
    QTimer* loadProxyDelayedTimerObject() const { return loadProxyDelayedTimer; }
    QTimer* calculateTimerObject() const { return calculateTimer; }

    // Task start: offline folder moves, overlays and the hidden-event counter.
    void offlineFolderModified(QList<local_ptr> events);
    void addDelayedLocalEventList(const QList<local_ptr>& events);
    void addDelayedLocalEventList(const local_ptr& event);
    bool hasLocalEventInFolder(const std::string& folderPath);
    // A creation of a folder holding this path (the path's parent or a
    // folder above it) still waits in the local queues of the task.
    bool hasFolderCreationWaiting(int taskId, const std::string& path);
    // A platform creation of this folder is not processed yet: queued, in
    // the batch of the process thread asking, or set aside for its retry.
    bool hasRemoteFolderCreationWaiting(long long folderId) const;
    void addXlsToLockList(const LocalEventEntity& event, bool lock);
    QList<local_ptr> delayedLocalEvents() const { return delayedLocalEventList; }
    int xlsLockListSize() const { return xlsLockList.size(); }
    void parseOverlays();
    void resetOverlays();
    bool hasRemoteEventImpactingOverlays(qint64 folderId);
    void addHiddenEvent(int n);
    void removeHiddenEvent(int n);
    bool getOverlaysToReset() const { return overlaysToReset.load(); }
    // The queues the dormant coherence scan keeps pointers to.
    remote_queue* getRemoteEventList() { return &remoteEventList; }
    QList<local_ptr>* getLocalEventList() { return &localEventList; }
    // Exit clean-up, once the coordinator's thread has stopped: ends the
    // threads the coordinator keeps for itself and waits for running batches.
    void stopEngineThreads();
    // Transfers at exit (part of the above): a stop request to each running
    // transfer, then one wait of at most boundMs for all; false when some
    // still run after it.
    bool stopTransfers(int boundMs);
    static constexpr int TRANSFER_STOP_WAIT_MS = 5000;
    static constexpr int LISTENER_STOP_WAIT_MS = 5000;

    // Process threads, listener, connection watch and forced restart.
    static constexpr int REMOTE_BATCH = 10;
    static constexpr int LOCAL_IDLE_WAIT_MS = 200;
    static constexpr int AWAKE_MS = 86400000;
    static constexpr int AWAKE_RETRY_MS = 10000;
    static constexpr int RESTART_PAUSE_MS = 1000;
    static constexpr int CONNECTION_CHECK_MS = 300000;
    // The next batches of the process threads (first-synchronisation events first).
    QList<remote_ptr> feedRemoteProcessThread();
    QList<local_ptr> feedLocalProcessThread();
    void awakeTimeoutSlot();
    void checkConnectionStateSlot();
    // How the client starts itself again after a day of activity; while
    // empty, it starts its own executable again (tests record it).
    class relauncher
    {
    public:
        virtual ~relauncher() = default;
        virtual void relaunch() = 0;
    };
    static serviceslot<relauncher>& relauncher_slot();
    int getMaxDownloadThreads() const { return transferDispatch_.max_downloads(); }
    void setMaxDownloadThreads(int n);

    // Transfer scheduling (the coordinator's thread; the queries from any).
    void addEventToDownloadList(remote_ptr event, bool priority);
    void addDownloadTransferUI(const remote_ptr& event);
    void addEventToUploadList(local_ptr event);
    void addUploadTransferUI(const local_ptr& event);
    void startFileTransferThread();
    void fileTransferThreadFinished(transfer_slot* thread);
    bool hasDownloadInTask(int taskId, bool generatedOnly) const;
    bool hasUploadInTask(int taskId) const;
    bool hasEventRelatedToParentEvent(qint64 eventId) const;
    bool hasDownUpInProgress() const;
    void setMaxThreadAvailable(int n);
    int getMaxUploadThreads() const { return transferDispatch_.max_uploads(); }
    QList<local_ptr> uploadEvents() const;
    // Pool threads between their start and their clean-up.
    int runningTransfers() const;
    // Transfers waiting for the end of another transfer of their path.
    std::size_t transfersWaitingForAHold() const
    {
        return holdWaits.size() - holdWaits.remote_size() - holdWaits.local_size();
    }
    // Remote events refused by a hold of the client on their path wait at
    // most this long, and this many times in a row, for it to end; then they
    // go the way of any failed event (coordinator's thread).
    static constexpr int REMOTE_HOLD_WAIT_MS = 60000;
    static constexpr int MAX_REMOTE_HOLD_WAITS = 10;
    std::size_t remoteEventsWaitingForAHold() const { return holdWaits.remote_size(); }
    // Local events refused by a hold of the client on their path, likewise.
    static constexpr int LOCAL_HOLD_WAIT_MS = 60000;
    static constexpr int MAX_LOCAL_HOLD_WAITS = 10;
    std::size_t localEventsWaitingForAHold() const { return holdWaits.local_size(); }
    // Uploads the platform failed or left unanswered, waiting before their
    // next try (coordinator's thread).
    std::size_t uploadsWaitingToBeTriedAgain() const { return spacedRetries.size(); }
    // Ends their waits now, as if the time had passed (the retry put-back of
    // a test that does not wait for minutes).
    void retrySpacedUploadsNow();
    // Both process loops parked: with nothing queued, running or waiting,
    // neither starts again until new work comes in.
    bool runsParked() const { return remoteParked.load() && localParked.load(); }

signals:
    void eventNumberChanged(int);

public slots:
    void onPresyncEventDestroyed();
    void calculateNumberEventList();
    void processPresyncThread();
    void processPresyncThreadFinished();
    void processSyncThread();
    void loadDelayedEventList();
    void loadProxyDelayedEventList();

public slots:
    // Offline reordering and the office-file unlock check; nothing wires them.
    void reorderEventsForOfflineMode();
    void updateFileEventPathsAfterFolderMoves(QList<local_ptr>& events);
    void checkXlsLockedFileSlot();

private slots:
    // Runs the work handed over by runOnCoordinator.
    void drainHandoff();

private:
    // Batch intake helpers.
    struct batch_state;
    void takeInBatchEvent(batch_state& state, const RemoteEventEntity& source, int index);
    void markProcessedForEveryTask(const RemoteEventEntity& event, eventnumber_batch& rows, bool insertRows);
    bool takeInShared(const remote_ptr& copy, bool check);
    void queueRemote(const remote_ptr& event, bool reserved);
    bool hasRemoteCreation(long long targetId, bool drop, int type);
    // The task of a folder: the folder cache's, else the task rooted at it.
    int taskOfFolder(long long folderId) const;
    bool findTask(const remote_ptr& event, int task);
    std::string configPath() const;
    QDateTime now() const;
    qint64 nowMs() const;

    // Simplification passes.
    int simplifyPass(int pass, const char* prefix, eventnumber_batch& rows, QList<remote_ptr>& list);
    void applyOnList(QList<remote_ptr>& list, const QList<qint64>& ids, eventnumber_batch& rows);

    // Phases.
    void setupOnThread();
    void teardownOnThread();
    // Hands the waiting events to a process thread (first-synchronisation
    // events first) and starts it.
    void startRemoteRun(bool presync);
    void startLocalRun(bool presync);
    void remoteRunFinished(remote_run_result result, bool presync);
    void localRunFinished(local_run_result result, bool presync);
    bool harvestRemote(const remote_run_result& result);
    void harvestLocal(const local_run_result& result);
    // A run's failed events: those refused by a hold wait for its end, the
    // others go back (remote ones through the retry rules, possibly set
    // aside for the delayed reload). True on a connection problem in presync.
    bool takeBackFailedRemote(const remote_run_result& result);
    void takeBackFailedLocal(const QList<local_ptr>& failed);
    void giveBackFailedRemote(const remote_ptr& event);

    engine_neighbours neighbours_;
    std::unique_ptr<QThread> thread_;
    std::mutex handoffMutex_;
    std::deque<std::function<void()>> handoff_;
    // A drain is posted and has not yet found the queue empty: work added
    // meanwhile is taken by it, without posting another.
    bool drainPosted_ = false;

    remote_queue remoteEventList;
    locked<first_sync_queue> newSyncRemoteEventList;
    locked_list<local_ptr> newSyncLocalEventList;
    QList<local_ptr> localEventList;
    // What the local run going was handed: out of the queue, not handled
    // yet. Under localEventListMutex, so that an event is always in one of
    // the two for whoever looks.
    QList<local_ptr> localRunBatch;
    mutable QMutex localEventListMutex;
    counter_announcements counterEventList;
    // Watcher events an announcement swallowed, for as long as it could have
    // lived (under the same mutex), in the order swallowed.
    QList<local_ptr> swallowedEventList;
    // What the standing announced additions wrote, by announced path (same
    // mutex): an addition's record goes with its announcement.
    std::unordered_map<std::string, own_write> ownWrites_;
    // Forgets a standing announcement and what it wrote (called under the
    // announcements' mutex); false when none stood.
    bool dropAnnouncement(const std::string& path, LocalEventEntity::EventType type, const int* task);
    // Whether the disk still shows the announced change the watcher event
    // matches (called under the announcements' mutex; a recorded write is
    // used up).
    bool echoesAnnouncement(const LocalEventEntity& event);
    mutable QMutex counterEventListMutex;
    // Drops the expired announcements, their writes and the swallowed events
    // (called under the announcements' mutex).
    void expireCounterEvents(qint64 now);
    // Idle engine: the working state of the last burst is freed.
    void scheduleTidy();
    // Nothing queued or running (the loops may still be between runs).
    bool quietNow();
    void tidyAfterWork();
    std::atomic<bool> tidyScheduled{false};
    heap_return_pacer heapPacer_{HEAP_RETURN_EVERY_TRANSFERS};
    std::atomic<int> heapReturns_{0};
    void returnHeapWhenDue();
    // Marker files the engine deleted itself, and the files the task start
    // generated creations for; written from several threads.
    locked<QStringList> removeCacheFileList;
    locked<QStringList> fileAddedCacheList;
    std::atomic<bool> stopping{false};
    // Transfers waiting for a slot of the pool.
    transfer_queues transferQueues_;
    // The pool of transfer slots and which queued transfer each takes.
    transfer_dispatch transferDispatch_{transferQueues_, dispatchHooks()};
    transfer_dispatch::hooks dispatchHooks();

    // Changed on the coordinator's thread only; the mutex lets the remote
    // process thread read them.
    QList<remote_ptr> delayedRemoteEventList;
    QList<remote_ptr> proxyDelayedRemoteEventList;
    mutable QMutex delayedRemoteListsMutex;
    // Coordinator's thread only.
    QList<local_ptr> delayedLocalEventList;

    // First verdict per folder of the current generation.
    relevance_verdicts verdicts_;
    // Presync events still alive.
    const std::shared_ptr<presync_tracker> presync_ = std::make_shared<presync_tracker>(this);
    std::atomic<int> eventManagerStatus{NotStarted};
    std::atomic<int> pendingEventNumber{0};
    std::atomic<int> processEventNumber{0};
    std::atomic<int> newSyncEvent{0};
    std::atomic<int> hiddenEvent{0};
    std::atomic<int> presyncThreadNumber{2};
    std::atomic<int> syncThreadNumber{2};
    std::atomic<bool> isLaunchAsService{false};
    std::atomic<bool> isLaunchAsSudo{false};
    long long lastEventId = 0;
    bool remoteRunning = false;
    bool localRunning = false;
    // Results of the last runs, not harvested yet.
    remote_run_result lastRemoteResult;
    local_run_result lastLocalResult;

    // Office files locked on the user's behalf until they can be opened again.
    QList<LocalEventEntity> xlsLockList;
    std::atomic<bool> overlaysToReset{true};

    QTimer* loadDelayedTimer = nullptr;
    QTimer* loadProxyDelayedTimer = nullptr;
    QTimer* calculateTimer = nullptr;

    // Process threads, listener, connection watch and forced restart.
    void installDefaultNeighbours();
    void scheduleConnectionCheck();
    void endFirstSynchronisations();
    void logRemoteProgress();
    void logLocalProgress();
    void resetWhenIdle();
    bool remoteListsEmpty() const;
    void continueRemote(remote_run_result result);
    void continueLocal(local_run_result result);
    // The finished run's results once no pause holds the loop.
    void continueRemoteUnpaused(const remote_run_result& result);
    // While the user has paused, the process loops take nothing from their
    // queues and look again every pause round; only the platform's own pause
    // orders are carried out, so that its end can lift the pause it made.
    // True when the loop is to wait a round (said to the platform client and
    // logged).
    bool heldByPause(bool remote);
    // The queued pause orders of the platform, taken out of the remote queue.
    QList<remote_ptr> takePauseOrders();
    // Runs the work one pause round later, unless the engine stops meanwhile.
    void afterPauseRound(std::function<void()> work);
    // A loop told the platform client of the pause (coordinator's thread).
    bool pauseMarked = false;
    // An idle engine's process loops park instead of restarting on a timer;
    // new work, a transfer's end or a task entering sync starts them again.
    bool engineIdle() const;
    bool parkWhenIdle(std::atomic<bool>& parked);
    // Both loops (a transfer's end, a task entering sync), or those a queue feeds.
    void wakeParkedRuns();
    void wakeParked(bool remote, bool local);
    void resumeParked(bool remote, bool local);
    // The counters are refreshed every second while a loop runs; with both
    // parked nothing they count can change, so they are counted a last time
    // and the timer waits for the next run.
    void countWhileRunning();
    void pauseCountingWhenParked();
    std::atomic<bool> countingPaused{false};
    std::atomic<bool> remoteParked{false};
    std::atomic<bool> localParked{false};
    // A parked remote loop woken while a local run is in flight starts at
    // that run's end: the local change (a move into a folder, a deletion)
    // is done before the remote loop acts on the same folders. Coordinator
    // thread only.
    bool remoteAfterLocal = false;
    void startRemoteAfterLocal();
    void presyncStep();
    // Failed events the last harvest queued again (coordinator thread only).
    int remoteGivenBack = 0;
    int localGivenBack = 0;
    // `remoteRetried`: the last remote run gave failed events back.
    void presyncContinue(bool remoteRetried);
    // Starts the run now, or after RETRY_PAUSE_MS when it takes failures back.
    void startRemoteRunAfter(bool retried, bool presync);
    void startLocalRunAfter(bool retried, bool presync);
    // Queues the work for the coordinator's thread without waiting for it,
    // through the same hand-over as runOnCoordinator.
    void postToCoordinator(std::function<void()> work);
    int lastRemoteCountLogged = 0;
    int lastLocalCountLogged = 0;
    void createTransferPool();
    void declareFullySynchronised(int taskId, bool notify);
    void applyFullySynchronisedRule(int taskId, bool notify);
    // Whether the task would be declared fully synchronised at this point.
    bool fullySynchronisedNow(int taskId) const;
    void downloadFinished(transfer_slot* thread);
    void downloadSucceeded(transfer_slot* thread);
    void uploadFinished(transfer_slot* thread);
    bool pauseWaiting = false;
    // Uploads whose file was saved again while they ran: the newer event.
    std::unordered_map<std::string, local_ptr> dirtyUploads;
    // A transfer refused because a running transfer of the client holds its
    // path waits for that one to end; a remote event refused by any hold of
    // the client on its path, for that hold's end, and a folder deletion
    // refused by a move into the folder, for that move, and an edit of a file
    // whose creation is underway, for that creation (EventManager_holds.cpp).
    hold_waits holdWaits;
    static std::string heldPath(const transfer_slot& slot);
    const transfer_slot* transferHolding(const std::string& path, const transfer_slot* except) const;
    bool waitForHold(const transfer_slot* thread, const remote_ptr& event);
    bool waitForHold(const transfer_slot* thread, const local_ptr& event);
    void releaseHold(const std::string& path);
    bool waitForHold(const remote_ptr& event);
    bool holdOver(const std::string& path, hold_waits::hold_kind kind, const RemoteEventEntity& event,
                  const QList<local_ptr>& stillPending);
    // A creation of the file is queued, or its download runs.
    bool fileCreationUnderway(long long file);
    void releaseRemoteHolds(const QList<local_ptr>& stillPending = {});
    void endRemoteHoldWait(const remote_ptr& event, int wait);
    void requeueAfterHold(const QList<remote_ptr>& events);
    // A local event refused by a hold of the client on its path (a deletion
    // of a file a transfer holds) waits for that hold to end likewise.
    bool waitForHold(const local_ptr& event);
    void releaseLocalHolds();
    void endLocalHoldWait(const local_ptr& event, int wait);
    void requeueAfterHold(const QList<local_ptr>& events);
    void failRemote(const remote_ptr& event);
    void retryLockedUploadLater(const local_ptr& event);
    // Uploads refused by another member's lock, one a file, until their
    // retry: a save of the file the watcher reports meanwhile joins it.
    std::unordered_map<std::string, local_ptr> lockedRetries;
    bool joinLockedRetry(const local_ptr& event);
    void retryLockedUpload(const std::string& path);
    // Uploads the platform failed or left unanswered wait before their next
    // try (EventManager_spaced.cpp); a newer event of their path, the task's
    // stop and the engine's stop end the wait without a try.
    spaced_retries spacedRetries;
    bool spaceUploadRetry(const local_ptr& event);
    void endSpacedRetry(const local_ptr& event, int round);
    void dropSpacedRetries(const std::function<bool(const local_ptr&)>& which);
    void dropSpacedRetriesOfPaths(const QList<local_ptr>& newer);
    // Downloads that failed in transfer (the platform failed or did not
    // answer) wait likewise before going back to the remote queue: given
    // back at once, each try met the same failure and the attempts were
    // spent within seconds.
    std::vector<remote_ptr> spacedDownloads;
    bool spaceDownloadRetry(const remote_ptr& event);
    void endSpacedDownload(const remote_ptr& event, int round);
    bool downloadWaitsInTask(int task) const;
    bool awakeRunning = false;
    QList<RemoteEventEntity> firstSyncTaskEventList;

    // New task flag and the dormant first-synchronisation path, direct loop and
    // background-scan rotation (nothing in the client starts them).
public slots:
    void canStartNewSyncTask(bool flag) { canStartNewSyncTaskFlag.store(flag); }
    void processFirstSyncThread();
    void processFirstSyncThreadFinished();
    void backgroundSyncThreadFinished();

public:
    bool getCanStartNewSyncTask() const { return canStartNewSyncTaskFlag.load(); }
    void processEvents();
    int getBackgroundSyncTaskIndex() const { return backgroundSyncTaskIndex; }
    // The background scan thread the rotation restarts (none by default).
    void setBackgroundSyncThread(BackgroundSyncThread* thread) { backgroundSyncThread = thread; }
    long long getLastEventId() const { return lastEventId; }

private:
    void firstSyncStep();
    std::atomic<bool> canStartNewSyncTaskFlag{false};
    int backgroundSyncTaskIndex = 0;
    BackgroundSyncThread* backgroundSyncThread = nullptr;
    // Set while the first-synchronisation path holds both process threads.
    bool firstSyncRunning = false;
    bool firstSyncLocalStarted = false;
};
