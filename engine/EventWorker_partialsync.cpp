// The internal partial synchronisation: a folder listed on the platform is
// compared with the disk and what is missing locally is queued as ordinary
// creation events, which their own handlers carry out.
#include "engine/EventManager.h"
#include "engine/EventWorker.h"
#include "engine/enginelog.h"

#include "MiscClasses/genericfilesystem.h"
#include "api/apimanager.h"
#include "api/jsonparsing.h"
#include "engine/task_lookup.h"
#include "http/http_response.h"
#include "model/folders_manager.h"
#include "model/internal_locks.h"
#include "model/sync_filter.h"
#include "storage/databasesynchronisation.h"

#include <QFileInfo>
#include <memory>

namespace {

// Turns one platform folder into queued events. makePartialSync reads the folder alone, uses the
// sync type of its parent to decide whether its content counts, and hands the resulting tree to
// generateCreationEvents, which walks it depth first. A folder found on disk gives a ModDir, a
// missing one an AddDir if its parent syncs folders, and a wanted file that is missing an AddFile.
// The ids of file creations already waiting are collected once from the coordinator's two queues
// and passed down by reference, so that the whole walk shares and extends one set.
std::string id(long long value)
{
    return std::to_string(value);
}

bool existsOnDisk(const std::string& path)
{
    return !path.empty() && QFileInfo::exists(QString::fromStdString(path));
}

// The listing reduced to the folder alone.
void dropContent(FolderInfoCustom& folder)
{
    for (FolderInfoCustom* child : folder.folders)
        delete child;
    for (FileInfoCustom* file : folder.files)
        delete file;
    // The entries have just been deleted, and generateCreationEvents still walks both lists of
    // this folder, so they must be empty by then.
    folder.folders.clear();
    folder.files.clear();
}

RemoteEventEntity generated(RemoteEventEntity::EventType type, int task, long long target, long long parent,
                            long long related)
{
    RemoteEventEntity event(RemoteEventEntity::Generated);
    event.setEventType(type);
    event.setTaskId(task);
    event.setTargetId(target);
    event.setParentId(parent);
    event.setRelatedEventId(related);
    return event;
}

// The folder alone, without its content: its parent is all the pass needs
// of this first read.
std::pair<std::unique_ptr<FolderInfoCustom>, ApiResponse> folderAlone(const apifunctions& api, long long id)
{
    const QFlags<FolderInfoCustom::Field> fields =
        apifunctions::folder_fields_of(apifunctions::Complete) &
        ~QFlags<FolderInfoCustom::Field>(FolderInfoCustom::SubFolders | FolderInfoCustom::FileList);
    std::unique_ptr<http_response> response(api.requestFolderInfos(id, 0, fields, {}));
    if (!response)
        return {nullptr, ApiResponse::OtherError};
    // A code of 0 is not an HTTP status and is kept away from the mapping; it counts as
    // OtherError, like a null response.
    if (response->http_code != 200)
        return {nullptr, response->http_code == 0 ? ApiResponse::OtherError
                                                  : api_response_for_status(response->http_code)};
    // A 200 can still carry a failure: a result other than 0 gives a null folder, and the status
    // below then becomes OtherError. Ok therefore comes with a folder.
    std::unique_ptr<FolderInfoCustom> folder(
        response->result == 0 ? jsonparsing::get_folder_infos(std::move(response->body), id) : nullptr);
    // Worked out before the return, because the move there leaves folder null.
    const ApiResponse status = folder ? ApiResponse::Ok : ApiResponse::OtherError;
    return {std::move(folder), status};
}

} // namespace

bool EventWorker::makePartialSync(qint64 eventId, bool internal, qint64 folderId, int taskId, bool recursive)
{
    // A task that is found must have fullySyncOnce set; one that is not found does not stop the
    // pass.
    const std::optional<SyncTask> task = task_lookup::task(taskId);
    if (task && !task->fullySyncOnce)
        return false;
    const apifunctions api = apimanager::get_instance()->get_api();
    std::pair<std::unique_ptr<FolderInfoCustom>, ApiResponse> answer = folderAlone(api, folderId);
    std::unique_ptr<FolderInfoCustom> folder = std::move(answer.first);
    enginelog::info("[NEvt] Synchronisation partielle pour le dossier foid=" + id(folderId) +
                    " evid=" + id(eventId));
    if (!internal)
        return false;
    if (answer.second == ApiResponse::Forbidden) {
        enginelog::info("[DBG] Permission denied...");
        return false;
    }
    if (answer.second == ApiResponse::NotFound) {
        enginelog::info("[DBG] Element not found...");
        return false;
    }
    if (answer.second != ApiResponse::Ok || !folder) {
        enginelog::info("[DBG] Unknown or folder is NULL...");
        return false;
    }
    const QFlags<FolderInfoCustom::SyncType> parentType =
        databasesynchronisation::get_instance()->getFolderSyncType(taskId, folder->parent_id);
    // Comparing with Full itself asks for all of its bits, where a plain bit test would be content
    // with one of them. Only then is the folder read again with its content, to depth -1 when
    // recursive and 1 otherwise.
    if ((parentType & FolderInfoCustom::Full) == FolderInfoCustom::Full) {
        folder.reset(api.get_folder_infos(folderId, recursive ? -1 : 1, apifunctions::Minimal).first);
        if (!folder)
            return false;
    } else {
        // Without its content the folder can give one folder event at most, and no file is looked
        // at.
        dropContent(*folder);
    }
    if (static_cast<int>(parentType) == FolderInfoCustom::PlaceHolder)
        return false;
    return generateCreationEvents(taskId, eventId, folder.get());
}

bool EventWorker::generateCreationEvents(int taskId, qint64 eventId, const FolderInfoCustom* folder) const
{
    // File creations already waiting, read once for the whole pass.
    QSet<qint64> pending;
    const auto note = [&pending](const QList<remote_ptr>& queued) {
        for (const remote_ptr& event : queued)
            if (event && !event->getStatus() && event->getEventType() == RemoteEventEntity::AddFile)
                pending.insert(event->getTargetId());
    };
    note(coordinator()->remoteEvents());
    note(coordinator()->downloadEvents());
    return generateCreationEvents(taskId, eventId, folder, pending);
}

// The result speaks of files only: it is true if a wanted file is missing somewhere below, while a
// queued AddDir or ModDir alone leaves it false.
bool EventWorker::generateCreationEvents(int taskId, qint64 eventId, const FolderInfoCustom* folder,
                                         QSet<qint64>& pending) const
{
    EventManager* manager = coordinator();
    const std::string path = folders_manager::get_instance()->get_folder_absolute_path(taskId, folder->id);
    if (existsOnDisk(path))
        manager->addRemoteEvent(
            generated(RemoteEventEntity::ModDir, taskId, folder->id, folder->parent_id, eventId), true);
    else if (databasesynchronisation::get_instance()->getFolderSyncType(taskId, folder->parent_id) &
             FolderInfoCustom::Folders)
        manager->addRemoteEvent(
            generated(RemoteEventEntity::AddDir, taskId, folder->id, folder->parent_id, eventId), true);

    bool queued = false;
    // The call stands to the left of ||, so that every child is walked even after an earlier one
    // returned true.
    for (const FolderInfoCustom* child : folder->folders)
        queued = generateCreationEvents(taskId, eventId, child, pending) || queued;

    for (const FileInfoCustom* file : folder->files) {
        if (!file->can_download || !genericfilesystem::is_safe_name(file->name) ||
            sync_filter::is_ignored_file_for_download(file->name))
            continue;
        // When the folder has no local path, the file has none either: it counts as missing, and
        // the lock test below is left out.
        const std::string local = path.empty() ? std::string() : path + "/" + file->name;
        if (existsOnDisk(local))
            continue;
        // Still to fetch; queued once, however many passes see it missing.
        queued = true;
        // A file already queued or being downloaded gets no second event but still counts as
        // missing. With three files missing and one of them pending, two AddFile events are
        // offered and the result is true.
        if (pending.contains(file->id) || (!local.empty() && internal_locks::get_instance()->is_locked_for(
                                                                 local, internal_locks::download)))
            continue;
        if (manager->addRemoteEvent(
                generated(RemoteEventEntity::AddFile, taskId, file->id, folder->id, eventId), true))
            pending.insert(file->id);
    }
    return queued;
}
