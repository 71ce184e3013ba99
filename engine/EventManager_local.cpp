// The doors through which local events enter the coordinator's queues, the
// counter events of the client's own disk changes and the cache markers.
#include "engine/EventManager.h"

#include "MiscClasses/logger.h"
#include "engine/cache_marker.h"
#include "engine/counter_path.h"
#include "engine/enginelog.h"
#include "model/folders_manager.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace {

QString pathText(const LocalEventEntity& event)
{
    return QString::fromStdString(event.getSourcePath());
}

QString slashes(QString path)
{
    return path.replace('\\', '/');
}

// A lock request comes from another program: it must name a clean path
// inside the folder of the task it names.
bool lockRequestInsideTask(const LocalEventEntity& event)
{
    const QString path = QString::fromStdString(event.getSourcePath());
    if (!path.startsWith('/') || QDir::cleanPath(path) != path)
        return false;
    const QString base = QDir::cleanPath(
        QString::fromStdString(folders_manager::get_instance()->get_base_directory(event.getTaskId())));
    return !base.isEmpty() && path.startsWith(base + "/");
}

} // namespace

// Doors --------------------------------------------------------------------

void EventManager::addLocalEvent(const LocalEventEntity& event)
{
    if (stopping.load())
        return;
    if (isCacheMarkerPath(pathText(event))) {
        handleCacheFileEvent(event);
        return;
    }
    if (event.getSrcType() == LocalEventEntity::LockRequest && !lockRequestInsideTask(event)) {
        enginelog::error("[LclE] Lock request refused, its path is not inside its task folder: " +
                         event.toString());
        return;
    }
    const local_ptr copy(new LocalEventEntity(event));
    if (hasCounterEvent(copy))
        return;
    {
        QMutexLocker lock(&localEventListMutex);
        localEventList.append(copy);
    }
    wakeParked(false, true);
}

void EventManager::addLocalEventList(const QList<LocalEventEntity>& events)
{
    if (stopping.load())
        return;
    QList<local_ptr> kept;
    for (const LocalEventEntity& event : events) {
        if (isCacheMarkerPath(pathText(event))) {
            handleCacheFileEvent(event);
            continue;
        }
        const local_ptr copy(new LocalEventEntity(event));
        // The counter test comes first: a processed event still consumes one.
        if (hasCounterEvent(copy) || copy->getStatus())
            continue;
        kept.append(copy);
    }
    if (kept.isEmpty())
        return;
    {
        QMutexLocker lock(&localEventListMutex);
        localEventList.append(kept);
    }
    wakeParked(false, true);
}

void EventManager::addLocalEventList(const QList<local_ptr>& events)
{
    if (stopping.load())
        return;
    for (const local_ptr& event : events) {
        if (!event)
            continue;
        if (isCacheMarkerPath(pathText(*event))) {
            handleCacheFileEvent(*event);
            continue;
        }
        if (event->getStatus())
            continue;
        QMutexLocker lock(&localEventListMutex);
        if (event->getEventType() == LocalEventEntity::Move)
            localEventList.prepend(event);
        else
            localEventList.append(event);
    }
    wakeParked(false, true);
}

namespace {

bool createsFolderAbove(const local_ptr& event, int taskId, const std::string& path)
{
    if (!event || event->getStatus() || event->isFile() || event->getTaskId() != taskId ||
        event->getEventType() != LocalEventEntity::Add)
        return false;
    const std::string& folder = event->getSourcePath();
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

} // namespace

bool EventManager::hasFolderCreationWaiting(int taskId, const std::string& path)
{
    const auto above = [taskId, &path](const local_ptr& event) {
        return createsFolderAbove(event, taskId, path);
    };
    {
        QMutexLocker lock(&localEventListMutex);
        if (std::any_of(localEventList.begin(), localEventList.end(), above))
            return true;
    }
    QMutexLocker lock(&newSyncLocalEventListMutex);
    return std::any_of(newSyncLocalEventList.begin(), newSyncLocalEventList.end(), above);
}

void EventManager::addPriorityLocalEvent(const LocalEventEntity& event)
{
    if (stopping.load())
        return;
    const local_ptr copy(new LocalEventEntity(event));
    {
        QMutexLocker lock(&localEventListMutex);
        localEventList.prepend(copy);
    }
    wakeParked(false, true);
}

void EventManager::addEventToLocalList(local_ptr event)
{
    {
        QMutexLocker lock(&localEventListMutex);
        localEventList.append(std::move(event));
    }
    wakeParked(false, true);
}

void EventManager::addNewSyncEvent(const LocalEventEntity& event)
{
    addNewSyncEvent(local_ptr(new LocalEventEntity(event)));
}

void EventManager::addNewSyncEvent(local_ptr event)
{
    {
        QMutexLocker lock(&newSyncLocalEventListMutex);
        newSyncLocalEventList.append(std::move(event));
    }
    wakeParked(false, true);
}

QList<local_ptr> EventManager::newSyncLocalEvents() const
{
    QMutexLocker lock(&newSyncLocalEventListMutex);
    return newSyncLocalEventList;
}

bool EventManager::localEventAlreadyExist(const LocalEventEntity& event) const
{
    QMutexLocker lock(&localEventListMutex);
    for (const local_ptr& queued : localEventList)
        if (queued && queued->getSourcePath() == event.getSourcePath() &&
            queued->getEventType() == event.getEventType())
            return true;
    return false;
}

namespace {

void generate(int taskId, const std::string& path, bool priority, LocalEventEntity::EventType type,
              bool isFile)
{
    LocalEventEntity event(LocalEventEntity::Generated);
    event.setTaskId(taskId);
    event.setSourcePath(path);
    event.setEventType(type);
    event.setIsFile(isFile);
    if (priority)
        EventManager::getInstance()->addPriorityLocalEvent(event);
    else
        EventManager::getInstance()->addLocalEvent(event);
}

} // namespace

void EventManager::addLocalFileCreationEvent(int taskId, const std::string& path, bool priority)
{
    generate(taskId, path, priority, LocalEventEntity::Add, true);
}

void EventManager::addLocalFileDeletionEvent(int taskId, const std::string& path, bool priority)
{
    generate(taskId, path, priority, LocalEventEntity::Delete, true);
}

void EventManager::addLocalFolderCreationEvent(int taskId, const std::string& path, bool priority)
{
    generate(taskId, path, priority, LocalEventEntity::Add, false);
}

void EventManager::addLocalFolderDeletionEvent(int taskId, const std::string& path, bool priority)
{
    generate(taskId, path, priority, LocalEventEntity::Delete, false);
}

// Counter events -----------------------------------------------------------

void EventManager::addCounterEvent(const LocalEventEntity& event)
{
    const local_ptr copy(new LocalEventEntity(event));
    copy->setSourcePath(normalisedCounterPath(copy->getSourcePath()));
    copy->setTime(static_cast<unsigned long long>(now().toMSecsSinceEpoch()));
    QMutexLocker lock(&counterEventListMutex);
    if (copy->getEventType() == LocalEventEntity::Add)
        ownWrites_.erase(copy->getSourcePath()); // a new write is coming
    for (const local_ptr& recorded : counterEventList)
        if (recorded->getSourcePath() == copy->getSourcePath() &&
            recorded->getEventType() == copy->getEventType()) {
            recorded->setTime(copy->getTime()); // announced again: it lives from now
            return;
        }
    counterEventList.append(copy);
}

void EventManager::removeCounterEvent(const LocalEventEntity& event)
{
    const std::string path = normalisedCounterPath(event.getSourcePath());
    QMutexLocker lock(&counterEventListMutex);
    const auto gone =
        std::remove_if(counterEventList.begin(), counterEventList.end(), [&](const local_ptr& recorded) {
            return recorded->getSourcePath() == path && recorded->getEventType() == event.getEventType();
        });
    announcementsGone_ = announcementsGone_ || gone != counterEventList.end();
    counterEventList.erase(gone, counterEventList.end());
}

void EventManager::withdrawCounterEvent(const LocalEventEntity& event)
{
    const std::string path = normalisedCounterPath(event.getSourcePath());
    const auto same = [&](const local_ptr& recorded) {
        return recorded->getSourcePath() == path && recorded->getEventType() == event.getEventType();
    };
    local_ptr swallowed;
    {
        QMutexLocker lock(&counterEventListMutex);
        const auto announced = std::find_if(counterEventList.begin(), counterEventList.end(), same);
        if (announced != counterEventList.end()) {
            counterEventList.erase(announced);
            announcementsGone_ = true;
            return;
        }
        const auto taken = std::find_if(swallowedEventList.begin(), swallowedEventList.end(), same);
        if (taken == swallowedEventList.end())
            return;
        swallowed = *taken;
        swallowedEventList.erase(taken);
    }
    enginelog::info("[LclE] Evenement rendu, le changement annonce n'a pas eu lieu, " +
                    swallowed->toString());
    addLocalEvent(*swallowed);
}

void EventManager::recordOwnWrite(const std::string& path)
{
    const std::string announced = normalisedCounterPath(path);
    QMutexLocker lock(&counterEventListMutex);
    const bool standing =
        std::any_of(counterEventList.begin(), counterEventList.end(), [&](const local_ptr& recorded) {
            return recorded->getSourcePath() == announced &&
                   recorded->getEventType() == LocalEventEntity::Add;
        });
    // The first record holds: a later one could already see the user's change.
    if (standing && ownWrites_.find(announced) == ownWrites_.end())
        ownWrites_.emplace(announced, own_write::read(path));
    // A removal announced there before (a conflict copy set aside, whose echo
    // the watcher reports as a move) is over: the path holds the client's
    // file, and a deletion of it from now on is the user's.
    counterEventList.erase(std::remove_if(counterEventList.begin(), counterEventList.end(),
                                          [&announced](const local_ptr& recorded) {
                                              return recorded->getSourcePath() == announced &&
                                                     recorded->getEventType() == LocalEventEntity::Delete;
                                          }),
                           counterEventList.end());
}

bool EventManager::hasCounterEvent(const local_ptr& event)
{
    if (!event)
        return false;
    const qint64 nowMs = now().toMSecsSinceEpoch();
    QMutexLocker lock(&counterEventListMutex);
    // Announcements whose change never came are forgotten.
    const auto expired = [nowMs](const local_ptr& recorded) {
        return nowMs - static_cast<qint64>(recorded->getTime()) > COUNTER_EVENT_LIFETIME_MS;
    };
    const auto lapsed = std::remove_if(counterEventList.begin(), counterEventList.end(), expired);
    announcementsGone_ = announcementsGone_ || lapsed != counterEventList.end();
    counterEventList.erase(lapsed, counterEventList.end());
    swallowedEventList.erase(std::remove_if(swallowedEventList.begin(), swallowedEventList.end(), expired),
                             swallowedEventList.end());
    forgetWritesOfGoneAnnouncements();
    for (auto it = counterEventList.begin(); it != counterEventList.end(); ++it) {
        if ((*it)->getSourcePath() == event->getSourcePath() &&
            (*it)->getEventType() == event->getEventType()) {
            const auto written = ownWrites_.find(event->getSourcePath());
            if (written != ownWrites_.end()) {
                const bool echo = written->second.stillOnDisk();
                ownWrites_.erase(written);
                if (!echo) {
                    // Changed since the client wrote it (its echo may never
                    // come, as when the write came before the watcher):
                    // the change is someone else's.
                    counterEventList.erase(it);
                    return false;
                }
            }
            counterEventList.erase(it);
            const local_ptr swallowed(new LocalEventEntity(*event));
            swallowed->setTime(static_cast<unsigned long long>(nowMs));
            swallowedEventList.append(swallowed);
            lock.unlock();
            logger::dbg_log(QString::fromUtf8("[RmtE] Evenement retiré par contre-evenement, %0")
                                .arg(QString::fromStdString(event->toString())));
            return true;
        }
    }
    return false;
}

void EventManager::forgetWritesOfGoneAnnouncements()
{
    // An announcement taken by its echo takes its record with it: the
    // standing ones are gathered only after one went otherwise, not for
    // every watcher event (thousands stand during a first synchronisation).
    if (ownWrites_.empty() || !announcementsGone_)
        return;
    announcementsGone_ = false;
    std::unordered_set<std::string> standing;
    for (const local_ptr& recorded : counterEventList)
        if (recorded->getEventType() == LocalEventEntity::Add)
            standing.insert(recorded->getSourcePath());
    for (auto it = ownWrites_.begin(); it != ownWrites_.end();)
        it = standing.count(it->first) ? std::next(it) : ownWrites_.erase(it);
}

// Cache markers ------------------------------------------------------------

void EventManager::handleCacheFileEvent(const LocalEventEntity& event)
{
    const QString path = pathText(event);
    if (event.getEventType() == LocalEventEntity::Delete) {
        {
            QMutexLocker lock(&cacheListsMutex);
            if (removeCacheFileList.contains(path))
                return;
        }
        // Brought back: the engine needs it to recognise the folder later.
        // Its name begins with a dot, which hides it here.
        QFile marker(path);
        if (marker.open(QIODevice::ReadWrite))
            marker.close();
        return;
    }
    if (event.getEventType() != LocalEventEntity::Add)
        return;
    const QString name = path.section('/', -1);
    const QString folder = path.section('/', 0, -2);
    const long long id = folders_manager::get_instance()->get_path_id(event.getTaskId(), folder.toStdString(),
                                                                      false, true, false);
    if (!name.contains(QString::number(id)))
        addRemoveCacheFile(path); // copied or moved in from another folder
}

void EventManager::addRemoveCacheFile(const QString& path)
{
    {
        QMutexLocker lock(&cacheListsMutex);
        removeCacheFileList.append(path);
    }
    QFile::remove(path);
}

// File-added cache ---------------------------------------------------------

void EventManager::addPathToFileAddedCache(const QString& path)
{
    QMutexLocker lock(&cacheListsMutex);
    fileAddedCacheList.append(slashes(path));
}

void EventManager::addPathToFileAddedCache(const std::string& path)
{
    addPathToFileAddedCache(QString::fromStdString(path));
}

bool EventManager::checkPathHasAddFile(const QString& path) const
{
    QMutexLocker lock(&cacheListsMutex);
    return fileAddedCacheList.contains(slashes(path));
}

bool EventManager::checkPathHasAddFile(const std::string& path) const
{
    return checkPathHasAddFile(QString::fromStdString(path));
}

void EventManager::clearFileAddedCache()
{
    QMutexLocker lock(&cacheListsMutex);
    fileAddedCacheList.clear();
}
