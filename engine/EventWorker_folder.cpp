// The folder side of the local creation road: path recovery, the remote
// folder, its cache marker and the expansion of a folder that arrived with
// content.
#include "engine/EventManager.h"
#include "engine/EventWorker.h"
#include "engine/executor_log.h"
#include "engine/executor_seams.h"

#include "MiscClasses/genericfilesystem.h"
#include "api/apiresponse.h"
#include "api/cache_platform_client.h"
#include "api/serverconfig.h"
#include "errors/error_manager.h"
#include "model/folders_manager.h"
#include "model/notsynced_items.h"
#include "model/state_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

// These two limits bound the by-name search in recoverFolderPath, whichever is reached first: 3000
// folders examined or 200 ms elapsed. They keep a large task folder from being walked to its end
// for one event, at the price that a folder lying further on is not found.
constexpr int SEARCH_MAX_ENTRIES = 3000;
constexpr qint64 SEARCH_MAX_MS = 200;
// A stale count matters when its time stamp is at most 60000 ms old and the count has reached 3.
// With now at 100000, a count of 3 stamped 40000 qualifies; stamped 39999, or with a count of 2,
// it does not.
constexpr qint64 STALE_WINDOW_MS = 60000;
constexpr int STALE_THRESHOLD = 3;
constexpr int BATCH_SIZE = 50;

// Both conversions go through UTF-8, so accented names survive the round trip.
QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string s(const QString& text)
{
    return text.toStdString();
}

// An empty base means the task folder is unknown, and then no path counts as inside. Callers test
// this before they adopt a path, write a marker or delete, so an unknown task folder makes them
// hold back.
bool inTask(const std::string& base, const QString& path)
{
    return !base.empty() && genericfilesystem::is_sub_path(base, s(path), false);
}

void setBadge(int task, const std::string& path, FileStatus::FileStatus state)
{
    state_manager::get_instance()->set_state(task, path, state, true);
}

// Names the expansion never turns into events. Hidden components are looked
// for below the task folder only: a task folder inside a hidden folder still
// expands.
bool expansionSkips(const QString& base, const QString& path, const QString& name)
{
    // Cutting at base.size() keeps the slash, and SkipEmptyParts discards the empty part it
    // yields. With base /u/.x/task, the path /u/.x/task/a/.git/b becomes /a/.git/b, and the part
    // .git rejects it. A path not under base is examined whole.
    const QString below =
        !base.isEmpty() && path.startsWith(base + QLatin1Char('/')) ? path.mid(base.size()) : path;
    const QStringList parts = below.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Each component is tested, not just the last, because the walk in expandFolderContent still
    // descends into hidden folders and reports what lies in them.
    for (const QString& part : parts)
        if (part.startsWith(QLatin1Char('.')))
            return true;
    return name.contains(QLatin1String(".sb-")) || name.endsWith(QLatin1Char('~')) ||
           name.startsWith(QLatin1String("~$"));
}

} // namespace

// Tries the path as given, then its cleaned form, then the same name in another case in the
// parent, then a search of the task. A folder found this way replaces the event's source path.
// False comes back only when the parent is missing and the event has been dropped; otherwise the
// caller goes on, even with a path that was not found. corrected is set for a folder found under
// another case or in another place, not for a merely cleaned path, and is never reset here.
bool EventWorker::recoverFolderPath(const QSharedPointer<LocalEventEntity>& event, const std::string& base,
                                    bool& corrected)
{
    const QString path = q(event->getSourcePath());
    if (QDir(path).exists())
        return true;

    // cleanPath works on the text alone, so /t/a//b/../c becomes /t/a/c. Enough .. parts could
    // lead out of the task folder, hence the inTask test before the result is adopted.
    const QString cleaned = QDir::cleanPath(path);
    if (QDir(cleaned).exists() && inTask(base, cleaned)) {
        event->setSourcePath(s(cleaned));
        enginelog::info("[LclE] Normalized folder path: " + s(path) + " \xE2\x86\x92 " + s(cleaned));
        return true;
    }

    const QFileInfo info(cleaned);
    const QString name = info.fileName();
    const QString parent = info.absolutePath();
    if (!QDir(parent).exists()) {
        enginelog::info("[LclE] Dropping folder CREATE event (parent doesn't exist): " + s(path));
        event->dropEvent();
        return false;
    }

    bool candidateSeen = false;
    const QFileInfoList entries =
        QDir(parent).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const QString candidate = entry.absoluteFilePath();
        if (!genericfilesystem::is_safe_name(s(entry.fileName())) || !inTask(base, candidate))
            continue;
        // Set before the second look at the disk: a candidate that vanished since the listing
        // leaves the path as it was, yet still ends the recovery without the wider search.
        candidateSeen = true;
        if (QDir(candidate).exists()) {
            event->setSourcePath(s(candidate));
            enginelog::info("[LclE] Folder exists on disk, updating path: " + s(path) + " \xE2\x86\x92 " +
                            s(candidate));
            corrected = true;
            break;
        }
    }
    if (candidateSeen) {
        event->setIsProcess(true);
        return true;
    }

    // Moved elsewhere in the task? A bounded search, by name.
    bool taken = false;
    if (!base.empty()) {
        try {
            QElapsedTimer started;
            started.start();
            int examined = 0;
            QDirIterator walk(q(base), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (walk.hasNext() && examined < SEARCH_MAX_ENTRIES && started.elapsed() <= SEARCH_MAX_MS) {
                const QString found = walk.next();
                ++examined;
                if (walk.fileName().compare(name, Qt::CaseInsensitive) == 0 && QDir(found).exists() &&
                    inTask(base, found)) {
                    event->setSourcePath(s(found));
                    corrected = true;
                    taken = true;
                    break;
                }
            }
        } catch (...) {
            // The search is a best effort.
        }
    }
    if (!taken)
        enginelog::info("[LclE] Folder CREATE event path not found in parent, but parent exists - allowing "
                        "through: " +
                        s(path));
    return true;
}

// Adds the folder to the platform first, and touches the local tree, the badge and the marker only
// once an id came back. Failures are sorted by status, and a status without a case of its own is
// left to creationFinalStep. corrected says that the event's path had to be changed, and makes a
// watcher event expand its content.
bool EventWorker::localFolderCreated(const QSharedPointer<LocalEventEntity>& event, const apifunctions& api,
                                     bool corrected)
{
    event->setIsProcess(false);
    const int task = event->getTaskId();
    const std::string path = event->getSourcePath();
    folders_manager* folders = folders_manager::get_instance();
    if (!removeReplacedElement(event, false))
        return false;
    const cache_platform_client platform(api);
    const remote_folder_addition_result added = folders->add_folder_to_remote_list(task, path, platform);

    // The id alone decides success; the status is read only when the id is 0.
    if (added.folder_id != 0) {
        folders->add_folder_to_local_list(task, path, false);
        setBadge(task, path, FileStatus::Ok);
        // The marker is written only inside the task folder.
        if (inTask(folders->get_base_directory(task), q(path)))
            writeFolderCacheFile(path, added.folder_id);
        // Called outside the condition below, so the stale counts are used up even for an event
        // that does not expand.
        const bool content = staleContentSeen(path, task);
        // The events that expandFolderContent queues are Generated, not Watcher, so a subfolder it
        // announced does not start a second walk of the same content.
        if (event->getSrcType() == LocalEventEntity::Watcher && (corrected || content))
            expandFolderContent(event, folders->get_base_directory(task));
        return true;
    }

    switch (added.status) {
    case ApiResponse::Forbidden: {
        executorlog::warning("[LclE] Abandon evenement, droits insuffisants, %0", *event);
        setBadge(task, path, FileStatus::Offline);
        event->dropEvent();
        const std::shared_ptr<const serverconfig> config = executor_seams::serverConfig();
        if (config && !config->rights) {
            // Never the task folder itself, never outside it.
            const std::string base = folders->get_base_directory(task);
            // inTask comes first, so a path that fails it is never deleted. The error registry
            // hears of the refusal only when the deletion failed or was not attempted.
            const bool moved =
                inTask(base, q(path)) && genericfilesystem::delete_file_or_folder(path, true, false);
            if (!moved)
                executor_seams::errorRegistry()->handleInsufficientRemoteRight(
                    path, static_cast<unsigned int>(task));
        }
        return false;
    }
    case ApiResponse::InsufficientStorage:
        executorlog::warning("[LclE] Abandon evenement, probleme de quota ou d'espace, %0", *event);
        setBadge(task, path, FileStatus::Offline);
        event->dropEvent();
        return false;
    // No Offline badge here, unlike the other refusals: the folder is recorded as a case twin, for
    // example Photos beside an existing photos, and the event is dropped.
    case ApiResponse::AlreadyExists:
        executorlog::warning("[LclE] Abandon evenement, dossier deja existant (casse differente), %0",
                             *event);
        notsynced_items::instance().record(path, notsynced_items::reason::case_twin);
        event->dropEvent();
        return false;
    case ApiResponse::InvalidName:
        executorlog::warning("[LclE] Abandon evenement, caracteres invalides, %0", *event);
        notsynced_items::instance().record(path, notsynced_items::reason::invalid_name);
        executor_seams::errorRegistry()->handle_invalid_remote_name_error(path, task);
        setBadge(task, path, FileStatus::Offline);
        event->dropEvent();
        return false;
    // This case and the next return without dropEvent, unlike the refusals above, so the event is
    // not dropped although the creation failed.
    case ApiResponse::PaymentRequired:
        executorlog::warning("[LclE] Erreur, paiement requis, %0", *event);
        setBadge(task, path, FileStatus::Offline);
        return false;
    case ApiResponse::InvalidToken:
        executorlog::warning("[LclE] Erreur, token invalide, %0", *event);
        setBadge(task, path, FileStatus::Offline);
        return false;
    default:
        return creationFinalStep(event);
    }
}

// Leaves a marker whose name carries the platform id: folder 42 gets .42.bcd_cache. The caller
// must have checked that the folder lies inside the task.
void EventWorker::writeFolderCacheFile(const std::string& folder, long long folderId)
{
    const QString dir = q(folder);
    // Hidden is needed in the filter, because names that begin with a dot would otherwise be left
    // out of the listing.
    const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : names) {
        if (!name.contains(QLatin1String(".bcd_cache")))
            continue;
        if (genericfilesystem::is_safe_name(s(name)))
            coordinator()->addRemoveCacheFile(dir + QLatin1Char('/') + name);
        // At most one existing marker is handed over per call, since the loop ends at the first
        // name that matches, whether or not that name was accepted.
        break;
    }
    // The leading dot hides the marker; there is no separate hidden flag here.
    QFile marker(dir + QStringLiteral("/.") + QString::number(folderId) + QStringLiteral(".bcd_cache"));
    // ReadWrite creates a missing file and does not truncate an existing one. A failure is only
    // logged, and the folder creation still counts as done.
    if (marker.open(QIODevice::ReadWrite))
        marker.close();
    else
        enginelog::error("[LclE] Impossible de creer le fichier cache " + s(marker.fileName()));
}

// Reads the counts kept per folder and per task, and uses them up: take removes each entry
// consulted, whether or not it qualified, so a second call without new counts answers false. Both
// are consulted even when the first has settled the answer.
bool EventWorker::staleContentSeen(const std::string& folder, int task)
{
    const qint64 now = executor_seams::nowMs();
    bool content = false;
    const auto consult = [&](StaleCount found) {
        if (now - found.second <= STALE_WINDOW_MS && found.first >= STALE_THRESHOLD)
            content = true;
    };
    // absolutePath gives the containing folder and is applied twice: /t/a/b yields the key /t.
    const QString key = QFileInfo(QFileInfo(q(folder)).absolutePath()).absolutePath();
    if (staleFileEventsByFolder().contains(key))
        consult(staleFileEventsByFolder().take(key));
    if (staleFileEventsByTask().contains(task))
        consult(staleFileEventsByTask().take(task));
    return content;
}

// Queues an Add event for the entries at every depth below the folder, for content that arrived
// together with it. base serves only the name filter.
void EventWorker::expandFolderContent(const QSharedPointer<LocalEventEntity>& event, const std::string& base)
{
    const QString folder = q(event->getSourcePath());
    const QDir dir(folder);
    if (!dir.exists() ||
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
        return;

    int files = 0;
    int folders = 0;
    QList<LocalEventEntity> batch;
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        const QFileInfo info = walk.fileInfo();
        // A link is neither followed nor turned into an upload of what it points at.
        if (info.isSymLink() || expansionSkips(q(base), path, info.fileName()))
            continue;
        LocalEventEntity created(LocalEventEntity::Generated);
        created.setEventType(LocalEventEntity::Add);
        created.setSourcePath(s(path));
        created.setTaskId(event->getTaskId());
        created.setIsFile(!info.isDir());
        batch.append(created);
        if (info.isDir())
            ++folders;
        else
            ++files;
        // The batch goes out when it reaches 50 entries: 120 entries leave as 50, 50 and, after
        // the loop, 20. processEvents handles the thread's pending events between batches, so
        // other handlers may run in the middle of this walk.
        if (batch.size() > BATCH_SIZE - 1) {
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
    // The counts cover only entries that passed the filters, so a folder holding nothing but
    // skipped names leaves no log line.
    if (files + folders > 0)
        enginelog::info("[LclE] Folder CREATE (has content): generated " + std::to_string(folders) +
                        " subfolders + " + std::to_string(files) + " files for: " + s(folder));
}

void EventWorker::queueGeneratedEvents(const QList<LocalEventEntity>& batch)
{
    coordinator()->addLocalEventList(batch);
}
