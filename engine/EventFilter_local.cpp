// The local half of the event filter: whether a change on disk under a task
// folder goes to the platform, is dropped, or is reverted on disk.
#include "engine/EventFilter.h"

#include "engine/EventManager.h"
#include "engine/LocalEventEntity.h"
#include "engine/enginelog.h"
#include "engine/filter_lookup.h"
#include "model/SyncChange.h"
#include "model/internal_locks.h"
#include "model/notsynced_items.h"
#include "model/state_manager.h"
#include "model/sync_filter.h"
#include "storage/databasesynchronisation.h"

#include <QFileInfo>

namespace {

using L = LocalEventEntity;
using F = FolderInfoCustom;
using SyncTypes = EventFilter::SyncTypes;

bool isFull(SyncTypes type)
{
    return (type & F::Full) == F::Full;
}

bool isOfficeLock(const std::string& path)
{
    return sync_filter::is_microsoft_office_lock(path);
}

// Hidden in the file system's sense, unless it is an office lock file.
bool hidden(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).isHidden() && !isOfficeLock(path);
}

QString qpath(const std::string& path)
{
    return QString::fromStdString(path);
}

void log(const char* line, const EventFilter::LocalPtr& event)
{
    enginelog::info(QString(line).arg(QString::fromStdString(event->toString())).toStdString());
}

// Both texts go in through one arg call, which replaces in a single pass: a path that itself
// contains %1 stays as it is, while chained calls would fill it in.
void log(const char* line, const char* word, const EventFilter::LocalPtr& event)
{
    enginelog::info(QString(line).arg(word, QString::fromStdString(event->toString())).toStdString());
}

void markNotSynchronised(const EventFilter::LocalPtr& event)
{
    state_manager::get_instance()->set_state(event->getTaskId(), event->getSourcePath(), FileStatus::Error,
                                             true);
    // A name the program never sends ("Thumbs.db") is nothing the user
    // must act on, wherever it lies.
    if (sync_filter::is_ignored_path_for_upload(event->getSourcePath(), false))
        return;
    notsynced_items::instance().record(event->getSourcePath(),
                                       notsynced_items::reason::outside_synchronised_folders);
}

// The row goes in before the event, because the event makes the task walk its stored changes; sent
// first, it could run before the row is there.
void storeChange(int task, long long target, long long parent, QFlags<SyncChange::Type> type)
{
    databasesynchronisation::get_instance()->addSyncChange(task, target, parent, type);
    EventManager::addSyncChangeEvent(task);
}

} // namespace

// Picks the rule by event type and turns an unreadable folder cache into an answer. The rules
// below let folder_cache_unreadable pass through, and it becomes Unknown here, so that a failed
// read is not taken for a folder that is not synchronised. A null event is ignored, and a type
// without a rule is accepted.
int EventFilter::filterLocalEvent(const LocalPtr& event)
{
    if (!event)
        return Ignore;
    try {
        switch (event->getEventType()) {
        case L::Add:
            return filterLocalCreation(event);
        case L::Delete:
            return filterLocalDeletion(event);
        case L::Move:
            return filterLocalMoveOrRename(event);
        case L::Modify:
        case L::Lock:
        case L::Unlock:
            return defaultLocalFilter(event);
        default:
            return Accept;
        }
    } catch (const folder_cache_unreadable&) {
        enginelog::error("[FLTR] Cache des dossiers illisible, evenement remis a plus tard, " +
                         event->toString());
        return Unknown;
    }
}

EventFilter::SyncTypes EventFilter::getParentSyncType(int task, const QString& path)
{
    return filter_lookup::parentSyncType(task, path);
}

// Only a full parent lets a creation through. The other answers are Ignore or Unknown, never
// Cancel, so a new file or folder is not reverted on disk. For example, a new file whose parent
// has some bits but not all of Full is ignored and marked in error.
int EventFilter::filterLocalCreation(const LocalPtr& event)
{
    const std::string& path = event->getSourcePath();
    if (hidden(path)) {
        log("[FLTR] event ignore, fichier cache, %0", event);
        return Ignore;
    }
    const int task = event->getTaskId();
    const SyncTypes parent = getParentSyncType(task, qpath(path));
    if (parent == SyncTypes()) {
        // The folder's own creation failed and waits for its retry: what it
        // holds follows it instead of being left out for good.
        if (EventManager::getInstance()->hasFolderCreationWaiting(task, path)) {
            log("[FLTR] event remis a plus tard, creation du dossier parent en attente, %0", event);
            return Unknown;
        }
        log("[FLTR] event ignore, dossier parent pas synchro, %0", event);
        markNotSynchronised(event);
        return Ignore;
    }
    if (isFull(parent))
        return Accept;
    // A folder the cache already knows with a type of its own is not a new one, so it is dropped
    // without the error mark that the lines below would put on it.
    if (QFileInfo(qpath(path)).isDir() && filter_lookup::syncType(task, qpath(path)) != SyncTypes()) {
        log("[FLTR] event ignore, dossier deja existant, %0", event);
        return Ignore;
    }
    log("[FLTR] event ignore, dossier parent pas full synchro, %0", event);
    markNotSynchronised(event);
    return Ignore;
}

// Whether the path was a file or a folder is read from the stored trees, since after a deletion
// the disk can no longer tell.
int EventFilter::filterLocalDeletion(const LocalPtr& event)
{
    const std::string& path = event->getSourcePath();
    // Accepted before any lookup: a lock file that is in neither tree would otherwise be ignored
    // further down.
    if (isOfficeLock(path))
        return Accept;
    const int task = event->getTaskId();
    // Looked at before the trees: an upload records its file there before
    // it lets go of the path.
    const bool uploading = internal_locks::get_instance()->is_locked_for(path, internal_locks::upload);
    // With the lock read after the trees, an upload that ended in between would be missed both
    // times: not yet recorded at the first look, no longer locked at the second. The deletion
    // would then be dropped and the file would stay on the platform.
    bool file = filter_lookup::fileExists(task, qpath(path));
    if (!file && !filter_lookup::folderExists(task, qpath(path))) {
        if (uploading) {
            // A new file deleted during its first upload: the platform is
            // about to hold it, so the deletion waits for the upload's end.
            log("[FLTR] event remis a plus tard, upload en cours sur le meme chemin, %0", event);
            // Notes on the event which path it waits for; the other Unknown answers of these rules
            // do not set it.
            event->setHeldPath(path);
            return Unknown;
        }
        log("[FLTR] event ignore, %0 pas en BDD, %1", "dossier", event);
        return Ignore;
    }
    // A file is judged by its parent's type, a folder by its own. So deleting a full folder is
    // accepted even under a partial parent, and deleting a partial folder is reverted even under a
    // full one.
    const SyncTypes type =
        file ? getParentSyncType(task, qpath(path)) : filter_lookup::syncType(task, qpath(path));
    const char* word = file ? "dossier parent" : "dossier";
    if (type == SyncTypes()) {
        log("[FLTR] event ignore, %0 pas synchro, %1", word, event);
        return Ignore;
    }
    if (isFull(type))
        return Accept;
    log("[FLTR] event annule, %0 pas full synchro, %1", word, event);
    return Cancel;
}

// For a folder too, it is the parent's type that counts here, not its own. The event itself says
// which tree to look in, and a path missing from that tree is dropped like a hidden one, with the
// same log line.
int EventFilter::defaultLocalFilter(const LocalPtr& event)
{
    const std::string& path = event->getSourcePath();
    const int task = event->getTaskId();
    if (hidden(path) || !(event->isFile() ? filter_lookup::fileExists(task, qpath(path))
                                          : filter_lookup::folderExists(task, qpath(path)))) {
        log("[FLTR] event ignore, document cache, %0", event);
        return Ignore;
    }
    const SyncTypes parent = getParentSyncType(task, qpath(path));
    if (parent == SyncTypes()) {
        log("[FLTR] event ignore, dossier parent non synchro, %0", event);
        return Ignore;
    }
    if (isFull(parent))
        return Accept;
    log("[FLTR] event annule, dossier parent non full synchro, %0", event);
    return Cancel;
}

// Only the new path is tested for being hidden, so giving a file a hidden name drops the event.
// From /a/x to /a/y is a rename; from /a/x to /b/y is a move, although the name changes as well.
int EventFilter::filterLocalMoveOrRename(const LocalPtr& event)
{
    if (hidden(event->getDestPath())) {
        log("[FLTR] event ignore, document cache, %0", event);
        return Ignore;
    }
    // Exact strings: only the same containing directory makes a rename.
    if (QFileInfo(qpath(event->getSourcePath())).absolutePath() ==
        QFileInfo(qpath(event->getDestPath())).absolutePath())
        return filterLocalRename(event);
    return filterLocalMove(event);
}

int EventFilter::filterLocalRename(const LocalPtr& event)
{
    const int answer =
        canRenameInFolder(getParentSyncType(event->getTaskId(), qpath(event->getSourcePath())));
    if (answer == Cancel)
        log("[FLTR] event annule, dossier parent n'autorise pas les renommages, %0", event);
    else if (answer == Ignore)
        log("[FLTR] event ignore, dossier parent n'autorise pas les renommages, %0", event);
    return answer;
}

int EventFilter::filterLocalMove(const LocalPtr& event)
{
    const int task = event->getTaskId();
    const QString source = qpath(event->getSourcePath());
    const QString destinationFolder = QFileInfo(qpath(event->getDestPath())).absolutePath();
    if (event->isFile()) {
        // Every folder lets a file leave: only the one it enters counts.
        if (canMoveToFolder(filter_lookup::syncType(task, destinationFolder)))
            return Accept;
        log("[FLTR] event annule, nouveau dossier parent n'autorise pas les deplacements, %0", event);
        return Cancel;
    }
    const SyncTypes moved = filter_lookup::syncType(task, source);
    const SyncTypes destination = filter_lookup::syncType(task, destinationFolder);
    const int answer = canMoveFolder(moved, destination);
    if (answer == Ignore) {
        log("[FLTR] event ignore, types de synchro non compatibles, %0", event);
        return Ignore;
    }
    if (answer == Cancel) {
        log("[FLTR] event annule, types de synchro non compatibles, %0", event);
        return Cancel;
    }
    // The moved folder ends Full and its new parent holds it. Every read
    // comes before the first write.
    const long long folder = filter_lookup::folderId(task, source);
    // If a lookup raises folder_cache_unreadable, the whole answer becomes Unknown and the event
    // is put off. A change stored before that point would stay behind for a move that has not been
    // accepted.
    const long long parent = filter_lookup::folderId(task, destinationFolder);
    // The new parent needs Self and Folders to hold the folder; its Files bit is left as it is,
    // since the parent's own files are not concerned. A parent that has only Self gets AddFolders.
    QFlags<SyncChange::Type> onParent;
    if (!destination.testFlag(F::Self))
        onParent |= SyncChange::AddSelf;
    if (!destination.testFlag(F::Folders))
        onParent |= SyncChange::AddFolders;
    // Looked up only when the parent gets a row; the 0 is not used otherwise, because the row is
    // stored under the same condition.
    const long long grandParent = onParent ? filter_lookup::folderParentId(task, parent) : 0;
    QFlags<SyncChange::Type> onFolder;
    if (!moved.testFlag(F::Self))
        onFolder |= SyncChange::AddSelf;
    if (!moved.testFlag(F::Folders))
        onFolder |= SyncChange::AddFolders;
    if (!moved.testFlag(F::Files))
        onFolder |= SyncChange::AddFiles;
    if (onParent)
        storeChange(task, parent, grandParent, onParent);
    if (onFolder)
        storeChange(task, folder, parent, onFolder);
    return Accept;
}
