#include "engine/EventManager.h"

#include "MiscClasses/fileaccess.h"
#include "MiscClasses/genericfilesystem.h"
#include "engine/enginelog.h"
#include "model/FileInfoCustom.h"
#include "model/folders_manager.h"

#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

bool isFolderEvent(const local_ptr& event, LocalEventEntity::EventType type)
{
    return event && !event->isFile() && event->getEventType() == type;
}

void drop(const local_ptr& event)
{
    event->dropEvent();
    event->setStatus(true);
}

// A file the move carries along as the caches know it at its old place; one
// edited or added while the client was stopped is not the move's and is sent.
bool carriedUnchanged(folders_manager& trees, const local_ptr& inside, const std::string& origin,
                      const std::string& target)
{
    if (!inside->isFile())
        return true;
    const std::string path = inside->getSourcePath();
    const std::unique_ptr<FileInfoCustom> known =
        trees.get_file_info(inside->getTaskId(), origin + path.substr(target.size()), false);
    if (!known)
        return false;
    bool error = false;
    const std::uint64_t size = genericfilesystem::get_file_size(path, &error);
    return !error && size == known->size &&
           genericfilesystem::get_modification_date(path) == known->modification.get_ptime();
}

} // namespace

void EventManager::offlineFolderModified(QList<local_ptr> events)
{
    // Indexes built once: deletions by their path, creations sorted by path
    // so that a folder's content is one range of "T/" prefixes.
    std::unordered_map<std::string, std::vector<int>> deletions;
    std::vector<std::pair<std::string, int>> creations;
    for (int i = 0; i < events.size(); ++i) {
        const local_ptr& event = events.at(i);
        if (!event || event->getFolderId() == 0)
            continue;
        if (event->getEventType() == LocalEventEntity::Delete)
            deletions[event->getSourcePath()].push_back(i);
        else if (event->getEventType() == LocalEventEntity::Add)
            creations.emplace_back(event->getSourcePath(), i);
    }
    std::sort(creations.begin(), creations.end());

    folders_manager* trees = folders_manager::get_instance();
    for (int q = 0; q < events.size(); ++q) {
        const local_ptr& moved = events.at(q);
        if (!isFolderEvent(moved, LocalEventEntity::Add) || moved->getFolderId() == 0 || moved->getStatus())
            continue;
        const std::string target = moved->getSourcePath();
        const std::string origin = trees->get_folder_absolute_path(moved->getTaskId(), moved->getFolderId());
        const bool originPresent = !origin.empty() && genericfilesystem::exists(origin);

        const auto paired = deletions.find(origin);
        if (!origin.empty() && paired != deletions.end()) {
            for (const int p : paired->second) {
                const local_ptr& deletion = events.at(p);
                // A deletion pairs once: a second copy of the folder stays a creation.
                if (deletion->getStatus() || deletion->getEventType() != LocalEventEntity::Delete)
                    continue;
                drop(deletion);
                moved->setDestPath(target);
                moved->setSourcePath(origin);
                moved->setEventType(LocalEventEntity::Move);
            }
        }
        if (originPresent)
            continue;
        // The move carries the folder's content along; "B/XY" is not in "B/X".
        const std::string prefix = target + "/";
        for (auto it = std::lower_bound(creations.begin(), creations.end(), std::make_pair(prefix, -1));
             it != creations.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
            const local_ptr& inside = events.at(it->second);
            if (it->second != q && inside->getEventType() == LocalEventEntity::Add &&
                carriedUnchanged(*trees, inside, origin, target))
                drop(inside);
        }
    }
}

void EventManager::reorderEventsForOfflineMode()
{
    QMutexLocker lock(&localEventListMutex);
    QList<local_ptr> folders;
    QList<local_ptr> files;
    for (const local_ptr& event : localEventList)
        (event && event->isFile() ? files : folders).append(event);
    QList<local_ptr> combined = folders + files;
    updateFileEventPathsAfterFolderMoves(combined);
    localEventList = combined;
    lock.unlock();
    enginelog::info("[EM] Event reordering completed: " + std::to_string(files.size()) +
                    " file events moved after " + std::to_string(folders.size()) + " folder events");
}

void EventManager::updateFileEventPathsAfterFolderMoves(QList<local_ptr>& events)
{
    QHash<QString, QString> moves;
    QList<local_ptr> deleted;
    QList<local_ptr> created;
    for (const local_ptr& event : events) {
        if (isFolderEvent(event, LocalEventEntity::Move))
            moves.insert(QString::fromStdString(event->getSourcePath()),
                         QString::fromStdString(event->getDestPath()));
        else if (isFolderEvent(event, LocalEventEntity::Delete))
            deleted.append(event);
        else if (isFolderEvent(event, LocalEventEntity::Add))
            created.append(event);
    }
    for (const local_ptr& deletion : deleted) {
        const QFileInfo old(QString::fromStdString(deletion->getSourcePath()));
        for (const local_ptr& creation : created) {
            const QFileInfo now(QString::fromStdString(creation->getSourcePath()));
            if (now.absolutePath() == old.absolutePath() && now.fileName() != old.fileName()) {
                moves.insert(QString::fromStdString(deletion->getSourcePath()),
                             QString::fromStdString(creation->getSourcePath()));
                break;
            }
        }
    }
    if (moves.isEmpty())
        return;
    for (const local_ptr& event : events) {
        if (!event || !event->isFile())
            continue;
        const QString path = QString::fromStdString(event->getSourcePath());
        // The first entry in ascending order that is an ancestor is the
        // shortest ancestor: the ancestors are tried from the top down.
        for (int slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
            const auto found = moves.constFind(path.left(slash));
            if (found != moves.constEnd()) {
                event->setSourcePath((found.value() + path.mid(slash)).toStdString());
                break;
            }
        }
    }
}

void EventManager::addDelayedLocalEventList(const QList<local_ptr>& events)
{
    bool appended = false;
    for (const local_ptr& event : events) {
        if (!event || event->getEventId() == 0 || event->getStatus())
            continue;
        event->setMaxAttempt(1);
        delayedLocalEventList.append(event);
        appended = true;
    }
    if (appended)
        enginelog::info("[NEvt] " + std::to_string(events.size()) +
                        " evenements ont ete places dans la liste des evenements locaux delayes (" +
                        std::to_string(delayedLocalEventList.size()) + ")");
}

void EventManager::addDelayedLocalEventList(const local_ptr& event)
{
    if (!event || event->getEventId() == 0 || event->getStatus())
        return;
    for (const local_ptr& waiting : delayedLocalEventList)
        if (waiting->getSourcePath() == event->getSourcePath() &&
            waiting->getEventType() == event->getEventType())
            return;
    event->setMaxAttempt(1);
    delayedLocalEventList.append(event);
    enginelog::info("[NEvt] L'evenement evid=" + std::to_string(event->getEventId()) +
                    " a ete place dans la file d'attente des evenements locaux delayes (" +
                    std::to_string(delayedLocalEventList.size()) + ")");
}

bool EventManager::hasLocalEventInFolder(const std::string& folderPath)
{
    {
        auto uploads = transferQueues_.uploads().lock();
        for (const local_ptr& event : *uploads)
            if (event && folderPath.find(event->getSourcePath()) != std::string::npos)
                return true;
    }
    QMutexLocker lock(&localEventListMutex);
    for (const local_ptr& event : localEventList)
        if (event && !event->getStatus() && folderPath.find(event->getSourcePath()) != std::string::npos)
            return true;
    return false;
}

void EventManager::addXlsToLockList(const LocalEventEntity& event, bool lock)
{
    for (const LocalEventEntity& entry : xlsLockList)
        if (entry.getSourcePath() == event.getSourcePath())
            return;
    if (!lock)
        return;
    LocalEventEntity request(LocalEventEntity::Generated);
    request.setEventType(LocalEventEntity::Lock);
    request.setSourcePath(event.getSourcePath());
    request.setIsFile(true);
    request.setIsManualLock(false);
    request.setTaskId(event.getTaskId());
    addLocalEvent(request);
    xlsLockList.append(event);
}

void EventManager::checkXlsLockedFileSlot()
{
    for (int i = 0; i < xlsLockList.size(); ++i) {
        const LocalEventEntity entry = xlsLockList.at(i);
        fileaccess file;
        if (!file.open(entry.getSourcePath(), fileopenmode::READ_WRITE, filesharemode::SHARE_ALL,
                       filecreatemode::OPEN_EXISTING))
            continue;
        LocalEventEntity request(LocalEventEntity::Generated);
        request.setEventType(LocalEventEntity::Unlock);
        request.setSourcePath(entry.getSourcePath());
        request.setIsManualLock(false);
        request.setIsFile(true);
        request.setTaskId(entry.getTaskId());
        addLocalEvent(request);
        xlsLockList.removeAt(i);
        file.close();
        return;
    }
}
