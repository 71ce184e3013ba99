// Context-menu and file-manager requests: locks, menu texts, overlays, link
// windows, the root, menus, actions and badge states.
#include "ipc/commandserver/TcpServer.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/macoswrapper.h"
#include "engine/EventManager.h"
#include "ipc/FileExplorerRefresher.h"
#include "ipc/commandserver/commandserverwindows.h"
#include "ipc/commandserver/commandtext.h"
#include "ipc/overlayhelper.h"
#include "model/FolderInfoCustom.h"
#include "model/LockType.h"
#include "model/SyncChange.h"
#include "model/brindlecovelocks.h"
#include "model/state_manager.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"

#include <QTcpSocket>
#include <iostream>

namespace {

// Action ids of the menu choices and of "cmd".
enum menu_action
{
    // These ids go out with the choices built by processContextMenuRequest and come back to
    // processActionRequest, so both ends must agree on the numbers. Id 0 only informs: the action
    // switch has no case for it.
    action_locked_by_other = 0,
    action_lock = 1,
    action_unlock = 2,
    action_share_link = 3,
    action_upload_link = 4,
    action_sync = 5,
    action_unsync = 6
};

// The menu texts, in the order of the "t" reply.
const char* const menu_keys[] = {
    "TV_GUI_CONTEXTMENU_LOCKED_BY",          "TV_GUI_CONTEXTMENU_LOCK_FILES",
    "TV_GUI_CONTEXTMENU_LOCK_FILE",          "TV_GUI_CONTEXTMENU_LOCK_DESCRIPTION",
    "TV_GUI_CONTEXTMENU_UNLOCK_FILES",       "TV_GUI_CONTEXTMENU_UNLOCK_FILE",
    "TV_GUI_CONTEXTMENU_UNLOCK_DESCRIPTION", "TV_GUI_CONTEXTMENU_DLINK",
    "TV_GUI_CONTEXTMENU_DLINK_DESCRIPTION",  "TV_GUI_CONTEXTMENU_ULINK",
    "TV_GUI_CONTEXTMENU_ULINK_DESCRIPTION",  "TV_GUI_CONTEXTMENU_LOCKED_BY_SOMEONE_ELSE"};

} // namespace

// The second argument picks the operation on the path in the first: 1 asks for the lock state, 2
// locks and 3 unlocks. Only the question is handed the socket; lock() queues events and sends
// nothing back.
void TcpServer::processLockRequest(QTcpSocket* socket, const QStringList& arguments)
{
    if (arguments.size() != 2)
        return;
    switch (commandtext::to_number(arguments[1])) {
    case 1:
        checkPathForLock(socket, arguments[0]);
        break;
    case 2:
        lock({arguments[0]}, true);
        break;
    case 3:
        lock({arguments[0]}, false);
        break;
    default:
        break;
    }
}

void TcpServer::checkPathForLock(QTcpSocket* socket, const QString& path)
{
    int task = 0;
    std::string clean;
    if (!isServiceActive() && getTaskId(path, task, clean)) {
        std::string owner;
        const int code = brindlecovelocks::get_instance()->get_lock_info(clean, owner);
        // The reply begins with 2 for the user's own lock, 3 for somebody else's and 4 for other
        // codes. The owner follows the bar only after 3; the others leave that field empty, as in
        // "2|".
        const int reply = code == LockType::LockedByMe ? 2 : code == LockType::LockedBySomeoneElse ? 3 : 4;
        sendResponse(socket,
                     QString::number(reply) + "|" + (reply == 3 ? QString::fromStdString(owner) : QString()));
        logger::get_instance()->log(internationalizationmanager::get_instance()->get_translation_for(
                                        "TV2_CONTEXTMENU_REQUEST", clean),
                                    LoggingLevel::DEBUG, guilogging::NO_GUI);
    }
    sendResponse(socket, 1);
}

// Nothing here changes a lock directly: each path becomes one event handed to the EventManager. A
// path that getTaskId refuses is skipped and the rest still go through, unlike share links, where
// one refused path stops the whole request.
void TcpServer::lock(const QStringList& paths, bool lock)
{
    for (const QString& path : paths) {
        int task = 0;
        std::string clean;
        if (!getTaskId(path, task, clean))
            continue;
        LocalEventEntity event(LocalEventEntity::LockRequest);
        event.setEventType(lock ? LocalEventEntity::Lock : LocalEventEntity::Unlock);
        event.setTaskId(task);
        event.setSourcePath(clean);
        event.setIsFile(genericfilesystem::is_file(clean));
        event.setIsManualLock(true);
        logger::log(
            QString("[SVR] Nouvel evenement local, %1").arg(QString::fromStdString(event.toString())));
        EventManager::getInstance()->addLocalEvent(event);
    }
}

void TcpServer::processTranslationRequest(QTcpSocket* socket, const QStringList&)
{
    QStringList texts;
    // The reply carries no keys, only positions, so a key added or moved in menu_keys shifts the
    // fields after it. Each text is escaped on its own before the join, which leaves the joining
    // bars unescaped.
    for (const char* key : menu_keys)
        texts.append(commandtext::escape_menu_text(commandtext::translated(key)));
    sendResponse(socket, texts.join('|'));
}

// Sends no reply over the socket. The system version is printed in any case; the configured
// folders then go out as one refresh sequence, but only where overlays are supported.
void TcpServer::processInitRequest(QTcpSocket*, const QStringList&)
{
    int major = 0, minor = 0, patch = 0;
    macoswrapper::get_mac_os_x_version(major, minor, patch);
    std::cout << "OS Version is: " << major << "." << minor << "." << patch << std::endl;
    if (!overlayhelper::supported())
        return;
    std::vector<std::string> folders;
    for (const syncjob& task : configurationmanager::get_instance()->get_config().tasks)
        folders.push_back(task.local_folder);
    overlayhelper::send(overlayhelper::refresh_sequence(folders));
}

// Every path must lie in a task: a "|" or ";" inside a name never turns its
// pieces into other paths.
bool TcpServer::share_link_paths(const QStringList& paths, std::vector<std::string>& out) const
{
    for (const QString& path : paths) {
        int task = 0;
        std::string clean;
        // One refused path fails the whole list. By then out may already hold the paths before it,
        // so callers may read out only after a true result.
        if (!getTaskId(path, task, clean))
            return false;
        out.push_back(clean);
    }
    return !out.empty();
}

// processActionRequest calls this with a null socket, so the body must not use the socket. The
// same holds for processUploadLinkRequest.
void TcpServer::processShareLinkRequest(QTcpSocket*, const QStringList& arguments)
{
    std::vector<std::string> paths;
    if (share_link_paths(arguments, paths))
        windows_->open_share_link(paths);
}

void TcpServer::processUploadLinkRequest(QTcpSocket*, const QStringList& arguments)
{
    std::vector<std::string> paths;
    if (arguments.size() == 1 && share_link_paths(arguments, paths))
        windows_->open_upload_link(paths.front());
}

void TcpServer::processRootRequest(QTcpSocket* socket, const QStringList&)
{
    sendResponse(socket,
                 taskList.empty() ? QString() : QString::fromStdString(taskList.front().local_folder));
}

// Works in two passes: the loop sorts the selected paths into counters and flags, then the menu is
// put together from those. One unlocked file and two locked by the user give the share link, the
// singular lock text and the plural unlock text.
void TcpServer::processContextMenuRequest(QTcpSocket* socket, const QStringList& arguments)
{
    if (arguments.size() != 1) {
        sendResponse(socket, QString());
        return;
    }
    int files = 0, folders = 0, unlocked = 0, mine = 0, others = 0;
    bool sync = false, unsync = false;
    std::string owner;
    auto* database = databasesynchronisation::get_instance();
    for (const QString& path : arguments[0].split(';', Qt::KeepEmptyParts)) {
        int task = 0;
        std::string clean;
        if (!getTaskId(path, task, clean))
            continue;
        const QString as_given = QString::fromStdString(clean);
        // A file counts only when it is both on disk and in the database under its task. Other
        // paths are tried as folders, and one that is neither leaves the counters as they are.
        if (genericfilesystem::is_file(clean) && database->fileExists(as_given, task, true)) {
            ++files;
            // One owner string serves all files of the loop, which is why the entry naming the
            // owner is built only when others is exactly 1.
            switch (brindlecovelocks::get_instance()->get_lock_info(clean, owner)) {
            case LockType::LockedByMe:
                ++mine;
                break;
            case LockType::LockedBySomeoneElse:
                ++others;
                break;
            default:
                ++unlocked;
                break;
            }
        } else if (database->folderExists(as_given, task, true)) {
            ++folders;
            const auto type = database->getFolderSyncType(task, as_given);
            // A single virtual folder empties the whole menu, whatever else is selected and has
            // been counted so far.
            if (type.testFlag(FolderInfoCustom::Virtual)) {
                sendResponse(socket, QString());
                return;
            }
            // The comparison asks for all bits of Full, so a folder that has just some of them is
            // not taken as full. Full folders bring the unsync choice, NoSync folders neither, the
            // remaining types the sync choice. A mixed selection can set both flags and then gets
            // both choices.
            if ((type & FolderInfoCustom::Full) == FolderInfoCustom::Full)
                unsync = true;
            else if (type != FolderInfoCustom::NoSync)
                sync = true;
        }
    }
    QString menu;
    commandtext::add_separator(menu);
    commandtext::add_choice(menu, action_share_link, commandtext::translated("TV_GUI_CONTEXTMENU_DLINK"),
                            true, "dlink_icon");
    // Matches processUploadLinkRequest, which takes a single path; a counted file beside the
    // folder removes the choice.
    if (folders == 1 && files == 0)
        commandtext::add_choice(menu, action_upload_link, commandtext::translated("TV_GUI_CONTEXTMENU_ULINK"),
                                true, "ulink_icon");
    // The wording follows the number of unlocked files, not the size of the selection: three files
    // of which one is unlocked give the singular text.
    if (unlocked > 0)
        commandtext::add_choice(menu, action_lock,
                                commandtext::translated(unlocked == 1 ? "TV_GUI_CONTEXTMENU_LOCK_FILE"
                                                                      : "TV_GUI_CONTEXTMENU_LOCK_FILES"),
                                true, "lock_icon");
    if (sync)
        commandtext::add_choice(menu, action_sync, commandtext::translated("TV_GUI_CONTEXTMENU_SYNC"), true,
                                "sync_icon");
    if (unsync)
        commandtext::add_choice(menu, action_unsync, commandtext::translated("TV_GUI_CONTEXTMENU_UNSYNC"),
                                true, "unsync_icon");
    if (mine > 0)
        commandtext::add_choice(menu, action_unlock,
                                commandtext::translated(mine == 1 ? "TV_GUI_CONTEXTMENU_UNLOCK_FILE"
                                                                  : "TV_GUI_CONTEXTMENU_UNLOCK_FILES"),
                                true, "unlock_icon");
    if (others == 1)
        commandtext::add_choice(menu, action_locked_by_other,
                                owner == "???"
                                    ? commandtext::translated("TV_GUI_CONTEXTMENU_LOCKED_BY_SOMEONE_ELSE")
                                    : commandtext::translated("TV_GUI_CONTEXTMENU_LOCKED_BY") + " " +
                                          QString::fromStdString(owner),
                                false, "other_lock_icon");
    commandtext::add_separator(menu);
    sendResponse(socket, menu);
}

// Carries out a menu choice: the first argument is an id from menu_action, the second the paths
// joined by ";". The socket is left unnamed because no choice sends a reply from here, and an
// unknown id is ignored.
void TcpServer::processActionRequest(QTcpSocket*, const QStringList& arguments)
{
    if (arguments.size() != 2)
        return;
    // With empty parts kept, the split returns at least one entry even for an empty text, so
    // paths.front() below is valid.
    const QStringList paths = arguments[1].split(';', Qt::KeepEmptyParts);
    const QString listed = paths.join("', '");
    switch (commandtext::to_number(arguments[0])) {
    case action_lock:
        logger::log(QString("[CTX] action -> lock '%1'").arg(listed));
        lock(paths, true);
        break;
    case action_unlock:
        logger::log(QString("[CTX] action -> unlock '%1'").arg(listed));
        lock(paths, false);
        break;
    case action_share_link:
        logger::log(QString("[CTX] action -> dlink '%1'").arg(listed));
        processShareLinkRequest(nullptr, paths);
        break;
    case action_upload_link:
        logger::log(QString("[CTX] action -> ulink '%1'").arg(paths.front()));
        processUploadLinkRequest(nullptr, {paths.front()});
        break;
    case action_sync:
        syncFolders(paths, true);
        break;
    case action_unsync:
        syncFolders(paths, false);
        break;
    default:
        break;
    }
}

// Each folder changes in the task that holds it.
void TcpServer::syncFolders(const QStringList& paths, bool full)
{
    // One request may hold folders of several tasks, but changeFoldersSyncType takes one task id,
    // so they are grouped first. Folders of tasks 3 and 5 lead to two calls, 3 before 5, since
    // std::map keeps its keys sorted.
    std::map<int, QStringList> by_task;
    for (const QString& path : paths) {
        int task = 0;
        std::string clean;
        if (!getTaskId(path, task, clean) || !genericfilesystem::is_directory(clean))
            continue;
        logger::log(QString(full ? "[CTX] action -> sync '%1'" : "[CTX] action -> unsync '%1'").arg(path));
        by_task[task].append(QString::fromStdString(clean));
    }
    for (const auto& [task, folders] : by_task)
        SyncChange::changeFoldersSyncType(
            folders, full ? FolderInfoCustom::Full : FolderInfoCustom::PlaceHolder, task);
}

void TcpServer::processStatusRequest(QTcpSocket* socket, const QStringList& arguments)
{
    int task = 0;
    std::string clean;
    FileStatus::FileStatus state = FileStatus::NotComputed;
    LockType::LockType lock = LockType::Unset;
    // The order matters: getTaskId fills task and clean, which getState then reads. If one of the
    // three tests fails, the fixed "0 0" goes out, whatever state and lock hold.
    if (arguments.size() == 1 && getTaskId(arguments[0], task, clean) &&
        state_manager::get_instance()->getState(task, clean, state, lock)) {
        sendResponse(socket, QString::number(state) + " " + QString::number(lock));
        return;
    }
    sendResponse(socket, QStringLiteral("0 0"));
}

void TcpServer::processStatusChangedRequest(QTcpSocket* socket, const QStringList& arguments)
{
    int task = 0;
    std::string clean;
    if (arguments.size() != 1 || !getTaskId(arguments[0], task, clean)) {
        sendResponse(socket, QStringLiteral("ERROR"));
        return;
    }
    logger::log(QString("[TCP] Status changed notification for: %1").arg(arguments[0]));
    FileExplorerRefresher refresher;
    refresher.notify_os_of_changes(clean);
    refresher.dispose();
    sendResponse(socket, QStringLiteral("OK"));
}
