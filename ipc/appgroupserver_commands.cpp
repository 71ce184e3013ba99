// The answers of the command table: folder, badge state and context menu.
#include "ipc/appgroupserver.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "ipc/appgrouplines.h"
#include "model/FolderInfoCustom.h"
#include "model/LockType.h"
#include "model/brindlecovelocks.h"
#include "model/state_manager.h"
#include "storage/databasesynchronisation.h"

#include <QTextStream>

#include <iostream>

// Each command has two spellings with the same answer. An empty string is a valid answer, meaning
// no folder or no menu, and differs from "UNKNOWN_COMMAND".
std::string MacAppGroupServer::answer(const std::string& command, const std::string& argument)
{
    if (command == "getFolderToMonitor" || command == "get_root")
        return processRootRequest(argument);
    // The argument is one path, so it is unescaped as a whole. The menu and action arguments are
    // passed on raw, because they hold a list that has to be split first.
    if (command == "getFileStatus" || command == "get_status")
        return processStatusRequest(appgrouplines::unescape_path(argument));
    if (command == "getMenus" || command == "get_menus")
        return processContextMenuRequest(argument);
    // The handler writes "OK" to the app group itself; the value returned here is the same text
    // for the caller.
    if (command == "sendAction" || command == "cmd") {
        processActionRequest(argument);
        return "OK";
    }
    if (command == "statusChanged" || command == "status_changed") {
        processStatusChangedRequest(appgrouplines::unescape_path(argument));
        return "OK";
    }
    return "UNKNOWN_COMMAND";
}

// Compares text only and does not look at the disk. With nested task folders the first match in
// the order of _tasks wins. On failure taskId is set to -1.
bool MacAppGroupServer::getTaskId(const std::string& path, int& taskId) const
{
    const QString wanted = QString::fromStdString(path).replace('\\', '/');
    for (const syncjob& task : _tasks) {
        QString folder = QString::fromStdString(task.local_folder).replace('\\', '/');
        // Without the final "/", a task at "/d/a" would also claim "/d/ab/x". With it, the task
        // folder itself does not match.
        if (!folder.endsWith('/'))
            folder += '/';
        if (wanted.startsWith(folder, Qt::CaseSensitive)) {
            taskId = task.id;
            return true;
        }
    }
    taskId = -1;
    return false;
}

namespace {

// The extension names files as they are; a ".." would be checked as text
// but acted on through whatever link precedes it.
bool climbs(const QString& path)
{
    // Only a whole path component counts: "/d/../x" climbs, "/d/a..b" does not. Backslashes are
    // read as separators, as in getTaskId.
    return QString(path).replace('\\', '/').split('/').contains(QStringLiteral(".."));
}

} // namespace

// One refused path refuses the list, and the log names the first one found. An empty list passes.
bool MacAppGroupServer::insideTasks(const QStringList& paths) const
{
    for (const QString& path : paths) {
        const std::string text = path.toStdString();
        // Comes before the sub-path check, so a path with ".." is refused even where it would lead
        // back inside the task folder.
        if (climbs(path)) {
            logger::warning_log("[AppGroup] Requete refusee, chemin avec '..' : " + text);
            return false;
        }
        bool inside = false;
        // Any one task is enough; once it has matched, the folder check is not called for the
        // remaining tasks.
        for (const syncjob& task : _tasks)
            inside = inside || genericfilesystem::is_sub_path(task.local_folder, text, true);
        if (!inside) {
            logger::warning_log("[AppGroup] Requete refusee, chemin hors des dossiers synchronises : " +
                                text);
            return false;
        }
    }
    return true;
}

// Only the first task's folder is given, even when there are several.
std::string MacAppGroupServer::processRootRequest(const std::string&)
{
    if (_tasks.empty()) {
        std::cout << "No tasks available, sent empty response" << std::endl;
        return std::string();
    }
    std::cout << "Sent folder to monitor: " << _tasks.front().local_folder << std::endl;
    return _tasks.front().local_folder;
}

// The answer is the two enum values as numbers, so status 2 with lock 1 reads "2 1". An empty
// path, a refused one, one without a task and one without a known state all give "0 0".
std::string MacAppGroupServer::processStatusRequest(const std::string& path)
{
    int task = -1;
    FileStatus::FileStatus status = FileStatus::NotComputed;
    LockType::LockType lock = LockType::Unset;
    // The state is asked in the path's own task, whichever its id.
    if (!path.empty() && insideTasks({QString::fromStdString(path)}) && getTaskId(path, task) &&
        state_manager::get_instance()->getState(task, path, status, lock))
        return std::to_string(static_cast<int>(status)) + " " + std::to_string(static_cast<int>(lock));
    std::cout << "Sent default status (0 0) for path: " << path << std::endl;
    return "0 0";
}

void MacAppGroupServer::addSeparator(QTextStream& out)
{
    out << "---\n";
}

// The id comes back as the number before the bar in an action request, so ids here and the cases
// in processActionRequest must stay in step.
void MacAppGroupServer::addChoice(QTextStream& out, int id, const QString& title, const QString& icon)
{
    out << id << "|" << title << "|" << icon << "\n";
}

// Counts the selection by kind first, then writes an entry for each kind found. An empty argument,
// a refused path or a virtual folder gives an empty text, without even the separator.
std::string MacAppGroupServer::processContextMenuRequest(const std::string& argument)
{
    if (argument.empty())
        return std::string();
    QStringList paths;
    for (const std::string& path : appgrouplines::split_paths(argument))
        paths.push_back(QString::fromStdString(path));
    if (!insideTasks(paths))
        return std::string();
    int files = 0, folders = 0, unlocked = 0, mine = 0, others = 0;
    bool offer_sync = false, offer_unsync = false;
    databasesynchronisation* db = databasesynchronisation::get_instance();
    for (const QString& path : paths) {
        const std::string text = path.toStdString();
        int task = -1;
        // The result is not tested: without a task the id stays -1, and the lookups below run with
        // it.
        getTaskId(text, task);
        // A file must be on disk and in the database to count. One that fails either test is tried
        // as a folder next, and if that fails too it adds nothing to the counts.
        if (genericfilesystem::is_file(text) && db->fileExists(path, task, true)) {
            ++files;
            // A file in any other lock state still counts as a file, so it rules out the upload
            // link but adds no lock entry.
            switch (brindlecovelocks::get_instance()->get_lock_info(text)) {
            case LockType::NoLock:
                ++unlocked;
                break;
            case LockType::LockedByMe:
                ++mine;
                break;
            case LockType::LockedBySomeoneElse:
                ++others;
                break;
            default:
                break;
            }
        } else if (db->folderExists(path, task, true)) {
            ++folders;
            const int type = static_cast<int>(db->getFolderSyncType(task, path));
            // One virtual folder ends the request with no menu, whatever else is selected.
            if (type & FolderInfoCustom::Virtual) {
                std::cout << "Sent context menu (virtual folder): " << std::endl;
                return std::string();
            }
            // The comparison asks for every bit of Full. A type with only other bits set offers
            // sync, and 0 offers neither. A mixed selection can offer both sync and unsync.
            if ((type & FolderInfoCustom::Full) == FolderInfoCustom::Full)
                offer_unsync = true;
            else if (type != 0)
                offer_sync = true;
        }
    }
    // The number of files of that kind decides, not the size of the selection: one unlocked and
    // three locked files give the singular lock title.
    auto title = [](const char* singular, const char* plural, int count) {
        return internationalizationmanager::get(count == 1 ? singular : plural);
    };
    QString menu;
    QTextStream out(&menu);
    addSeparator(out);
    // Offered for every selection that reaches this point. A single unlocked file gives the
    // separator, then entry 3, then entry 1.
    addChoice(out, 3, internationalizationmanager::get("TV_GUI_CONTEXTMENU_DLINK"), "dlink_icon");
    // The upload action takes one path only, so a second folder or any file hides the entry.
    if (folders == 1 && files == 0)
        addChoice(out, 4, internationalizationmanager::get("TV_GUI_CONTEXTMENU_ULINK"), "ulink_icon");
    if (unlocked > 0)
        addChoice(out, 1, title("TV_GUI_CONTEXTMENU_LOCK_FILE", "TV_GUI_CONTEXTMENU_LOCK_FILES", unlocked),
                  "lock_icon");
    if (offer_sync)
        addChoice(out, 5, internationalizationmanager::get("TV_GUI_CONTEXTMENU_SYNC"), "sync_icon");
    if (offer_unsync)
        addChoice(out, 6, internationalizationmanager::get("TV_GUI_CONTEXTMENU_UNSYNC"), "unsync_icon");
    if (mine > 0)
        addChoice(out, 2, title("TV_GUI_CONTEXTMENU_UNLOCK_FILE", "TV_GUI_CONTEXTMENU_UNLOCK_FILES", mine),
                  "unlock_icon");
    // Id 0 runs no action when chosen; the entry only tells the user about the lock.
    if (others > 0)
        addChoice(out, 0,
                  title("TV_GUI_CONTEXTMENU_LOCKED_BY_OTHER_FILE", "TV_GUI_CONTEXTMENU_LOCKED_BY_OTHER_FILES",
                        others),
                  "other_lock_icon");
    // The stream must hand over what it holds before menu is read.
    out.flush();
    std::cout << "Sent context menu: " << menu.toStdString() << std::endl;
    return menu.toStdString();
}
