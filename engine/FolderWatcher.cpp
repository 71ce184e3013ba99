/*
 * Watches each task's folder through an inotify stream and turns its raw reports into local events
 * for the intake. On the watcher's thread, handleBatch filters and types the reports, collects
 * them in an EventBatch, and flush passes them through pendingEvents_ to the sink. Where reports
 * were lost or a folder has no watch, a rescan is asked for instead. The stream must be open
 * before the thread starts, and the thread must have ended before the stream is freed.
 * LocalEventListener keeps one watcher per task and stops watchers outside its own lock.
 */
#include "engine/FolderWatcher.h"

#include "engine/enginelog.h"
#include "engine/own_change.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMutexLocker>

#include <atomic>
#include <iostream>
#include <utility>

namespace flags = platform::fs_event_flags;

namespace {

// A component that begins with "." anywhere in the path: editors' and
// tools' own files, the cache markers among them.
bool hasDotComponent(const QString& path)
{
    // One dotted component is enough: /data/.tmp/a.txt is ignored because of .tmp, though the
    // file's own name has no dot.
    for (const QString& part : path.split('/', Qt::SkipEmptyParts))
        if (part.startsWith('.'))
            return true;
    return false;
}

// What the listing of a new folder leaves out: the entry's own name alone
// counts, not the folders above it.
bool ignoredEntry(const QString& path, const QFileInfo& info)
{
    return isCacheMarkerPath(path) || path.endsWith(".DS_Store") || info.isHidden();
}

bool ignoredPath(const QString& path)
{
    return hasDotComponent(path) || ignoredEntry(path, QFileInfo(path));
}

// Shared by all watchers, each with its own thread, so the limit is logged once per process.
std::atomic<bool> watchLimitLogged{false};

} // namespace

// The disk is consulted only for a rename with no creation or removal flag, since such a report
// may concern the old name or the new one. The link test is needed because exists() follows links
// and returns false for a broken one.
int parseEvent(unsigned word, const QString& path)
{
    if (!(word & (flags::item_created | flags::item_removed)) && (word & flags::item_renamed))
        return parseEvent(word, QFileInfo::exists(path) || QFileInfo(path).isSymLink());
    return parseEvent(word, true);
}

// Gives 0 for an addition, 1 for a deletion, 2 for a move, 3 for a change and 4 for nothing to
// report. The order of the tests decides combined flags: created with removed gives 0, and renamed
// with the path absent gives 1.
int parseEvent(unsigned word, bool present)
{
    if (word & flags::item_created)
        return 0;
    if (word & flags::item_removed)
        return 1;
    if (word & flags::item_renamed)
        return present ? 2 : 1;
    if (word & flags::item_modified)
        return 3;
    return 4;
}

bool EventBatch::addEvent(std::unique_ptr<LocalEventEntity> event)
{
    // A refused event is destroyed with the parameter, so callers flush a full batch before adding
    // to it.
    if (isFull())
        return false;
    events_.push_back(std::move(event));
    return true;
}

std::vector<std::unique_ptr<LocalEventEntity>> EventBatch::releaseEvents()
{
    std::vector<std::unique_ptr<LocalEventEntity>> out;
    // The swap leaves the batch empty and ready for reuse.
    out.swap(events_);
    return out;
}

FolderWatcher::FolderWatcher(int taskId, local_event_sink sink, folder_rescan rescan)
    : taskId_(taskId), sink_(std::move(sink)), rescan_(std::move(rescan))
{
    init();
}

FolderWatcher::~FolderWatcher()
{
    // The thread must have ended before the QThread base is destroyed. The second wait covers the
    // case where there is no stream and cancelMonitoring returned at once.
    cancelMonitoring();
    wait();
}

void FolderWatcher::init()
{
    watchedFolder_ = {taskId_, QString()};
    stream_.reset();
}

// Returns false, with no thread started, when the path is empty or the stream cannot be opened.
bool FolderWatcher::monitor(const QString& rootPath)
{
    if (!accessFolder(rootPath))
        return false;
    start(QThread::InheritPriority);
    return true;
}

bool FolderWatcher::accessFolder(const QString& rootPath)
{
    watchedFolder_.second = rootPath;
    if (rootPath.isEmpty())
        return false;
    auto stream = std::make_unique<platform::inotify_event_stream>(
        rootPath.toStdString(), [this](const platform::fs_event_batch& batch) { handleBatch(batch); });
    // The watches are in place once this returns: nothing changed after it is missed.
    if (!stream->open())
        return false;
    // The stream is kept only once open, because run() takes a non-null stream_ as ready to use.
    stream_ = std::move(stream);
    return true;
}

void FolderWatcher::run()
{
    if (!stream_)
        return;
    if (!stream_->run())
        std::cerr << "[WATCHER] Failed to start FSEvent stream" << std::endl;
}

void FolderWatcher::cancelMonitoring()
{
    if (!stream_)
        return;
    // The order matters: stop ends the stream's loop, wait lets run() return, and only then can
    // the stream be freed, since run() is still using it until that point.
    stream_->stop();
    wait();
    stream_.reset();
}

std::unique_ptr<LocalEventEntity> FolderWatcher::makeEvent(const QString& path, bool isFile) const
{
    auto event = std::make_unique<LocalEventEntity>(LocalEventEntity::Watcher);
    event->setTaskId(taskId_);
    event->setTime(static_cast<unsigned long long>(QDateTime::currentMSecsSinceEpoch()));
    event->setSourcePath(path.toStdString());
    event->setIsFile(isFile);
    return event;
}

void FolderWatcher::flush(EventBatch& batch)
{
    // The events leave the batch here, so the caller can go on filling it straight after the
    // flush.
    auto events = batch.releaseEvents();
    if (events.empty())
        return;
    addEvents(std::move(events));
    sendEvents();
}

// Reports an Add for each entry below a folder that appeared with its content, because no separate
// report may come for entries made before the folder was watched.
void FolderWatcher::expandNewFolder(const QString& folder, EventBatch& batch)
{
    // Links are listed as entries, never entered.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (ignoredEntry(path, info))
            continue;
        auto event = makeEvent(path, info.isFile());
        event->setEventType(LocalEventEntity::Add);
        if (batch.isFull())
            flush(batch);
        batch.addEvent(std::move(event));
    }
}

// Both causes end in a comparison of the folder with its cache. An overflow is logged each time,
// the watch limit just once.
void FolderWatcher::reportMissedChanges(const std::string& folder, bool overflow)
{
    if (overflow) {
        enginelog::error(
            "[FolderWatcher] Changes were lost (event queue overflow), comparing the folder with "
            "its cache: " +
            folder);
    } else if (!watchLimitLogged.exchange(true)) {
        enginelog::error("[FolderWatcher] Watch limit reached: fs.inotify.max_user_watches = " +
                         std::to_string(platform::inotify_watch_limit()) +
                         "; folders without a watch are compared with their cache instead");
    }
    if (rescan_)
        rescan_(taskId_, folder);
}

void FolderWatcher::handleBatch(const platform::fs_event_batch& reported)
{
    if (reported.empty()) {
        std::cerr << "[WATCHER] Invalid paths or event count!" << std::endl;
        return;
    }
    EventBatch batch;
    const QDir root(watchedFolder_.second);
    for (const auto& raw : reported) {
        // Such a report stands for an unknown number of changes below the folder, so it becomes a
        // rescan and yields no event.
        if (raw.flags & flags::must_scan_subdirs) {
            reportMissedChanges(raw.path, (raw.flags & flags::kernel_dropped) != 0);
            continue;
        }
        const QString path = root.filePath(QString::fromStdString(raw.path));
        const QFileInfo info(path);
        // An entry from the stream's own listing is judged by its own name and by whether the
        // folder that began the listing was kept. Other reports are judged by the whole path.
        const bool ignored = raw.listed ? !listingKept_ || ignoredEntry(path, info) : ignoredPath(path);
        // The report that opens a listing decides for the entries that follow it. The answer is a
        // member because they are handled in later rounds of the loop.
        if (raw.content_listed && !raw.listed)
            listingKept_ = !ignored;
        if (ignored)
            continue;
        const bool isFile = (raw.flags & flags::item_is_file) != 0;
        // What the stream saw when it made the report is preferred to the disk's present state,
        // which may have changed since.
        const int kind = raw.look.looked ? parseEvent(raw.flags, raw.look.present) : parseEvent(raw.flags, path);
        if (kind == 4)
            continue;
        auto event = makeEvent(path, isFile);
        // A later report for the same path replaces the earlier look.
        if (raw.look.looked)
            looks_.insert_or_assign(event->getSourcePath(), raw.look);
        if (batch.isFull())
            flush(batch);
        // The folder's own Add goes in before its content, so that a receiver meets the parent
        // first. A link to a folder does not pass this test and is sent as a single entry.
        if (!isFile && kind == 0 && info.isDir() && !info.isSymLink()) {
            event->setEventType(LocalEventEntity::Add);
            batch.addEvent(std::move(event));
            // The stream's listing follows in this delivery, made in step
            // with its reports: listing again here would repeat entries.
            if (!raw.content_listed)
                expandNewFolder(path, batch);
            continue;
        }
        switch (kind) {
        case 0:
            event->setEventType(LocalEventEntity::Add);
            break;
        case 1:
            event->setEventType(LocalEventEntity::Delete);
            break;
        case 2:
            event->setEventType(LocalEventEntity::Move);
            break;
        default:
            // Only kind 3 gets here: a changed file is sent as an Add, a changed folder as a
            // Modify.
            event->setEventType(isFile ? LocalEventEntity::Add : LocalEventEntity::Modify);
            break;
        }
        batch.addEvent(std::move(event));
    }
    flush(batch);
    // sendEvents reads the looks during the flush, so they can be cleared only after it.
    looks_.clear();
}

void FolderWatcher::addEvents(std::vector<std::unique_ptr<LocalEventEntity>> events)
{
    QMutexLocker lock(&mutex_);
    for (auto& event : events)
        pendingEvents_.push_back(std::move(event));
    formatEvents();
}

void FolderWatcher::sendEvents()
{
    // The lock is held while the sink runs, so a slow sink holds up whatever else needs this
    // mutex. Without a sink the pending events are discarded.
    QMutexLocker lock(&mutex_);
    event_list events;
    events.swap(pendingEvents_);
    if (!sink_)
        return;
    for (const auto& event : events) {
        const auto look = looks_.find(event->getSourcePath());
        if (look == looks_.end()) {
            sink_(*event);
            continue;
        }
        // The look is offered only while this object lives, so it must be made before the sink is
        // called and last until it returns.
        const watched_look seen(look->first, look->second);
        sink_(*event);
    }
}

namespace {

std::unique_ptr<LocalEventListener>& listenerInstance()
{
    static std::unique_ptr<LocalEventListener> instance;
    return instance;
}

std::mutex& instanceMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

// The instance is made on first use, and made anew if asked for after dispose. The returned
// pointer is valid only until dispose.
LocalEventListener* LocalEventListener::getInstance()
{
    const std::lock_guard<std::mutex> lock(instanceMutex());
    auto& instance = listenerInstance();
    if (!instance)
        instance.reset(new LocalEventListener());
    return instance.get();
}

void LocalEventListener::dispose()
{
    // The instance is moved out under the lock and stopped after it is released. Stopping waits
    // for the watcher threads, which would never end if one of them were waiting for this lock.
    std::unique_ptr<LocalEventListener> disposed;
    {
        const std::lock_guard<std::mutex> lock(instanceMutex());
        disposed = std::move(listenerInstance());
    }
    if (disposed)
        disposed->stopAll();
}

serviceslot<local_event_intake>& local_event_intake_slot()
{
    static serviceslot<local_event_intake> slot;
    return slot;
}

// The intake is taken from the slot now and kept by the watcher; a later change of the slot does
// not reach it. Without an intake the watcher runs, but its events are discarded and no rescan is
// made.
bool LocalEventListener::addWatcher(int taskId, const std::string& rootPath)
{
    local_event_sink sink;
    folder_rescan rescan;
    if (const std::shared_ptr<local_event_intake> intake = local_event_intake_slot().get()) {
        sink = [intake](const LocalEventEntity& event) { intake->add(event); };
        rescan = [intake](int task, const std::string& folder) { intake->rescan(task, folder); };
    }
    auto watcher = std::make_unique<FolderWatcher>(taskId, std::move(sink), std::move(rescan));
    // The new watcher is started before the map is touched, so a failure leaves the task's earlier
    // watcher running.
    if (!watcher->monitor(QString::fromStdString(rootPath)))
        return false;
    // The earlier watcher of the task stops with its destruction, out of the lock.
    std::unique_ptr<FolderWatcher> earlier;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        earlier = std::exchange(watchers_[taskId], std::move(watcher));
    }
    return true;
}

void LocalEventListener::deleteWatcher(int taskId)
{
    // Declared outside the locked block, so the watcher's destructor, which waits for its thread,
    // runs without the lock.
    std::unique_ptr<FolderWatcher> stopped;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = watchers_.find(taskId);
        if (it == watchers_.end())
            return;
        stopped = std::move(it->second);
        watchers_.erase(it);
    }
}

void LocalEventListener::stopAll()
{
    // The watchers are stopped when this map is destroyed at the end of the method, after the lock
    // is gone.
    std::map<int, std::unique_ptr<FolderWatcher>> stopped;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped.swap(watchers_);
    }
}

bool LocalEventListener::holdsEvents() const
{
    // The lock keeps the watchers from being removed from the map while they are asked.
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [task, watcher] : watchers_)
        if (watcher->holdsEvents())
            return true;
    return false;
}

// Gives null for an unknown task. The pointer is not owned and goes stale once the watcher is
// deleted or replaced.
FolderWatcher* LocalEventListener::watcher(int taskId) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = watchers_.find(taskId);
    return it == watchers_.end() ? nullptr : it->second.get();
}
