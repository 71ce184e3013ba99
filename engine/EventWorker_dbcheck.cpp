// The database check: repairs one remote file row without GUID at a time
// and queues itself again for the same task, or, once none is left, checks
// the folders below the account's roots against the task's folder cache.
#include "engine/EventManager.h"
#include "engine/EventWorker.h"
#include "engine/enginelog.h"
#include "engine/task_registry_access.h"

#include "api/apimanager.h"
#include "model/FileInfoCustom.h"
#include "storage/databasesynchronisation.h"

#include <QString>
#include <algorithm>
#include <memory>

namespace {

using E = RemoteEventEntity;

std::string text(const char* format, long long a)
{
    return QString::fromUtf8(format).arg(a).toStdString();
}

std::string text(const char* format, long long a, long long b)
{
    // The first arg fills %1 and the second %2. Chaining is sound because both values are numbers:
    // inserted text containing a % marker could be replaced by the second call.
    return QString::fromUtf8(format).arg(a).arg(b).toStdString();
}

} // namespace

// Each call handles at most one row. Success queues the next check; a failed request or database
// write returns false with the status unset and queues nothing, so the chain stops there.
bool EventWorker::checkDatabaseError(QSharedPointer<RemoteEventEntity> event)
{
    auto* db = databasesynchronisation::get_instance();
    const apifunctions api = apimanager::get_instance()->get_api();
    const int task = event->getTaskId();
    long long file = 0;
    int rowTask = 0;
    // Fills file and rowTask when it finds a row. When it finds none, the repair is finished and
    // the root folders are checked instead.
    if (!db->getFileWithoutGuid(task, file, rowTask))
        return checkRootFolders(event, api);

    // The next check stays on this event's task (the row's own when the
    // event names none): a chain never wanders to another task.
    const int next = task != 0 ? task : rowTask;
    enginelog::info(text("[CMF] un fichier n'a pas de GUID, fichier:%1", file));
    QString guid;
    int status = 0;
    if (!api.getFileGuid(file, guid, status)) {
        // Only 403 and 404 show that this account can no longer reach the file, so only they
        // delete the row. Another code may be a passing failure, and the row is kept.
        if (status == 403)
            enginelog::info(text("[CMF] fichier non autorise, suppression de la BDD, fichier:%1", file));
        else if (status == 404)
            enginelog::info(text("[CMF] fichier supprime, suppression de la BDD, fichier:%1", file));
        else {
            enginelog::warn(text("[CMF] la requete de GUID a echoue, fichier:%1 code:%2", file, status));
            return false;
        }
        event->setStatus(true);
        // Without the deletion, the check queued on the next line would find the same row again.
        db->delete_file(file, rowTask, false);
        coordinator()->addGeneratedEvent(E::DatabaseCheck, next, 0, 0, {}, 0, true);
        return true;
    }
    QList<long long> versions;
    if (!api.getFileVersions(file, versions, status)) {
        enginelog::warn(text("[CMF] la requete de versions a echoue, fichier:%1 code:%2", file, status));
        return false;
    }
    // For file 10 with versions 8, 10 and 12, newest becomes 12 and 8 and 10 remain to be removed.
    // If the cache has no row for 12, newest goes back to 10 and only 8 is removed. An empty list
    // leaves file as newest and removes nothing.
    long long newest = file;
    for (const long long version : versions)
        newest = std::max(newest, version);
    versions.removeAll(newest);
    // A newest version the cache holds no row of (the file changed since it
    // was cached): the row found takes the GUID and stays, or the next check
    // would find it again, forever.
    if (newest != file && !std::unique_ptr<FileInfoCustom>(db->getFile(newest, rowTask, false))) {
        versions.removeAll(file);
        newest = file;
    }
    // The GUID is saved before the duplicates go, so a failure here loses no row. If the removal
    // below fails, the GUID is already stored.
    if (!db->setFileGuid(newest, guid)) {
        enginelog::warn(text("[CMF] impossible de definir , fichier:%1", newest));
        return false;
    }
    int removed = 0;
    if (!db->removeFiles(versions, false, &removed)) {
        enginelog::warn(text("[CMF] impossible de supprimer les doublons , fichier=%1", newest));
        return false;
    }
    enginelog::info(text("[CMF] entree BDD nettoyee , fichier:%1 doublons_supprimes:%2", newest, removed));
    coordinator()->addGeneratedEvent(E::DatabaseCheck, next, 0, 0, {}, 0, true);
    event->setStatus(true);
    return true;
}

bool EventWorker::checkRootFolders(const QSharedPointer<RemoteEventEntity>& event, const apifunctions& api)
{
    enginelog::info("[CMF] Consultation des dossiers racines");
    // The event's task; every registered task for a check that names none.
    QList<int> tasks;
    if (event->getTaskId() != 0)
        tasks.push_back(event->getTaskId());
    else
        for (const SyncTask& registered : task_registry_access::tasks())
            tasks.push_back(registered.taskId);
    QList<QSharedPointer<FolderInfoCustom>> roots;
    // The roots are requested once and compared with every task in the list. If the request fails,
    // no task is checked, yet the event still ends as done.
    if (api.getRoots(roots)) {
        for (const int task : tasks)
            checkRootFoldersOfTask(roots, task);
    }
    event->setStatus(true);
    return true;
}

void EventWorker::checkRootFoldersOfTask(const QList<QSharedPointer<FolderInfoCustom>>& roots, int task)
{
    auto* db = databasesynchronisation::get_instance();
    for (const QSharedPointer<FolderInfoCustom>& root : roots) {
        if (root.isNull()) {
            enginelog::warn("[CMF] Dossier racine null détecté, ignoré");
            continue;
        }
        // A root without the Folders flag is passed over whole, so its folders cause no events.
        if (!root->sync_type.testFlag(FolderInfoCustom::Folders))
            continue;
        for (const FolderInfoCustom* folder : root->folders) {
            if (folder == nullptr) {
                enginelog::warn("[CMF] Dossier distant null détecté, ignoré");
                continue;
            }
            // The search is limited to this task, so a folder cached for another task counts as
            // missing here. The unique_ptr frees the row after each turn.
            const std::unique_ptr<FolderInfoCustom> cached(db->get_folder(folder->id, task, true));
            const QString name = QString::fromStdString(folder->name);
            if (!cached) {
                enginelog::info(
                    QString::fromUtf8("[CMF] Un dossier racine n'existe pas, g?n?ration d'un "
                                      "?v?nement de cr?ation de dossier, dossier=%1 nom=\"%2\" "
                                      "parent=%3")
                        .arg(QString::number(folder->id), name, QString::number(folder->parent_id))
                        .toStdString());
                // The cache is not written here: the generated event carries the platform's id and
                // parent, and adding the folder is left to its handling.
                coordinator()->addGeneratedEvent(E::AddDir, task, folder->id, folder->parent_id, {}, 0,
                                                 false);
            } else if (cached->parent_id != folder->parent_id) {
                enginelog::info(QString::fromUtf8("[CMF] Un dossier racine est mal plac?, g?n?ration d'un "
                                                  "?v?nement de modification de dossier, dossier=%1 "
                                                  "nom=\"%2\" ancien_parent=%3 nouveau_parent=%4")
                                    .arg(QString::number(folder->id), name,
                                         QString::number(cached->parent_id),
                                         QString::number(folder->parent_id))
                                    .toStdString());
                // With cached parent 10 and platform parent 20, the event carries 20. Equal
                // parents generate nothing, even if the names differ, because only the parent is
                // compared.
                coordinator()->addGeneratedEvent(E::ModDir, task, folder->id, folder->parent_id, {}, 0,
                                                 false);
            }
        }
    }
}
