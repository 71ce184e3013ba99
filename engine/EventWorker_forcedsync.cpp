// Partial synchronisations the platform orders: fetch a folder again from
// the platform, or send up what exists locally and the platform lacks.
#include "engine/EventManager.h"
#include "engine/EventWorker.h"
#include "engine/enginelog.h"

#include "MiscClasses/genericfilesystem.h"
#include "api/apimanager.h"
#include "model/folders_manager.h"
#include "model/sync_filter.h"
#include "storage/databasesynchronisation.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>
#include <memory>

namespace {

std::string id(long long value)
{
    return std::to_string(value);
}

// An order concerns this client when the current account is the event's author or its target. The
// account id is text, so the numeric target is converted before the comparison. The empty-id test
// keeps an event without an author from matching when no account is known.
bool concernsUs(const RemoteEventEntity& event)
{
    const std::string account = apimanager::get_instance()->get_account().id;
    return !account.empty() && (event.getAuthorId() == account || id(event.getTargetId()) == account);
}

// The folder's local path with doubled separators undone; "" when it is not
// a real folder inside the task folder.
std::string localFolder(int task, long long folder)
{
    // Doubled separators of both styles are reduced, so /t//a becomes /t/a. An empty result means
    // something different to each caller: processRecursiveFolder goes on as for a folder with no
    // local copy, processRecursiveLocalFolder stops.
    folders_manager* folders = folders_manager::get_instance();
    QString path = QString::fromStdString(folders->get_folder_absolute_path(task, folder));
    path.replace(QLatin1String("//"), QLatin1String("/"));
    path.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    return path.toStdString();
}

// A path that is itself a link is refused, because working in it would act on the place it points
// to. Only the last component is tested for being a link.
bool insideTask(int task, const std::string& path)
{
    const std::string base = folders_manager::get_instance()->get_base_directory(task);
    return genericfilesystem::is_sub_path(base, path, true) &&
           !QFileInfo(QString::fromStdString(path)).isSymLink();
}

// Looks at the disk and not at the trees: an entry the trees still list but that is gone from disk
// counts as missing.
bool existsAt(const std::string& path, const std::string& name)
{
    return QFileInfo::exists(QString::fromStdString(path + "/" + name));
}

// Callers pass checkVersion as true for files and false for folders.
void queueRemote(EventManager* manager, RemoteEventEntity::EventType type, int task, long long target,
                 long long parent, bool checkVersion)
{
    RemoteEventEntity event(RemoteEventEntity::Generated);
    event.setEventType(type);
    event.setTaskId(task);
    event.setTargetId(target);
    event.setParentId(parent);
    event.setCheckVersion(checkVersion);
    manager->addRemoteEvent(event, true);
}

// Returns whether the caller must stop; verdict is then the value the caller returns. A missing or
// forbidden folder gives true, the same as a finished order, and other failures give false. An Ok
// status without a folder is a failure too, so callers may dereference the folder once this
// returned false.
bool listingFailed(ApiResponse status, const FolderInfoCustom* folder, long long folderId, bool& verdict)
{
    if (status == ApiResponse::NotFound) {
        enginelog::info("[TVEvt] Le dossier n'existe pas sur la plateforme foid=" + id(folderId));
        verdict = true;
        return true;
    }
    if (status == ApiResponse::Forbidden) {
        enginelog::info("[TVEvt] Vous n'avez pas les droits foid=" + id(folderId));
        verdict = true;
        return true;
    }
    if (status != ApiResponse::Ok || !folder) {
        enginelog::info("[TVEvt] Une erreur est survenue code=" + std::to_string(static_cast<int>(status)) +
                        " foid=" + id(folderId));
        verdict = false;
        return true;
    }
    return false;
}

LocalEventEntity localAdd(int task, const QString& path, bool file)
{
    LocalEventEntity event(LocalEventEntity::Generated);
    event.setEventType(LocalEventEntity::Add);
    event.setTaskId(task);
    event.setSourcePath(path.toStdString());
    event.setIsFile(file);
    return event;
}

// Selects no type of entry by itself, so each use adds Dirs, Files or both. Hidden is absent, so
// on Unix names that begin with a dot, such as the .bcd_cache markers, are not listed and not sent
// up.
constexpr QDir::Filters VISIBLE_ENTRIES = QDir::NoSymLinks | QDir::NoDotAndDotDot;

} // namespace

// Returns true in every case: an order for another account needs no work, and the result of
// processRecursiveFolder is not passed on, so a failed listing shows only in the log.
bool EventWorker::forceSyncOnFolder(QSharedPointer<RemoteEventEntity> event)
{
    if (!concernsUs(*event)) {
        enginelog::info(
            "[TVEvt] L'evenement de synchronisation partielle forcee de Brindlecove Ruved ne nous "
            "concerne pas.");
        return true;
    }
    const bool recursive = event->getSpecialType() == RemoteEventEntity::RecursivePartialSync;
    const std::string tail = id(event->getTargetId()) + " evid=" + id(event->getEventId());
    enginelog::info(
        std::string(recursive ? "[TVEvt] Synchronisation partielle recursive forcee pour le dossier foid="
                              : "[TVEvt] Synchronisation partielle non recursive forcee pour le dossier "
                                "foid=") +
        tail);
    // This may give 0 when the folder belongs to no known task; processRecursiveFolder then looks
    // for the task through the parent.
    event->setTaskId(databasesynchronisation::get_instance()->getTaskIdFromFolderId(event->getTargetId()));
    processRecursiveFolder(event->getTargetId(), event->getTaskId(), recursive);
    enginelog::info("[TVEvt] Fin de la synchronisation partielle forcee pour le dossier foid=" + tail);
    return true;
}

// Lists one folder on the platform and queues creation events for children absent from disk;
// nothing is downloaded here. In recursive mode each subfolder gets its own listing request. False
// means that no task was found, that the local path lies outside the task, or that the listing
// failed for a reason other than a missing or forbidden folder.
bool EventWorker::processRecursiveFolder(qint64 folderId, int taskId, bool recursive)
{
    const apifunctions api = apimanager::get_instance()->get_api();
    const std::pair<FolderInfoCustom*, ApiResponse> answer =
        api.get_folder_infos(folderId, 1, apifunctions::Minimal);
    const std::unique_ptr<FolderInfoCustom> folder(answer.first);
    bool verdict = false;
    if (listingFailed(answer.second, folder.get(), folderId, verdict))
        return verdict;

    int task = taskId;
    // The folder is taken into its parent's task, and its own AddDir is queued ahead of those for
    // its children. If the parent has no task either, nothing is queued.
    if (task == 0) {
        task = databasesynchronisation::get_instance()->getTaskIdFromFolderId(folder->parent_id);
        if (task == 0)
            return false;
        queueRemote(coordinator(), RemoteEventEntity::AddDir, task, folderId, folder->parent_id, false);
    }
    // An empty path is accepted: the folder has no local place yet, and its acceptable children
    // are queued without a look at the disk. A path that exists but fails insideTask ends the
    // call.
    std::string path = localFolder(task, folderId);
    if (!path.empty() && !insideTask(task, path))
        return false;
    enginelog::info("[TVEvt] Synchronisation partielle recursive foid=" + id(folderId) +
                    " taid=" + std::to_string(task) +
                    (path.empty() ? "fona=\"" + folder->name + "\"" : " fona=\"" + path + "\""));

    EventManager* manager = coordinator();
    for (const FolderInfoCustom* child : folder->folders) {
        // The name comes from the platform and is joined to a local path, so an unsafe one is
        // skipped together with its whole subtree. A child without a parent is skipped because the
        // parent's id is read below.
        if (!child->parent || !genericfilesystem::is_safe_name(child->name))
            continue;
        if (path.empty() || !existsAt(path, child->name))
            queueRemote(coordinator(), RemoteEventEntity::AddDir, task, child->id, child->parent->id, false);
        // Subfolders already on disk are entered too, since something deeper may be missing. The
        // result is ignored, so one subfolder that fails does not stop its siblings.
        if (recursive)
            processRecursiveFolder(child->id, task, true);
    }
    for (const FileInfoCustom* file : folder->files) {
        // A file that may not be downloaded is skipped alone.
        if (!file->can_download || !genericfilesystem::is_safe_name(file->name) ||
            sync_filter::is_ignored_file_for_download(file->name))
            continue;
        // A file whose creation is already among the remote events is not queued a second time.
        if ((path.empty() || !existsAt(path, file->name)) &&
            !manager->hasRemoteFileEventCreation(file->id, false))
            queueRemote(coordinator(), RemoteEventEntity::AddFile, task, file->id, folderId, true);
    }
    return true;
}

// Sends up what exists on disk and not on the platform. Unlike forceSyncOnFolder it makes the
// listing itself and returns the verdict when that fails, so some failures give false. The result
// of the walk that follows is ignored.
bool EventWorker::forceLocalSyncOnFolder(QSharedPointer<RemoteEventEntity> event)
{
    if (!concernsUs(*event)) {
        enginelog::info(
            "[TVEvt] L'evenement de synchronisation partielle forcee de Brindlecove Ruved ne nous "
            "concerne pas.");
        return true;
    }
    const bool recursive = event->getSpecialType() == RemoteEventEntity::RecursivePartialSync;
    const long long target = event->getTargetId();
    const std::string tail = id(target) + " evid=" + id(event->getEventId());
    enginelog::info(
        std::string(
            recursive
                ? "[TVEvt] Synchronisation partielle recursive forcee locale pour le dossier foid="
                : "[TVEvt] Synchronisation partielle non recursive forcee locale pour le dossier foid=") +
        tail);
    event->setTaskId(databasesynchronisation::get_instance()->getTaskIdFromFolderId(target));
    const apifunctions api = apimanager::get_instance()->get_api();
    const std::pair<FolderInfoCustom*, ApiResponse> answer =
        api.get_folder_infos(target, -1, apifunctions::Minimal);
    // Owns the listing for the whole walk: processRecursiveLocalFolder works on raw pointers taken
    // from it and makes no request of its own.
    const std::unique_ptr<FolderInfoCustom> folder(answer.first);
    bool verdict = false;
    if (listingFailed(answer.second, folder.get(), target, verdict))
        return verdict;
    processRecursiveLocalFolder(folder.get(), event->getTaskId(), recursive);
    enginelog::info("[TVEvt] Fin de la synchronisation partielle forcee locale pour le dossier foid=" + tail);
    return true;
}

// Compares the folder's names on disk with those in the listing and queues Add events for the
// local ones left over. False means there is no usable local folder inside the task; in the
// recursion that merely skips the child.
bool EventWorker::processRecursiveLocalFolder(FolderInfoCustom* folder, int taskId, bool recursive)
{
    if (!folder)
        return false;
    const std::string path = localFolder(taskId, folder->id);
    if (path.empty() || !insideTask(taskId, path))
        return false;
    enginelog::info(std::string(recursive ? "[TVEvt] Synchronisation partielle locale recursive fona=\""
                                          : "[TVEvt] Synchronisation partielle locale fona=\"") +
                    path + "\" taid=" + std::to_string(taskId));

    const QDir dir(QString::fromStdString(path));
    QStringList folders = dir.entryList(QDir::Dirs | VISIBLE_ENTRIES, QDir::Unsorted);
    QStringList files = dir.entryList(QDir::Files | VISIBLE_ENTRIES, QDir::Unsorted);
    // What remains once the platform's names are struck out exists only on disk: with a, b and c
    // on disk and a and b on the platform, c remains. Names are compared exactly, case included.
    for (FolderInfoCustom* child : folder->folders) {
        folders.removeAll(QString::fromStdString(child->name));
        // This enters only folders the platform has. A folder found only on disk is walked further
        // down with its content, even when the order is not recursive.
        if (recursive)
            processRecursiveLocalFolder(child, taskId, true);
    }
    for (const FileInfoCustom* file : folder->files)
        files.removeAll(QString::fromStdString(file->name));

    folders_manager* trees = folders_manager::get_instance();
    databasesynchronisation* db = databasesynchronisation::get_instance();
    EventManager* manager = coordinator();
    for (const QString& name : folders) {
        const QString m = dir.filePath(name);
        const std::string native = m.toStdString();
        enginelog::info("[TVEvt] Evenement de creation de dossier fona=\"" + native + "\"");
        // Old entries for this path leave the trees before the event is queued, so the folder is
        // not announced as new while the caches still hold it. The last flag of get_path_id picks
        // the platform tree or the local one, and an id of 0 means there is no entry to remove.
        if (const long long remote = trees->get_path_id(taskId, native, false, true, true))
            trees->remove_folder_from_remote_list(taskId, remote);
        if (const long long local = trees->get_path_id(taskId, native, false, true, false))
            db->delete_folder(local, taskId, true);
        manager->addLocalEvent(localAdd(taskId, m, false));
        // The folder's own event is queued first, then those for its content. All of it lies under
        // a folder the platform lacks, so no comparison of names is needed here.
        QDirIterator below(m, QDir::Dirs | QDir::Files | VISIBLE_ENTRIES, QDirIterator::Subdirectories);
        while (below.hasNext()) {
            const QString entry = below.next();
            manager->addLocalEvent(localAdd(taskId, entry, !below.fileInfo().isDir()));
        }
    }
    for (const QString& name : files) {
        const QString m = dir.filePath(name);
        const std::string native = m.toStdString();
        enginelog::info("[TVEvt] Evenement de creation de fichier fina=\"" + native + "\"");
        // As for folders, both old entries go before the event; the two middle flags are swapped
        // to look for a file.
        if (const long long remote = trees->get_path_id(taskId, native, true, false, true))
            trees->remove_file_from_remote_list(taskId, remote);
        if (const long long local = trees->get_path_id(taskId, native, true, false, false))
            db->delete_file(local, taskId, true);
        manager->addLocalEvent(localAdd(taskId, m, true));
    }
    return true;
}
