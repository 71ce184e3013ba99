// The context-menu actions and the status-changed request.
#include "ipc/appgroupserver.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/logger.h"
#include "ipc/FileExplorerRefresher.h"
#include "ipc/appgrouplines.h"
#include "model/FolderInfoCustom.h"
#include "model/SyncChange.h"
#include "platform/services.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <iostream>
#include <map>

namespace {

// Shared by the lock, sync-type and status-changed paths, which call it after the change for a
// path has been made.
void refresh(const std::string& path)
{
    // One refresher per path, disposed of at once: its last pass sends it.
    FileExplorerRefresher refresher;
    refresher.notify_os_of_changes(path);
    refresher.dispose();
}

// The outer quotes come from the caller's format: "a" and "b" join to a', 'b and are logged as
// 'a', 'b'.
QString quoted_list(const QStringList& paths)
{
    return paths.join("', '");
}

} // namespace

// The reply is "OK" whatever happened: a malformed argument, a refused path or an unknown action
// only means that nothing was done. Which of these it was shows in the log, not in the answer.
void MacAppGroupServer::processActionRequest(const std::string& arg)
{
    // "<action>|<escaped paths>": a second raw bar is not something the
    // extension writes, and what follows it is not read as a path.
    const std::string::size_type bar = arg.find('|');
    // "3|/d/a" has one bar and goes on as action 3; "3|/d/a|/d/b" has two and is dropped whole.
    if (bar != std::string::npos && arg.find('|', bar + 1) == std::string::npos) {
        bool number_read = false;
        int action = QString::fromStdString(arg.substr(0, bar)).toInt(&number_read, 10);
        // 0 matches no case below, so unreadable text runs no action. It is also the id of the
        // menu's "locked by other" entry, which therefore runs none either. The status notice at
        // the end is still posted for both.
        if (!number_read)
            action = 0;
        QStringList paths;
        for (const std::string& path : appgrouplines::split_paths(arg.substr(bar + 1)))
            paths.push_back(QString::fromStdString(path));
        // The whole list is checked before any action starts: one refused path stops the request
        // for all of them, so it is never half done.
        if (insideTasks(paths)) {
            switch (action) {
            case 1:
                logger::log(QString("[CTX] action -> lock '%1'").arg(quoted_list(paths)));
                lock(paths);
                break;
            case 2:
                logger::log(QString("[CTX] action -> unlock '%1'").arg(quoted_list(paths)));
                unlock(paths);
                break;
            case 3:
                logger::log(QString("[CTX] action -> dlink '%1'").arg(quoted_list(paths)));
                processShareLinkRequest(paths);
                break;
            // One folder only: the menu offers this entry for a single folder, and the handler
            // uses the first path.
            case 4:
                logger::log(QString("[CTX] action -> ulink '%1'").arg(paths.front()));
                processUploadLinkRequest(paths);
                break;
            case 5:
                syncFolders(paths);
                break;
            case 6:
                unsyncFolders(paths);
                break;
            default:
                break;
            }
            // Actions 1, 2, 5 and 6 change a path's state, so their notice is queued for 500 ms
            // later. Any other action gets 0 and is posted before this call returns.
            const bool later = action == 1 || action == 2 || action == 5 || action == 6;
            postStatusChanged(paths, std::chrono::milliseconds(later ? 500 : 0));
        }
    }
    writeToAppGroup("response", "OK");
    std::cout << "Processed action request for paths: " << arg << std::endl;
}

void MacAppGroupServer::lock(const QStringList& paths)
{
    applyLock(paths, true);
}

void MacAppGroupServer::unlock(const QStringList& paths)
{
    applyLock(paths, false);
}

// Each path is handled on its own: first the event for its task, then the permissions on disk,
// then the refresh. A path without a task is skipped and the rest go on.
void MacAppGroupServer::applyLock(const QStringList& paths, bool locking)
{
    for (const QString& path : paths) {
        const std::string text = path.toStdString();
        int task = -1;
        // The task folder itself finds no task here, since getTaskId looks for the folder with "/"
        // appended.
        if (!getTaskId(text, task))
            continue;
        const QFileInfo info(path);
        // The event is raised before the path is known to exist, so it goes out for missing paths
        // and links as well. isFile() is false for a folder and for a missing path.
        actions_->lock_event(task, info.isFile(), text, locking);
        // A link is left alone: its target may lie outside the task folder.
        if (info.exists() && !info.isSymLink()) {
            QFile file(path);
            if (locking) {
                file.setPermissions(file.permissions() & ~(QFileDevice::WriteUser | QFileDevice::WriteGroup |
                                                           QFileDevice::WriteOther));
                std::cout << "Locked file in OS: " << text << std::endl;
            } else {
                // Only the user's bit is added; the group and other bits stay as they are found.
                file.setPermissions(file.permissions() | QFileDevice::WriteUser);
                std::cout << "Unlocked file in OS: " << text << std::endl;
            }
        }
        // Runs for links and missing paths too, as the event above was raised for them.
        refresh(text);
    }
}

void MacAppGroupServer::processShareLinkRequest(const QStringList& paths)
{
    if (!paths.isEmpty())
        actions_->share_link(paths);
}

void MacAppGroupServer::processUploadLinkRequest(const QStringList& paths)
{
    // Any path after the first is ignored.
    if (!paths.isEmpty())
        actions_->upload_link(paths.front());
}

void MacAppGroupServer::syncFolders(const QStringList& paths)
{
    changeSyncType(paths, true);
}

void MacAppGroupServer::unsyncFolders(const QStringList& paths)
{
    changeSyncType(paths, false);
}

// Works in two passes: the folders are first sorted by task, then each task gets one call with all
// of its folders.
void MacAppGroupServer::changeSyncType(const QStringList& paths, bool synchronise)
{
    // Each folder changes in its own task.
    std::map<int, QStringList> kept;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        int task = -1;
        // Plain files, links and folders without a task are left out without a message; the others
        // still change.
        if (!info.isDir() || info.isSymLink() || !getTaskId(path.toStdString(), task))
            continue;
        logger::log(
            QString(synchronise ? "[CTX] action -> sync '%1'" : "[CTX] action -> unsync '%1'").arg(path));
        kept[task].append(path);
    }
    const QFlags<FolderInfoCustom::SyncType> type(synchronise ? FolderInfoCustom::Full
                                                              : FolderInfoCustom::PlaceHolder);
    // Folders a, b and c in tasks 2, 1 and 2 give two calls: task 1 with b, then task 2 with a and
    // c. The map orders the calls by task id, and each list keeps the order of the request.
    for (const auto& folders : kept) {
        // The type changes for the whole group before its first refresh, so a refresh follows the
        // new type.
        SyncChange::changeFoldersSyncType(folders.second, type, folders.first);
        for (const QString& folder : folders.second)
            refresh(folder.toStdString());
    }
}

void MacAppGroupServer::processStatusChangedRequest(const std::string& path)
{
    // Shares the gate of the actions: an empty or refused path causes no refresh, but the reply
    // below is the same "OK".
    if (!path.empty() && insideTasks({QString::fromStdString(path)})) {
        logger::log(
            QString("[AppGroup] Status changed notification for: %1").arg(QString::fromStdString(path)));
        refresh(path);
    }
    writeToAppGroup("response", "OK");
    std::cout << "Processed status changed request for: " << path << std::endl;
}

// Queues the notice with the time it is due. With a delay, it waits until a later
// postDueNotifications call finds that time passed.
void MacAppGroupServer::postStatusChanged(const QStringList& paths, std::chrono::milliseconds delay)
{
    notifications_.push_back({std::chrono::steady_clock::now() + delay, paths});
    // This posts every entry already due, not just the new one, so an older delayed notice may
    // leave with it.
    if (delay.count() == 0)
        postDueNotifications();
}

void MacAppGroupServer::postDueNotifications()
{
    const auto now = std::chrono::steady_clock::now();
    for (auto it = notifications_.begin(); it != notifications_.end();) {
        // The queue is in the order of arrival, not of due times: a 500 ms entry may stand before
        // one due at once. So the loop steps over it and looks at the rest.
        if (it->due > now) {
            ++it;
            continue;
        }
        QJsonObject info;
        info.insert("paths", QJsonArray::fromStringList(it->paths));
        platform::notification note;
        note.name = "BCFinderStatusChanged";
        // One path gives {"paths":["/d/a"]}.
        note.payload = QJsonDocument(info).toJson(QJsonDocument::Compact).toStdString();
        platform::services().notifications()->post(note);
        // erase returns the entry after the removed one, so the loop must not advance the iterator
        // as well.
        it = notifications_.erase(it);
    }
}
