// The local folder move road: a synchronised folder renamed or moved on disk
// is renamed or moved on the platform and in both trees; a change the
// platform refuses is undone on disk, announced as the client's own.
#include "engine/EventManager.h"
#include "engine/EventWorker.h"
#include "engine/executor_log.h"
#include "engine/executor_seams.h"
#include "engine/revert_path.h"

#include "MiscClasses/genericfilesystem.h"
#include "api/apimanager.h"
#include "errors/error_manager.h"
#include "model/folders_manager.h"
#include "model/notsynced_items.h"
#include "model/state_manager.h"
#include "storage/databasesynchronisation.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QThread>
#include <memory>

namespace {

constexpr int BATCH_SIZE = 50;

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string s(const QString& text)
{
    return text.toStdString();
}

void setBadge(int task, const std::string& path, FileStatus::FileStatus state, bool notify)
{
    state_manager::get_instance()->set_state(task, path, state, notify);
}

// Names the content walk after a rename never turns into events; hidden
// components count below the task folder only.
bool contentSkips(const QString& base, const QString& path, const QString& name)
{
    // The part up to the task folder is cut off first: with base /home/u/.data/Docs, the path
    // /home/u/.data/Docs/a/x.txt is judged as /a/x.txt and .data does not hide it. The added slash
    // keeps a sibling such as Docs2 from matching. A path outside the base is judged whole.
    const QString below = path.startsWith(base + QLatin1Char('/')) ? path.mid(base.size()) : path;
    for (const QString& part : below.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part.startsWith(QLatin1Char('.')))
            return true;
    // Temporary and backup names are told by the last component alone: plan.txt~ ends in a tilde,
    // ~$plan.docx is the owner file Office keeps beside an open document.
    return name.contains(QLatin1String(".sb-")) || name.endsWith(QLatin1Char('~')) ||
           name.startsWith(QLatin1String("~$"));
}

// The platform's id of a folder path: the task folder itself is the remote root.
long long folderIdOf(folders_manager* folders, int task, const std::string& base, const std::string& path)
{
    if (path == base)
        return folders->get_base_directory_id(task, true);
    return folders->get_path_id(task, path, false, true, false);
}

// The absolute local path of a recorded folder: the remote root is the task folder.
std::string folderPathOf(folders_manager* folders, int task, const std::string& base, long long id)
{
    if (id == folders->get_base_directory_id(task, true))
        return base;
    return folders->get_folder_absolute_path(task, id);
}

std::unique_ptr<FolderInfoCustom> remoteFolderInfo(const apifunctions& api, long long folder)
{
    const std::pair<FolderInfoCustom*, ApiResponse> answer =
        api.get_folder_infos(folder, 0, apifunctions::Minimal);
    // The object is taken over before the status is looked at, so it is freed on a failure too and
    // callers get null for anything but Ok.
    std::unique_ptr<FolderInfoCustom> info(answer.first);
    if (answer.second != ApiResponse::Ok)
        info.reset();
    return info;
}

} // namespace

// Tells a rename from a move by comparing the disk path with the database row, which still holds
// the old parent and name. The platform is changed first and the trees follow after its Ok;
// refusals go to putFolderBack or folderChangeFailed.
bool EventWorker::localFolderMoved(QSharedPointer<LocalEventEntity> event)
{
    const int task = event->getTaskId();
    const std::string path = event->getSourcePath();
    folders_manager* folders = folders_manager::get_instance();
    const apifunctions api = apimanager::get_instance()->get_api();
    const std::string base = folders->get_base_directory(task);
    setBadge(task, path, FileStatus::Synchronizing, true);

    if (event->getFolderId() == 0)
        event->setFolderId(folders->get_path_id(task, path, false, true, false));
    const long long folder = event->getFolderId();
    long long recordedParent = 0;
    std::string recordedName;
    {
        // The row is copied out before anything changes: the recorded parent and name are needed
        // later to undo the move and to see whether a rename is due as well.
        const std::unique_ptr<FolderInfoCustom> row(
            databasesynchronisation::get_instance()->get_folder(folder, task, false));
        if (!row) {
            executorlog::error("[LclE] Erreur, dossier absent en BDD, %0", *event);
            return false;
        }
        recordedParent = row->parent_id;
        recordedName = row->name;
    }

    const std::string newName = s(QDir(q(path)).dirName());
    const std::string parentPath = folderPathOf(folders, task, base, recordedParent);
    const std::string expected = parentPath + "/" + newName;
    // Recorded as Old under /base/A, a folder now at /base/A/New gives expected /base/A/New and is
    // a plain rename. At /base/B/New expected differs and the move road is taken. A folder whose
    // path has not changed at all also lands in the rename.
    if (expected == path)
        return renameMovedFolder(event, api, folder, newName, parentPath);

    const std::string newParentPath = path.substr(0, path.rfind('/'));
    const long long newParent = folderIdOf(folders, task, base, newParentPath);
    if (newParent == 0)
        return true;
    const std::pair<FolderInfoCustom*, ApiResponse> moved = api.moveFolder(folder, newParent);
    delete moved.first;
    if (moved.second == ApiResponse::Forbidden) {
        const std::unique_ptr<FolderInfoCustom> info = remoteFolderInfo(api, folder);
        executor_seams::warnMoveRefused(path);
        // Back under the recorded parent, under the platform's name.
        return putFolderBack(event, info.get(), parentPath);
    }
    if (moved.second == ApiResponse::NotFound) {
        // The new parent is gone from the platform while the folder is still
        // where it was: the move is undone, so that the deletion of the new
        // parent does not take the folder with it.
        const std::unique_ptr<FolderInfoCustom> info = remoteFolderInfo(api, folder);
        // The folder is put back only if the platform confirms the recorded parent. If not, or if
        // it gives no info, NotFound falls through to folderChangeFailed, whose default branch
        // logs the status before the Offline badge is set.
        if (info && info->parent_id == recordedParent) {
            executorlog::warning(
                "[LclE] Deplacement impossible, dossier de destination absent de la plateforme, retour "
                "en arriere, %0",
                *event);
            return putFolderBack(event, info.get(), parentPath);
        }
    }
    if (moved.second != ApiResponse::Ok)
        return folderChangeFailed(event, api, moved.second, "[LclE] Renommage impossible, %0");

    // Both trees take the move before a possible rename is sent, so if that rename fails they
    // still match what the platform has done.
    folders->moveFolderToLocalList(task, folder, newParent);
    folders->moveFolderToRemoteList(task, folder, newParent);
    // The platform's move keeps the name: a move that also renamed sends the rename too.
    if (newName != recordedName)
        return renameMovedFolder(event, api, folder, newName, newParentPath);
    setBadge(task, path, FolderInfoCustom::getFileStatus(task, path), true);
    walkMovedContent(event, false);
    return true;
}

// Finishes both a plain rename and the rename half of a move, so parentPath is the parent the
// platform now has, not always the recorded one. If /base/A/Old went to /base/B/New and the
// platform forbids the rename, the undo leads to /base/B/Old.
bool EventWorker::renameMovedFolder(const QSharedPointer<LocalEventEntity>& event, const apifunctions& api,
                                    long long folder, const std::string& newName,
                                    const std::string& parentPath)
{
    const int task = event->getTaskId();
    const std::string path = event->getSourcePath();
    const std::pair<FolderInfoCustom*, ApiResponse> renamed = api.rename_folder(folder, newName);
    delete renamed.first;
    if (renamed.second == ApiResponse::Forbidden) {
        const std::unique_ptr<FolderInfoCustom> info = remoteFolderInfo(api, folder);
        return putFolderBack(event, info.get(), parentPath);
    }
    if (renamed.second != ApiResponse::Ok)
        return folderChangeFailed(event, api, renamed.second,
                                  "[LclE] Renommage impossible, erreur inconnue, %0");

    folders_manager* folders = folders_manager::get_instance();
    folders->renameFolderToLocalList(task, folder, newName);
    folders->renameFolderToRemoteList(task, folder, newName);
    setBadge(task, path, FolderInfoCustom::getFileStatus(task, path), true);
    // Content events are generated only for a change the watcher reported; for other sources the
    // walk just sets badges.
    walkMovedContent(event, event->getSrcType() == LocalEventEntity::Watcher);
    return true;
}

// Returns false for every status, but in two ways. A bad token, a due payment, no connection or
// OtherError returns at once and leaves the badge as it is; the rest breaks out of the switch and
// gets the Offline badge.
bool EventWorker::folderChangeFailed(const QSharedPointer<LocalEventEntity>& event, const apifunctions& api,
                                     int status, const char* unknownError)
{
    const int task = event->getTaskId();
    const std::string path = event->getSourcePath();
    error_manager* errors = executor_seams::errorRegistry();
    switch (status) {
    case ApiResponse::InvalidToken:
        executorlog::warning("[LclE] Renommage impossible, token invalide, %0", *event);
        return false;
    case ApiResponse::PaymentRequired:
        executorlog::warning("[LclE] Renommage impossible, paiement requis, %0", *event);
        return false;
    case ApiResponse::OtherError:
        executorlog::error(unknownError, *event);
        return false;
    case ApiResponse::NoAnswer:
        executorlog::warning("[LclE] Renommage impossible, pas de connexion, %0", *event);
        return false;
    // Any other refusal is an error the user sees, never a success.
    case ApiResponse::AlreadyExists: {
        executorlog::warning("[LclE] Renommage impossible, dossier deja existant (casse differente), %0",
                             *event);
        apifunctions client = api;
        errors->handle_invalid_case_error(path, client, task);
        break;
    }
    case ApiResponse::InvalidName:
        executorlog::warning("[LclE] Renommage impossible, caracteres invalides, %0", *event);
        errors->handle_invalid_remote_name_error(path, task);
        break;
    default:
        enginelog::error(executorlog::withEvent(
            ("[LclE] Renommage impossible, statut inattendu " + std::to_string(status) + ", %0").c_str(),
            event->toString()));
        break;
    }
    setBadge(task, path, FileStatus::Offline, true);
    return false;
}

// Undoes the user's change on disk by moving the folder to the platform's name under parentPath.
// Without info that name is unknown, so nothing is moved and the event ends with true.
bool EventWorker::putFolderBack(const QSharedPointer<LocalEventEntity>& event, const FolderInfoCustom* info,
                                const std::string& parentPath)
{
    if (info == nullptr)
        return true;
    const int task = event->getTaskId();
    const std::string path = event->getSourcePath();
    const std::string base = folders_manager::get_instance()->get_base_directory(task);
    const std::string restore = parentPath + "/" + info->name;
    // The platform's name becomes part of a local path, so it is checked together with both ends
    // of the move before any event is announced or the disk is touched.
    if (!genericfilesystem::is_safe_name(info->name) || !revert_path_allowed(base, path) ||
        !revert_path_allowed(base, restore)) {
        executorlog::error("[LclE] Retour en arriere impossible, chemin refuse, %0", *event);
        return false;
    }

    const auto counter = [&](const std::string& at,
                             LocalEventEntity::EventType type = LocalEventEntity::Add) {
        LocalEventEntity own(LocalEventEntity::Counter);
        own.setEventType(type);
        own.setSourcePath(at);
        own.setTaskId(task);
        own.setParentId(info->parent_id);
        coordinator()->addCounterEvent(own);
        return own;
    };
    QList<LocalEventEntity> announced;
    // All announcements come before the move, because the watcher can report the change as soon as
    // it happens, and because the walk needs the old path while it still exists.
    announced.append(counter(restore));
    // The user's path goes away too: that is the client's own change as well.
    announced.append(counter(path, LocalEventEntity::Delete));
    const QString from = q(path);
    QDirIterator walk(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString entry = walk.next();
        // The old prefix is swapped for the new one: with path /base/B/New and restore
        // /base/A/Old, the entry /base/B/New/x/y.txt is announced as /base/A/Old/x/y.txt.
        announced.append(counter(restore + s(entry.mid(from.size()))));
    }

    // Never onto something that took the place meanwhile: nothing is merged or replaced.
    GenericFSError error;
    if (!genericfilesystem::exists(restore) && genericfilesystem::move(path, restore, error)) {
        // The user's name is gone from the disk, and with it what was left out there.
        notsynced_items::instance().forget(path);
        enginelog::info("[LclE] Dossier remis en place, \"" + restore + "\", " + event->toString());
        return true;
    }
    // The folder was not put back, so the announcements are withdrawn; left in place they could
    // make a later change by the user on these paths pass for the client's own.
    for (const LocalEventEntity& own : announced)
        coordinator()->removeCounterEvent(own);
    executorlog::error("[LclE] Retour en arriere impossible, %0", *event);
    return false;
}

// Marks the entries below the folder as Ok and, if asked, queues an Add event for each one that is
// not filtered out. The iterator goes into subfolders but not through links to folders.
void EventWorker::walkMovedContent(const QSharedPointer<LocalEventEntity>& event, bool withEvents)
{
    const int task = event->getTaskId();
    const QString folder = q(event->getSourcePath());
    const QString base = q(folders_manager::get_instance()->get_base_directory(task));
    int files = 0;
    int folders = 0;
    QList<LocalEventEntity> batch;
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        const QFileInfo info = walk.fileInfo();
        // Comes before the filters, so hidden, temporary and linked entries get the badge too
        // although they give no event.
        setBadge(task, s(path), FileStatus::Ok, false);
        if (!withEvents || info.isSymLink() || contentSkips(base, path, info.fileName()))
            continue;
        LocalEventEntity created(LocalEventEntity::Generated);
        created.setEventType(LocalEventEntity::Add);
        created.setSourcePath(s(path));
        created.setTaskId(task);
        created.setIsFile(!info.isDir());
        batch.append(created);
        ++(info.isDir() ? folders : files);
        // Events go out in groups: 120 entries make two batches of 50 in the loop and a last one
        // of 20 after it. Between batches processEvents lets pending Qt events of this thread run,
        // so a long walk does not hold them up.
        if (batch.size() >= BATCH_SIZE) {
            queueGeneratedEvents(batch);
            batch.clear();
            QThread::msleep(10);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
    if (!batch.isEmpty()) {
        queueGeneratedEvents(batch);
        QThread::msleep(5);
    }
    // The counters cover queued entries alone, so a walk without events logs nothing.
    if (files + folders > 0)
        enginelog::info("[LclE] Folder renamed: generated " + std::to_string(folders) + " subfolders + " +
                        std::to_string(files) + " files for: " + s(folder));
}
