/*
 * Reverts refused local changes, choosing the method by event type. Creations and moves are undone
 * directly on disk, after the paths involved have passed the task folder check. A deletion is
 * undone indirectly: the item's database record is turned into remote creation events, which the
 * engine then has to carry out. Other event types are logged and reported as handled.
 */
#include "engine/EventCanceler.h"

#include "MiscClasses/genericfilesystem.h"
#include "engine/EventManager.h"
#include "engine/LocalEventEntity.h"
#include "engine/enginelog.h"
#include "engine/revert_path.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/RemoteEventEntity.h"
#include "model/folders_manager.h"
#include "storage/databasesynchronisation.h"

#include <QFile>
#include <QString>
#include <memory>

namespace {

using L = LocalEventEntity;
using E = RemoteEventEntity;

const char* kind(const EventCanceler::LocalPtr& event)
{
    return event->isFile() ? "file" : "folder";
}

// Logs the reason for a refusal itself, so callers only add that their revert failed.
bool allowed(int task, const std::string& path)
{
    const std::string base = folders_manager::get_instance()->get_base_directory(task);
    if (revert_path_allowed(base, path))
        return true;
    enginelog::warn("[EVENT] Refused to touch [" + path + "]: not inside the task folder, or through a link");
    return false;
}

// Answers true because no revert was due, which lets cancel() return the result directly.
bool ignored(const EventCanceler::LocalPtr& event, const char* what)
{
    enginelog::warn(std::string("[EVENT] Canceled [") + what + "] for [" + event->getSourcePath() +
                    "] ignored");
    return true;
}

E generated(int task, E::EventType type, long long target, long long parent)
{
    E event(E::Generated);
    event.setEventId(0);
    event.setEventType(type);
    event.setTaskId(task);
    event.setTargetId(target);
    event.setParentId(parent);
    return event;
}

} // namespace

// A null event has nothing to revert and therefore counts as success.
bool EventCanceler::cancel(const LocalPtr& event)
{
    if (!event)
        return true;
    switch (event->getEventType()) {
    case L::Add:
        return cancelCreation(event);
    case L::Modify:
        return ignored(event, "local edit");
    case L::Delete:
        return cancelDeletion(event);
    case L::Move:
        return cancelMove(event);
    case L::Lock:
        return ignored(event, "local lock");
    case L::Unlock:
        return ignored(event, "local unlock");
    case L::IgnoreAdd:
        return ignored(event, "local ignored creation");
    case L::IgnoreDelete:
        return ignored(event, "local ignored deletion");
    case L::ForceAdd:
        return ignored(event, "local forced creation");
    case L::Unknown:
        return ignored(event, "local unkown event");
    default:
        return ignored(event, "local undefined event");
    }
}

// The path check stands first in the condition, so a refused path never reaches the delete call. A
// refusal and a failed deletion both end in the warning and false.
bool EventCanceler::cancelCreation(const LocalPtr& event)
{
    const std::string& path = event->getSourcePath();
    // To the Trash, or deleted when the Trash refuses it.
    if (allowed(event->getTaskId(), path) && genericfilesystem::delete_file_or_folder(path, true, false)) {
        enginelog::info("[EVENT] Canceled [local creation] of [" + path + "], " + kind(event) + " deleted");
        return true;
    }
    enginelog::warn("[EVENT] Cancellation [local creation] of [" + path + "] failed, " + kind(event) +
                    " COULD NOT be deleted");
    return false;
}

// True means that the creation events were queued, not that the item is back on disk yet.
bool EventCanceler::cancelDeletion(const LocalPtr& event)
{
    const int task = event->getTaskId();
    const std::string& path = event->getSourcePath();
    databasesynchronisation* db = databasesynchronisation::get_instance();
    const long long id = folders_manager::get_instance()->get_path_id(task, path, false, true, false);
    // The id tells the two kinds apart: non-zero means the path is a known folder, while 0 leads
    // to a search for a file record by path.
    if (id != 0) {
        const std::unique_ptr<FolderInfoCustom> folder(db->get_folder(id, task, true));
        if (!folder) {
            enginelog::warn("[EVENT] Cancellation [local deletion] of [" + path +
                            "] failed, folder_id=" + std::to_string(id) + " NOT FOUND in database");
            return false;
        }
        // The folder is only lent for the call; the unique_ptr above still owns it.
        raiseFolderCreationEvent(task, folder.get());
        enginelog::info("[EVENT] Canceled [local deletion] of [" + path +
                        "], [remote folder creation] raised with folder_id=" + std::to_string(folder->id) +
                        " parent_id=" + std::to_string(folder->parent_id));
        return true;
    }
    const std::unique_ptr<FileInfoCustom> file(db->getFile(QString::fromStdString(path), task, true));
    if (!file) {
        enginelog::warn("[EVENT] Cancellation [local deletion] of [" + path +
                        "] failed, path NOT FOUND in database");
        return false;
    }
    E creation = generated(task, E::AddFile, file->id, file->parent_id);
    creation.setCheckVersion(true);
    EventManager::getInstance()->addRemoteEvent(creation, true);
    enginelog::info("[EVENT] Canceled [local deletion] of [" + path +
                    "], [remote file creation] raised with file_id=" + std::to_string(file->id) +
                    " parent_id=" + std::to_string(file->parent_id));
    return true;
}

// For folder 5 with file 6 and sub-folder 7 it queues AddDir 5, AddFile 6 with parent 5, then
// AddDir 7 and its content. A folder is thus announced before anything inside it.
void EventCanceler::raiseFolderCreationEvent(int task, const FolderInfoCustom* folder, EventManager* engine)
{
    if (!folder)
        return;
    // Resolved here and passed down the recursion, so the whole tree goes to the same engine.
    EventManager* manager = engine != nullptr ? engine : EventManager::getInstance();
    E event = generated(task, E::AddDir, folder->id, folder->parent_id);
    manager->addRemoteEvent(event, true);
    // The same event object now serves the files: task and parent stay fixed, and the loop changes
    // only the target id.
    event.setEventType(E::AddFile);
    event.setParentId(folder->id);
    event.setCheckVersion(true);
    for (const FileInfoCustom* file : folder->files) {
        event.setTargetId(file->id);
        manager->addRemoteEvent(event, true);
    }
    for (const FolderInfoCustom* sub : folder->folders)
        raiseFolderCreationEvent(task, sub, manager);
}

// Both paths are checked because the rename takes the item from one and puts it at the other. The
// failure text is built first since two exits share it.
bool EventCanceler::cancelMove(const LocalPtr& event)
{
    const int task = event->getTaskId();
    const std::string& from = event->getSourcePath();
    const std::string& to = event->getDestPath();
    const std::string failed =
        "[EVENT] Cancellation [local move] of [" + from + "] -> [" + to + "] failed, COULD NOT move it back";
    if (!allowed(task, from) || !allowed(task, to)) {
        enginelog::warn(failed);
        return false;
    }
    // Announced before the disk changes: the watcher's report of the move
    // back is then dropped.
    L counter(L::Counter);
    counter.setEventType(L::Move);
    counter.setTaskId(task);
    // The move back starts at the destination: undoing a -> b produces a move from b, so b is the
    // source to expect.
    counter.setSourcePath(to);
    EventManager* manager = EventManager::getInstance();
    manager->addCounterEvent(counter);
    // QFile::rename never replaces an item that now holds the old path.
    if (QFile::rename(QString::fromStdString(to), QString::fromStdString(from))) {
        enginelog::info("[EVENT] Cancellation [local move] of [" + from + "] -> [" + to +
                        "], counter [local move] raised");
        return true;
    }
    enginelog::warn(failed);
    // No move back will be reported now, and a counter event left behind could swallow a later
    // real move from that path.
    manager->removeCounterEvent(counter);
    return false;
}
