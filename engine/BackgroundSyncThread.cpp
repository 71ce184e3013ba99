/*
 * Compares local folders with their platform counterparts and queues creation events for what the
 * disk lacks. A run first checks the top level of the fully synchronised tasks, then lists the
 * folders below its own task path and scans them one at a time. Each scan waits until the engine
 * has no pending or processing events, lists one level on both sides and hands the differences to
 * the engine as one batch. A missing sub-folder is expanded recursively into events for its remote
 * content. The restart and move-to paths decide where in the folder list the scan resumes.
 */
#include "engine/BackgroundSyncThread.h"

#include "engine/EventManager.h"
#include "engine/disk_listing.h"
#include "engine/enginelog.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/folders_manager.h"
#include "model/sync_filter.h"
#include "storage/TaskManager.h"
#include "storage/databasesynchronisation.h"

#include <fcntl.h>
#include <unistd.h>
#include <unordered_set>

namespace {

// Appends a folder before its own sub-folders, so a, a/x, b come out in that order when a is
// listed first. The starting folder is not added, and a folder that cannot be listed contributes
// nothing below it.
void list_folders_below(const std::string& folder, QStringList& out)
{
    disk_listing entries;
    if (!list_disk_folder(folder, entries))
        return;
    for (const std::string& name : entries.folders) {
        const std::string path = folder + "/" + name;
        out.append(QString::fromStdString(path));
        list_folders_below(path, out);
    }
}

} // namespace

// Members are initialised in the order the class declares them, so engine_ is set before the two
// list pointers are read from it. Keep it declared ahead of them.
BackgroundSyncThread::BackgroundSyncThread(QString taskPath, int taskId, QString restartPath, QObject* parent,
                                           EventManager* engine)
    : QThread(parent), engine_(engine != nullptr ? engine : EventManager::getInstance()),
      remoteList(engine_->getRemoteEventList()), localList(engine_->getLocalEventList()),
      taskPath(std::move(taskPath)), taskId(taskId), restartPath_(std::move(restartPath))
{
}

BackgroundSyncThread::~BackgroundSyncThread()
{
    positionFile.close();
}

void BackgroundSyncThread::setTask(const std::string& path, int task)
{
    taskPath = QString::fromStdString(path);
    taskId = task;
}

void BackgroundSyncThread::setMoveToPath(const QString& path)
{
    // The scan compares this with paths joined by forward slashes, so backslashes would never
    // match.
    moveToPath_ = QString(path).replace('\\', '/');
}

void BackgroundSyncThread::resetRestartPath()
{
    restartPath_.clear();
}

// Common base of the events the scan queues: generated, with id 0, hidden and without a
// notification, as they come from a background check.
RemoteEventEntity BackgroundSyncThread::scanEvent(RemoteEventEntity::EventType type, qint64 target,
                                                  qint64 parent, int task) const
{
    RemoteEventEntity event(RemoteEventEntity::Generated);
    event.setEventId(0);
    event.setEventType(type);
    event.setTargetId(target);
    event.setParentId(parent);
    event.setTaskId(task);
    event.setHideEvent(true);
    event.setDisplayNotification(false);
    return event;
}

// Makes a single pass and returns. Without tasks it sleeps ten seconds first, and a task that has
// not been fully synchronised once is left alone.
void BackgroundSyncThread::run()
{
    TaskManager* tasks = TaskManager::getInstance();
    if (tasks->getTaskList().isEmpty()) {
        QThread::msleep(10000);
        return;
    }
    if (!tasks->isFullySyncOnce(taskId))
        return;
    rootFolderSync();
    QStringList folders;
    // The list is taken once: folders created later are not visited in this pass, and those that
    // vanish are skipped by scanFolder.
    list_folders_below(taskPath.toStdString(), folders);
    for (int i = 0; i < folders.size(); ++i) {
        // Asked again for each folder because the scan can last long and the task may be removed
        // meanwhile.
        if (!tasks->isATask(taskId))
            return;
        bool handleNow = false;
        if (!moveToPath_.isEmpty()) {
            // Rewinds the list so that a requested folder lying before the current one can still
            // be reached.
            i = 0;
            restartPath_ = moveToPath_;
            moveToPath_.clear();
            handleNow = true;
        }
        if (!handleNow && !restartPath_.isEmpty()) {
            // Matches by substring: with "docs" as restart path, folders are skipped until one has
            // "docs" somewhere in its path. Clearing the restart path afterwards lets the
            // following folders through.
            if (!folders.at(i).contains(restartPath_))
                continue;
            enginelog::info("[CC] Reprise du calcul de coherence depuis le dossier : \"" +
                            restartPath_.toStdString() + "\"");
            restartPath_.clear();
        }
        if (positionFile.isOpen()) {
            positionFile.resize(0);
            positionFile.write(folders.at(i).toUtf8());
            positionFile.flush();
        }
        if (!scanFolder(folders.at(i)))
            return;
    }
}

// Returns true for a skipped folder as well as for a compared one; false is kept for a lost
// platform session or a removed task, and ends the whole run.
bool BackgroundSyncThread::scanFolder(const QString& folderPath)
{
    const std::string path = folderPath.toStdString();
    // The folder list may be old by now, so the path is checked on disk again.
    if (disk_entry_kind(path) != disk_kind::folder)
        return true;
    const qint64 folderId = folders_manager::get_instance()->get_path_id(taskId, path, false, true, false);
    if (folderId == 0)
        return true;
    const std::string marker = path + "/." + std::to_string(folderId) + ".bcd_cache";
    // Id 42 gives the marker ".42.bcd_cache". O_EXCL and O_NOFOLLOW leave an existing file or link
    // of that name untouched, so on a later scan the open simply fails and the scan goes on.
    const int fd = ::open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
    // Done before either side is listed: an event still in progress would otherwise show up as a
    // difference.
    if (!pauseBackgroundSync(path, folderId)) {
        enginelog::info(
            "[CC] Le calcul de coherence a detecte un evenement concernant notre dossier en cours de "
            "scan. On passe au dossier suivant par securite");
        return true;
    }
    std::unique_ptr<FolderInfoCustom> remote;
    const int status = listRemote(folderId, remote);
    disk_listing local;
    list_disk_folder(path, local);
    // Not found and permission denied concern this folder alone, so the scan moves on without a
    // delay.
    if (status == 1 || status == 2)
        return true;
    if (status == 9) {
        disconnectPlatform();
        return false;
    }
    if (status != 0 || !remote) {
        // Other failures may hit the next folder as well, so the wait spaces out the requests.
        QThread::msleep(10000);
        return true;
    }
    if (!remote->can_download)
        return true;
    // Compares the last path component, "a" for "/t/docs/a". On a mismatch only the folder change
    // is queued, and its content is not compared in this pass.
    if (remote->name != folderPath.section('/', -1).toStdString()) {
        enginelog::info("[CC] Le dossier n'a pas le meme nom sur la plateforme qu'en local. Generation d'un "
                        "evenement de rename");
        engine_->addRemoteEvent(scanEvent(RemoteEventEntity::ModDir, remote->id, remote->parent_id, taskId),
                                true);
        return true;
    }
    const std::unordered_set<std::string> localFolders(local.folders.begin(), local.folders.end());
    const std::unordered_set<std::string> localFiles(local.files.begin(), local.files.end());
    TaskManager* tasks = TaskManager::getInstance();
    // Filled completely before it is handed over, so a task removed midway leaves nothing of this
    // folder queued.
    QList<RemoteEventEntity> batch;
    for (FolderInfoCustom* sub : remote->folders) {
        if (!tasks->isATask(taskId))
            return false;
        // A sub-folder whose creation is already queued is passed over, so repeated scans do not
        // pile up events for it.
        if (sub == nullptr || localFolders.count(sub->name) != 0 ||
            engine_->hasRemoteFolderEventCreation(sub->id, false))
            continue;
        batch.append(scanEvent(RemoteEventEntity::AddDir, sub->id, sub->parent_id, taskId));
        batch.append(makePartialSync(sub->id, taskId));
    }
    for (FileInfoCustom* file : remote->files) {
        if (!tasks->isATask(taskId))
            return false;
        if (file == nullptr)
            continue;
        // The record is owned here and freed at the end of each turn.
        const std::unique_ptr<FileInfoCustom> cached(
            databasesynchronisation::get_instance()->getFile(file->id, taskId, true));
        // A file present on disk but without a database record is queued too; being there by name
        // is not enough.
        if ((localFiles.count(file->name) == 0 || !cached) &&
            !engine_->hasRemoteFileEventCreation(file->id, false))
            batch.append(scanEvent(RemoteEventEntity::AddFile, file->id, folderId, taskId));
    }
    if (!batch.isEmpty())
        enginelog::info("[BST] fona=\"" + path + "\" : Le calcul de coherence a genere : " +
                        std::to_string(batch.size()) + " evenement(s).");
    for (RemoteEventEntity& event : batch)
        event.setStatus(false);
    engine_->addRemoteEventList(batch, false);
    engine_->addLocalEventList(QList<local_ptr>());
    // Spaces out the folders to keep the load of the scan low.
    QThread::msleep(1000);
    return true;
}

// Looks at the sub-folders directly below each task root, not at files. Tasks not yet fully
// synchronised once are skipped, as are those whose remote listing fails.
void BackgroundSyncThread::rootFolderSync()
{
    TaskManager* tasks = TaskManager::getInstance();
    const QList<SyncTask> list = tasks->getTaskList();
    for (const SyncTask& task : list) {
        if (!tasks->isFullySyncOnce(task.taskId))
            continue;
        const qint64 rootId =
            folders_manager::get_instance()->get_path_id(task.taskId, task.localPath, false, true, false);
        std::unique_ptr<FolderInfoCustom> remote;
        if (listRemote(rootId, remote) != 0 || !remote)
            continue;
        disk_listing local;
        list_disk_folder(task.localPath, local);
        const std::unordered_set<std::string> present(local.folders.begin(), local.folders.end());
        for (FolderInfoCustom* sub : remote->folders) {
            if (sub == nullptr || present.count(sub->name) != 0)
                continue;
            QList<RemoteEventEntity> events = makePartialSync(sub->id, task.taskId);
            engine_->addRemoteEventList(events, false);
        }
    }
}

// Polls once a second until both engine counters are zero, and blocks the caller for that long.
// Once an event for this folder has been seen the answer stays false, even after that event is
// done. With an idle engine it returns true at once.
bool BackgroundSyncThread::pauseBackgroundSync(const std::string& path, qint64 folderId)
{
    bool concerned = false;
    while (engine_->getPendingEventNumber() != 0 || engine_->getProcessEventNumber() != 0) {
        if (!concerned)
            concerned = engine_->hasRemoteEventInFolder(folderId) || engine_->hasLocalEventInFolder(path);
        QThread::msleep(1000);
    }
    return !concerned;
}

// Needs one platform request per folder. A folder's own event comes before those of its content,
// and its files follow after the sub-folders. A failed listing gives an empty list for that branch
// only, so its siblings are still expanded.
QList<RemoteEventEntity> BackgroundSyncThread::makePartialSync(qint64 folderId, int task)
{
    enginelog::info("[BST] Synchronisation partielle de coherence pour le dossier foid=" +
                    std::to_string(folderId));
    std::unique_ptr<FolderInfoCustom> remote;
    const int status = listRemote(folderId, remote);
    QList<RemoteEventEntity> events;
    if (status == 2) {
        enginelog::info("[BST] Permission denied...");
        return events;
    }
    if (status == 1) {
        enginelog::info("[BST] Element not found...");
        return events;
    }
    // Success without a folder is treated like an unknown error, because the code below
    // dereferences the pointer.
    if (status == 11 || (status == 0 && !remote)) {
        enginelog::info("[BST] Unknown or folder is NULL...");
        return events;
    }
    if (status != 0) {
        enginelog::info(
            "[BST] Une erreur est survenue lors de la synchronisation partielle du dossier foid=" +
            std::to_string(folderId));
        return events;
    }
    events.append(scanEvent(RemoteEventEntity::AddDir, remote->id, remote->parent_id, task));
    for (FolderInfoCustom* sub : remote->folders) {
        if (sub == nullptr)
            continue;
        events.append(scanEvent(RemoteEventEntity::AddDir, sub->id, sub->parent_id, task));
        events.append(makePartialSync(sub->id, task));
    }
    for (FileInfoCustom* file : remote->files)
        if (file != nullptr && !sync_filter::is_ignored_file_for_download(file->name))
            events.append(scanEvent(RemoteEventEntity::AddFile, file->id, folderId, task));
    return events;
}
