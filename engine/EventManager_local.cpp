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
    dropSpacedRetriesOfPaths(kept);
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
    auto newSyncLocal = newSyncLocalEventList.lock();
    return std::any_of(newSyncLocal->begin(), newSyncLocal->end(), above);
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
        auto newSyncLocal = newSyncLocalEventList.lock();
        newSyncLocal->append(std::move(event));
    }
    wakeParked(false, true);
}

QList<local_ptr> EventManager::newSyncLocalEvents() const
{
    auto newSyncLocal = newSyncLocalEventList.lock();
    return *newSyncLocal;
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
    copy->setTime(static_cast<unsigned long long>(nowMs()));
    QMutexLocker lock(&counterEventListMutex);
    if (copy->getEventType() == LocalEventEntity::Add)
        ownWrites_.erase(copy->getSourcePath()); // a new write is coming
    counterEventList.add(copy);                  // announced again: it lives from now
}

void EventManager::removeCounterEvent(const LocalEventEntity& event)
{
    const std::string path = normalisedCounterPath(event.getSourcePath());
    QMutexLocker lock(&counterEventListMutex);
    dropAnnouncement(path, event.getEventType(), nullptr);
}

bool EventManager::dropAnnouncement(const std::string& path, LocalEventEntity::EventType type,
                                    const int* task)
{
    if (!counterEventList.erase(path, type, task))
        return false;
    if (type == LocalEventEntity::Add)
        ownWrites_.erase(path);
    return true;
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
        if (dropAnnouncement(path, event.getEventType(), nullptr))
            return;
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

bool EventManager::echoesAnnouncement(const LocalEventEntity& event)
{
    const std::string& path = event.getSourcePath();
    const auto written = ownWrites_.find(path);
    if (written != ownWrites_.end()) {
        // Changed since the client wrote it: the change is someone else's.
        const bool echo = written->second.stillOnDisk();
        ownWrites_.erase(written);
        return echo;
    }
    // A removal echoes only while the path is empty, and a folder's
    // creation only while a folder is there.
    if (event.getEventType() == LocalEventEntity::Delete)
        return !own_write::anything_at(path);
    if (event.getEventType() == LocalEventEntity::Add && !event.isFile())
        return own_write::folder_at(path);
    return true;
}

void EventManager::recordOwnWrite(const std::string& path, const platform::path_look* look)
{
    const std::string announced = normalisedCounterPath(path);
    // The disk is read before the announcements' lock is taken: the watcher
    // and the other transfers wait on it.
    own_write written = look != nullptr ? own_write::seen(path, *look) : own_write::read(path);
    QMutexLocker lock(&counterEventListMutex);
    // The first record holds: a later one could already see the user's change.
    if (counterEventList.find(announced, LocalEventEntity::Add))
        ownWrites_.emplace(announced, std::move(written));
    // A removal announced there before (a conflict copy set aside, whose echo
    // the watcher reports as a move) is over: the path holds the client's
    // file, and a deletion of it from now on is the user's.
    counterEventList.erase(announced, LocalEventEntity::Delete);
}

void EventManager::expireCounterEvents(qint64 now)
{
    // Announcements whose change never came are forgotten.
    for (const std::string& path : counterEventList.expire(now, COUNTER_EVENT_LIFETIME_MS))
        ownWrites_.erase(path);
    // Kept in the order swallowed, so the expired ones are at the front.
    while (!swallowedEventList.isEmpty() &&
           now - static_cast<qint64>(swallowedEventList.first()->getTime()) > COUNTER_EVENT_LIFETIME_MS)
        swallowedEventList.removeFirst();
    // Emptied after a burst (a first synchronisation writes every file):
    // their tables keep the burst's size until replaced.
    if (swallowedEventList.isEmpty())
        swallowedEventList = QList<local_ptr>();
    if (ownWrites_.empty())
        ownWrites_ = decltype(ownWrites_)();
}

bool EventManager::hasCounterEvent(const local_ptr& event)
{
    if (!event)
        return false;
    const qint64 now = nowMs();
    QMutexLocker lock(&counterEventListMutex);
    expireCounterEvents(now);
    const std::string& path = event->getSourcePath();
    // The client's move came back as a move: its removal at the old path
    // has had its echo, and a deletion there from now on is someone else's.
    if (event->getEventType() == LocalEventEntity::Move)
        counterEventList.erase(path, LocalEventEntity::Delete);
    if (!counterEventList.find(path, event->getEventType()))
        return false;
    if (!echoesAnnouncement(*event)) {
        // Its echo may never come (it came before the announcement, or came
        // as a move): the announcement would only swallow the next real change.
        dropAnnouncement(path, event->getEventType(), nullptr);
        return false;
    }
    dropAnnouncement(event->getSourcePath(), event->getEventType(), nullptr);
    const local_ptr swallowed(new LocalEventEntity(*event));
    swallowed->setTime(static_cast<unsigned long long>(now));
    swallowedEventList.append(swallowed);
    lock.unlock();
    logger::dbg_log(QString::fromUtf8("[RmtE] Evenement retiré par contre-evenement, %0")
                        .arg(QString::fromStdString(event->toString())));
    return true;
}

// Cache markers ------------------------------------------------------------

void EventManager::handleCacheFileEvent(const LocalEventEntity& event)
{
    const QString path = pathText(event);
    if (event.getEventType() == LocalEventEntity::Delete) {
        {
            auto removedMarkers = removeCacheFileList.lock();
            if (removedMarkers->contains(path))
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
        auto removedMarkers = removeCacheFileList.lock();
        removedMarkers->append(path);
    }
    QFile::remove(path);
}

// File-added cache ---------------------------------------------------------

void EventManager::addPathToFileAddedCache(const QString& path)
{
    auto addedFiles = fileAddedCacheList.lock();
    addedFiles->append(slashes(path));
}

void EventManager::addPathToFileAddedCache(const std::string& path)
{
    addPathToFileAddedCache(QString::fromStdString(path));
}

bool EventManager::checkPathHasAddFile(const QString& path) const
{
    auto addedFiles = fileAddedCacheList.lock();
    return addedFiles->contains(slashes(path));
}

bool EventManager::checkPathHasAddFile(const std::string& path) const
{
    return checkPathHasAddFile(QString::fromStdString(path));
}

void EventManager::clearFileAddedCache()
{
    auto addedFiles = fileAddedCacheList.lock();
    addedFiles->clear();
}
