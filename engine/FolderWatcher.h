#pragma once

#include "MiscClasses/serviceslot.h"
#include "engine/LocalEventEntity.h"
#include "engine/cache_marker.h"
#include "platform/fs_event_stream.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <QThread>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Where formatted watcher events go (the coordinator's local intake), and
// who compares a folder with its cache when the watcher may have missed
// changes there (queue overflow, a folder it could not watch).
using local_event_sink = std::function<void(const LocalEventEntity&)>;
using folder_rescan = std::function<void(int taskId, const std::string& folder)>;

// Classifies one flag word: 0 created, 1 removed, 2 renamed and still there,
// 3 modified, 4 nothing to report. The first bit in that order wins.
int parseEvent(unsigned flags, const QString& path);
// The same, when whether something is at the path is known already.
int parseEvent(unsigned flags, bool present);

// The events of one delivery. Large deliveries are split into several
// batches, never cut.
class EventBatch
{
public:
    static constexpr int LIMIT = 1000;

    // False when the batch is full: the caller sends it and starts another.
    bool addEvent(std::unique_ptr<LocalEventEntity> event);
    bool isFull() const { return static_cast<int>(events_.size()) >= LIMIT; }
    std::vector<std::unique_ptr<LocalEventEntity>> releaseEvents();

private:
    std::vector<std::unique_ptr<LocalEventEntity>> events_;
};

// Follows one task's local folder on its own thread and turns what changes
// there into local events for the coordinator.
class FolderWatcher : public QThread
{
public:
    FolderWatcher(int taskId, local_event_sink sink, folder_rescan rescan);
    ~FolderWatcher() override;
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    void init();
    bool monitor(const QString& rootPath);
    bool accessFolder(const QString& rootPath);
    void cancelMonitoring();

    // One delivery of the stream (runs on the watcher's thread).
    void handleBatch(const platform::fs_event_batch& batch);
    void addEvents(std::vector<std::unique_ptr<LocalEventEntity>> events);
    void sendEvents();
    void formatEvents();
    // Kept without a caller: empties the lone folder creations kept across deliveries.
    void clearTempEvents();
    // Kept without a caller: drops repeated events of a delivery before formatting.
    void deleteDuplicates();

    // The stream, so tests can inject flag words; null when not monitoring.
    platform::fs_event_stream* stream() const { return stream_.get(); }
    int taskId() const { return taskId_; }
    std::size_t rememberedCreations() const { return rememberedCreations_.size(); }
    // Whether a change already made in the folder has not reached the sink
    // yet (queued in the system, a new file held while written, or being
    // formatted and sent).
    bool holdsEvents() const { return stream_ && stream_->holds_events(); }

protected:
    void run() override;

private:
    using event_list = std::vector<std::unique_ptr<LocalEventEntity>>;

    std::unique_ptr<LocalEventEntity> makeEvent(const QString& path, bool isFile) const;
    void expandNewFolder(const QString& folder, EventBatch& batch);
    void flush(EventBatch& batch);
    void reportMissedChanges(const std::string& folder, bool overflow);

    // Formatting steps.
    void caseOnlyRenames();
    void pairsAndTriples(std::vector<LocalEventEntity>& renameContent);
    void renameInPlace(std::size_t at, long long folderId, std::vector<LocalEventEntity>& renameContent);
    void deleteThenCreateIsMove();
    void movesWithoutDestination(event_list& expanded);

    const qint64 mergeWindow_ = 2000;
    const int taskId_;
    local_event_sink sink_;
    folder_rescan rescan_;
    std::pair<int, QString> watchedFolder_;
    std::unique_ptr<platform::fs_event_stream> stream_;
    event_list pendingEvents_;
    std::map<std::string, LocalEventEntity> rememberedCreations_;
    // The stream's looks at the paths of the delivery being handled: the
    // formatting and the check of the client's own writes do not look again.
    std::unordered_map<std::string, platform::path_look> looks_;
    // Whether the last new folder whose entries the stream listed was kept:
    // its entries follow it, in the same delivery or the next ones.
    bool listingKept_ = false;
    mutable QMutex mutex_;
};

// Where the watchers send what they see; installed by the start-up: the
// coordinator's intake and the comparison of a folder with its cache.
class local_event_intake
{
public:
    virtual ~local_event_intake() = default;
    virtual void add(const LocalEventEntity& event) = 0;
    virtual void rescan(int taskId, const std::string& folder) = 0;
};
// A watcher takes the intake installed when it is added; none while empty.
serviceslot<local_event_intake>& local_event_intake_slot();

// The watchers of the running tasks, by task id.
class LocalEventListener
{
public:
    static LocalEventListener* getInstance();
    static void dispose();

    // A second watcher of a task replaces the first, which is stopped.
    bool addWatcher(int taskId, const std::string& rootPath);
    void deleteWatcher(int taskId);
    // Stops every watcher (the engine stops).
    void stopAll();
    FolderWatcher* watcher(int taskId) const;
    // Whether any watcher holds a change not sent to the sink yet.
    bool holdsEvents() const;

private:
    LocalEventListener() = default;

    // Tasks start and stop on the start-up's threads while others ask.
    mutable std::mutex mutex_;
    std::map<int, std::unique_ptr<FolderWatcher>> watchers_;
};
