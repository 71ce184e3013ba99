// The folder-move check ("m") and the notices of refused moves.
#include "ipc/commandserver/TcpServer.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "api/apimanager.h"
#include "engine/EventFilter.h"
#include "ipc/commandserver/commandserverwindows.h"
#include "ipc/commandserver/commandtext.h"
#include "model/FolderInfoCustom.h"
#include "model/folders_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpSocket>
#include <memory>

namespace {

// The folder's local id in the first task that knows it; 0 when none does.
long long local_folder_id(const std::vector<syncjob>& tasks, const std::string& path, int& task)
{
    for (const syncjob& job : tasks) {
        const long long id = folders_manager::get_instance()->get_path_id(job.id, path, false, true, false);
        // The task is written only on a hit, so the caller's earlier value survives a failed
        // lookup.
        if (id != 0) {
            task = job.id;
            return id;
        }
    }
    return 0;
}

// A move into a task's own folder stays in the task; its platform folder
// is the task's remote folder.
const syncjob* task_of_folder(const std::vector<syncjob>& tasks, const std::string& path)
{
    for (const syncjob& job : tasks)
        if (genericfilesystem::resolve_dots(job.local_folder) == path)
            return &job;
    return nullptr;
}

// False, logged, when the platform forbids the folder (403) or denies
// writing in it. Local ids of no platform folder (the unknown 0, the virtual
// roots) are not asked.
bool writable(const apifunctions& api, long long id, const char* forbidden, const char* not_writable)
{
    if (id <= 0)
        return true;
    const auto answer = api.get_folder_infos(id, 0, apifunctions::Minimal);
    // Takes ownership of the folder, so each return below frees it.
    const std::unique_ptr<FolderInfoCustom> folder(answer.first);
    if (answer.second == ApiResponse::Forbidden) {
        logger::log("[DBG] foid=" + std::to_string(id) + " (403)" + forbidden);
        return false;
    }
    if (folder && !folder->can_write) {
        logger::log("[DBG] foid=" + std::to_string(id) + " (!write)" + not_writable);
        return false;
    }
    // An answer without a folder and without the forbidden status also ends here, so a platform
    // that gives no reply does not stop the move at this check.
    return true;
}

} // namespace

// The checks run in a fixed order, and the first that fails decides the reason given to
// refuse_move. Reply 5 means the move is no matter for the tasks: getTaskId refuses the source, or
// neither end has a local id.
void TcpServer::processFolderMoveRequest(QTcpSocket* socket, const QStringList& arguments)
{
    if (arguments.size() != 2)
        return;
    const QString& source = arguments[0];
    const QString& destination = arguments[1];
    int source_task = 0;
    std::string clean_source;
    if (!getTaskId(source, source_task, clean_source)) {
        sendResponse(socket, 5);
        return;
    }
    // Takes the folder that will hold the moved one: "\work\a\new" becomes "/work/a/new" and then
    // "/work/a". The copy is needed because replace() changes the string it works on.
    const std::string parent = genericfilesystem::resolve_dots(
        QFileInfo(QString(destination).replace('\\', '/')).absolutePath().toStdString());
    int task = 0;
    const long long source_id = local_folder_id(taskList, clean_source, task);
    const syncjob* const parent_task = task_of_folder(taskList, parent);
    const bool parent_in_task =
        parent_task != nullptr || isParentFolderSynched(QString::fromStdString(parent));
    // A parent outside the tasks keeps id 0, which writable() lets pass. A successful lookup
    // overwrites task, so canMoveFolder gets the destination's task if the parent is known, else
    // the source's.
    long long parent_id = parent_in_task ? local_folder_id(taskList, parent, task) : 0;
    if (source_id == 0 && parent_id == 0) {
        sendResponse(socket, 5);
        return;
    }
    if (EventFilter::canMoveFolder(task, QString::fromStdString(clean_source),
                                   QString::fromStdString(parent)) == EventFilter::Cancel) {
        refuse_move(socket, source, destination, InvalidSyncType);
        return;
    }
    const apifunctions api = apimanager::get_instance()->get_api();
    if (!writable(api, source_id, " droit insuffisant pour deplacer le dossier",
                  " droit insuffisant pour deplacer le dossier")) {
        refuse_move(socket, source, destination, SourcePermission);
        return;
    }
    // The next check asks the platform, which knows a task's own folder by its remote id, so the
    // local id must be replaced before that call.
    if (parent_task != nullptr)
        parent_id = parent_task->remote_folder_id;
    if (!writable(api, parent_id, " droit insuffisant pour deplacer vers ce dossier",
                  " droit insuffisant pour deplacer vers le dossier")) {
        refuse_move(socket, source, destination, DestinationPermission);
        return;
    }
    // This test has to follow the permission checks: handleMoveCancel lets the user carry out a
    // MoveOut anyway, so a source that may not be moved must already have been refused as
    // SourcePermission.
    if (!parent_in_task) {
        refuse_move(socket, source, destination, MoveOut);
        return;
    }
    // A folder with exactly large_move_entries entries still passes.
    if (getFileCount(QString::fromStdString(clean_source)) > large_move_entries)
        refuse_move(socket, source, destination, LargeFolder);
}

// The client gets the same 6 for each refusal; the reason travels only in the signal, whose
// arguments match those of handleMoveCancel.
void TcpServer::refuse_move(QTcpSocket* socket, const QString& source, const QString& destination, int reason)
{
    sendResponse(socket, 6);
    emit folderMoveCanceled(source, destination, reason);
}

// Refusals that the user cannot override are collected in moveAggregator and shown together by
// handleMoveCancelList. MoveOut and LargeFolder get a notice of their own, with the choice to go
// on.
void TcpServer::handleMoveCancel(const QString& source, const QString& destination, int reason)
{
    if (reason == InvalidSyncType || reason == SourcePermission || reason == DestinationPermission) {
        moveAggregator->addItem(reason, Move{source, destination});
        return;
    }
    if (reason != MoveOut && reason != LargeFolder)
        return;
    // The user may still carry the move out; only a source that lies in a
    // task is ever renamed.
    int task = 0;
    std::string clean;
    if (!getTaskId(source, task, clean))
        return;
    const QString from = QString::fromStdString(clean);
    // The callback holds copies of both paths, so it can run after this method has returned. Only
    // result 1 renames the folder, and a failed rename is logged without a further notice.
    windows_->show_notice(
        commandtext::translated(reason == MoveOut ? "WARNING_FOLDER_MOVE_OUT" : "WARNING_LARGE_FOLDER_MOVE"),
        source, true, [from, destination](int result) {
            const std::string names = "'" + from.toStdString() + "' vers '" + destination.toStdString() + "'";
            if (result != 1) {
                logger::log("dplacement de " + names + " annul");
                return;
            }
            if (QDir().rename(from, destination))
                logger::log("dplacement de " + names);
            else
                logger::log("impossible de dplacer " + names);
        });
}

void TcpServer::handleMoveCancelList(int reason)
{
    // This is a copy, so the stored list can be emptied before the notice is built, and a later
    // notice does not repeat these folders.
    const QList<Move> moves = moveAggregator->getItemList(reason);
    moveAggregator->clearItemList(reason);
    const char* key = reason == InvalidSyncType         ? "WARNING_INVALID_SYNC_TYPE_MOVE"
                      : reason == SourcePermission      ? "WARNING_MOVE_SRC_PERMISSION"
                      : reason == DestinationPermission ? "WARNING_MOVE_DEST_PERMISSION"
                                                        : nullptr;
    if (moves.isEmpty() || key == nullptr)
        return;
    QStringList sources;
    for (const Move& move : moves)
        sources.append(move.source);
    windows_->show_notice(commandtext::translated(key), sources.join('\n'), false, {});
}
