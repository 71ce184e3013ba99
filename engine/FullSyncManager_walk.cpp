/*
 * Compares a platform folder tree with the disk, level by level, and turns the differences into
 * queued events, calls to trash and updates of the local tree. walk pairs remote children with
 * local nodes by name, then passes them to walkRemoteFolder, which calls walk again for a child
 * with content, and to walkRemoteFile, which compares hashes. The names listed on disk start out
 * in two sets and are struck off as remote children claim them, so what stays is on disk alone.
 * The direction field settles which side prevails, and folder counters shared by the whole
 * recursion drive the progress display.
 */
#include "api/serverconfig.h"
#include "engine/FullSyncManager.h"
#include "engine/executor_seams.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/md5methods.h"
#include "engine/EventManager.h"
#include "engine/enginelog.h"
#include "engine/name_index.h"
#include "http/connectionspeedmanager.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/sync_filter.h"
#include "storage/TaskManager.h"
#include "storage/databasesynchronisation.h"

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// Under these two directions an entry that is on disk alone goes to trash; under the others it is
// queued as a local addition. SyncDirectionNone is in neither this group nor the one below, so it
// adds local-only entries and takes the remote version of a file that differs.
bool removes_local(SyncDirection direction)
{
    return direction == SyncDirectionRemote || direction == SyncDirectionExport;
}

// Settles files whose content differs: the disk version is queued as an addition and the remote
// one is not fetched. The two directions still part ways on items missing from disk: Import queues
// their deletion, Local fetches them like the rest.
bool local_wins(SyncDirection direction)
{
    return direction == SyncDirectionLocal || direction == SyncDirectionImport;
}

// Each node owns its lock record, so the record is duplicated and not shared; two nodes holding
// one pointer would free it twice. The two arguments must be different objects, because the old
// lock is freed before the source's lock is read. A source without a lock clears the target's.
void copy_lock(FileInfoCustom& to, const FileInfoCustom& from)
{
    delete to.lock;
    to.lock = from.lock != nullptr ? new FileLockRecord(*from.lock) : nullptr;
}

} // namespace

// The caller supplies both spellings of the folder path, and the first task in list order that
// matches either one decides.
SyncDirection FullSyncManager::readDirection(const std::string& rootPath, const std::string& trimmed)
{
    // The task registered at the folder, written with or without its
    // trailing separator; "none" when there is no such task.
    for (const SyncTask& task : TaskManager::getInstance()->getTaskList())
        if (task.localPath == rootPath || task.localPath == trimmed)
            return task.reinitDirection;
    return SyncDirectionNone;
}

void FullSyncManager::walk(FolderInfoCustom* local, FolderInfoCustom* remote, const std::string& walked,
                           const disk_listing& entries, bool onDisk)
{
    // Working sets for striking names off. The loops at the end still run over the listing itself
    // and use these for lookup, so events keep the listing's order and not the arbitrary order of
    // a hash set.
    std::unordered_set<std::string> leftFolders(entries.folders.begin(), entries.folders.end());
    std::unordered_set<std::string> leftFiles(entries.files.begin(), entries.files.end());
    // Runs for the root alone, since the flag is cleared before any recursion. The count has to be
    // complete before the first child is visited, because progressStep divides by it.
    if (firstCall) {
        TaskManager::getInstance()->updateTaskId(walked, taskId);
        databasesynchronisation::get_instance()->add_folder(local, taskId, true, true, false);
        countRemoteFolder(remote);
        firstCall = false;
    }

    // Both sides are brought to Unicode NFC before they are compared, so an accented letter stored
    // as one code point matches the same letter stored as a base letter plus a combining accent. A
    // child with no match is passed on with a null partner.
    const auto localFolders = index_by_nfc_name(local->folders.items());
    // A copy: walking a child may add nodes to the local folder.
    const std::vector<FolderInfoCustom*> remoteFolders = remote->folders;
    for (FolderInfoCustom* child : remoteFolders)
        if (child != nullptr)
            walkRemoteFolder(local, remote, child,
                             find_by_name(localFolders, conversions::utf8_to_utf8formc(child->name)), walked,
                             leftFolders, onDisk);

    const auto localFiles = index_by_nfc_name(local->files.items());
    for (FileInfoCustom* file : remote->files)
        if (file != nullptr && !sync_filter::is_ignored_file_for_download(file->name))
            walkRemoteFile(local, remote, file,
                           find_by_name(localFiles, conversions::utf8_to_utf8formc(file->name)), walked,
                           leftFiles, onDisk);

    // The remote children have had their turn by now, so a name still in the set was claimed by
    // none of them.
    for (const std::string& name : entries.files) {
        if (leftFiles.count(name) == 0)
            continue;
        const std::string path = walked + "/" + name;
        if (removes_local(direction)) {
            // The counter event and the report line depend on success: an entry that could not be
            // trashed is still on disk and must not be announced as removed.
            if (trash(path)) {
                queueCounter(path);
                report_line(path);
            }
        } else if (!sync_filter::is_ignored_file_for_upload(path, true)) {
            queueLocal(LocalEventEntity::Add, path);
        }
    }
    for (const std::string& name : entries.folders) {
        if (leftFolders.count(name) == 0)
            continue;
        const std::string path = walked + "/" + name;
        if (removes_local(direction)) {
            if (trash(path)) {
                enginelog::info("[DBG] Folder deleted=\"" + path + "\"");
                queueCounter(path);
                report_line(path);
            }
        } else {
            // The folder's own addition is queued before those of its content, which localSync
            // adds.
            queueLocal(LocalEventEntity::Add, path);
            localSync(path);
        }
    }
}

// Handles one remote folder: checks what the disk holds at its path, queues the event that fits,
// makes sure there is a local node to carry on with, then descends. The early returns skip the
// whole subtree. Under Import, for instance, a folder missing from disk yields a single deletion
// event and its children are not looked at.
void FullSyncManager::walkRemoteFolder(FolderInfoCustom* local, FolderInfoCustom* remote,
                                       FolderInfoCustom* child, FolderInfoCustom* partner,
                                       const std::string& walked, std::unordered_set<std::string>& left,
                                       bool onDisk)
{
    progressStep();
    std::string path;
    if (!childPath(walked, child->name, path))
        return;
    // Below a folder that is not on disk nothing is looked up: every child counts as missing.
    const disk_kind kind = onDisk ? disk_entry_kind(path) : disk_kind::none;
    if (kind == disk_kind::link || kind == disk_kind::other || (kind != disk_kind::none && !inside(path))) {
        // Never descend through a link: what it points to is not ours.
        enginelog::info("[DBG] Element local non synchronisable, ignore : \"" + path + "\"");
        // Struck off although it is skipped, so that walk does not take the name for a local-only
        // folder and trash or add it.
        left.erase(child->name);
        return;
    }
    // Also true for a plain file that bears the folder's name, which is why the later steps test
    // for a real folder again before they list, attach or clean anything.
    const bool exists = kind != disk_kind::none;
    disk_listing entries;
    if (exists) {
        left.erase(child->name);
        // Holding the shared pointer keeps this configuration alive while it is read, even if
        // another one is installed meanwhile.
        const std::shared_ptr<const serverconfig> config = executor_seams::serverConfig();
        if (config && config->rights) {
            if (FolderInfoCustom::isVirtualFolder(child->id))
                queueRemoteEvent(RemoteEventEntity::InitialComparison, RemoteEventEntity::AddDir, child->id,
                                 child->id);
            else if (!child->can_write || !child->can_edit)
                queueRemoteEvent(RemoteEventEntity::Generated, RemoteEventEntity::ModRights, child->id,
                                 child->id);
        }
        if (kind == disk_kind::folder) {
            list_disk_folder(path, entries);
            upkeepMarkers(path, child->id, entries);
        }
    } else if (direction == SyncDirectionImport) {
        queueLocal(LocalEventEntity::Delete, path);
        report_line(path);
        return;
    } else {
        queueRemoteEvent(RemoteEventEntity::Generated, RemoteEventEntity::AddDir, child->id, remote->id);
    }

    // Without a local partner the folder gets a node: attached when it is on
    // disk (the local tree follows the disk), temporary otherwise. Paths are
    // carried along, so a partner is kept whatever the remote node's links.
    std::unique_ptr<FolderInfoCustom> detached;
    // A temporary node lives until this method returns, which covers the recursive walk below it.
    // Nothing lasting gets attached to it: its content is walked as not on disk, so subfolders get
    // temporary nodes too and missing files return before a node is made.
    if (partner == nullptr) {
        auto node = std::make_unique<FolderInfoCustom>();
        node->id = child->id;
        node->parent_id = child->parent_id;
        node->name = child->name;
        node->sync_type = child->sync_type;
        if (kind == disk_kind::folder) {
            node->parent = local;
            local->folders.push_back(node.get());
            partner = node.release();
        } else {
            node->parent = local;
            detached = std::move(node);
            partner = detached.get();
        }
    }
    // An id the partner already has is kept; only an unset one is filled in. The parent id and
    // sync type always follow the platform.
    if (partner->id == 0)
        partner->id = child->id;
    partner->parent_id = child->parent_id;
    partner->sync_type = child->sync_type;

    if (!child->folders.empty() || !child->files.empty()) {
        // Nothing lies below a path that is no folder on disk.
        walk(partner, child, path, entries, kind == disk_kind::folder);
    } else if (kind == disk_kind::folder) {
        // The platform's folder has no content, so whatever the disk holds below it is local-only
        // and can be dealt with in one pass, without a walk.
        emptyRemoteFolder(path);
        databasesynchronisation::get_instance()->add_folder(child, taskId, true, true, false);
    }
}

// Handles one remote file in three cases. Missing on disk: fetched, or deleted on the platform
// side under Import. Same hash: the local node takes over the remote details and no event is
// queued. Different hash: the direction chooses between a local addition and a remote fetch.
void FullSyncManager::walkRemoteFile(FolderInfoCustom* local, FolderInfoCustom* remote, FileInfoCustom* child,
                                     FileInfoCustom* partner, const std::string& walked,
                                     std::unordered_set<std::string>& left, bool onDisk)
{
    std::string path;
    if (!childPath(walked, child->name, path))
        return;
    const disk_kind kind = onDisk ? disk_entry_kind(path) : disk_kind::none;
    if (kind == disk_kind::none) {
        // The right to download is tested before the direction, so a missing file that may not be
        // downloaded produces no event at all, not even a deletion under Import.
        if (!child->can_download)
            return;
        if (direction == SyncDirectionImport) {
            queueLocal(LocalEventEntity::Delete, path);
            report_line(path);
        } else {
            queueRemoteEvent(RemoteEventEntity::Generated, RemoteEventEntity::AddFile, child->id, remote->id);
        }
        return;
    }
    // Done before the kind is tested, so that an entry skipped just below is not mistaken for a
    // local-only file by walk.
    left.erase(child->name);
    if (kind != disk_kind::file || !inside(path)) {
        enginelog::info("[DBG] Element local non synchronisable, ignore : \"" + path + "\"");
        return;
    }
    // A file on both sides that the local tree lacks is recorded there, never
    // taken for a local-only file.
    if (partner == nullptr) {
        auto node = std::make_unique<FileInfoCustom>();
        node->name = child->name;
        node->parent = local;
        node->parent_id = local->id;
        partner = node.get();
        local->files.push_back(node.release());
    }
    const std::string md5 = md5methods::hash(path);
    if (md5 == child->hash) {
        partner->hash = child->hash;
        partner->id = child->id;
        copy_lock(*partner, *child);
        partner->name = child->name;
        partner->size = child->size;
        // The date comes from the disk, as equal content does not imply equal dates; the size can
        // come from the platform because the hashes agree.
        partner->modification = genericfilesystem::get_modification_date(path);
        return;
    }
    if (local_wins(direction)) {
        queueLocal(LocalEventEntity::Add, path);
        return;
    }
    // The node records what is on disk now, with the disk's hash and size but the platform's id,
    // while the remote version is still only queued.
    partner->hash = md5;
    partner->id = child->id;
    copy_lock(*partner, *child);
    partner->modification = genericfilesystem::get_modification_date(path);
    partner->size = genericfilesystem::get_file_size(path);
    queueRemoteEvent(RemoteEventEntity::Generated, RemoteEventEntity::AddFile, child->id, remote->id, true);
    if (removes_local(direction) && trash(path)) {
        queueCounter(path);
        report_line(path);
    }
}

// Trashes or queues the entries below the folder according to the direction. The folder itself
// stays, since it exists on both sides.
void FullSyncManager::emptyRemoteFolder(const std::string& path)
{
    std::vector<std::string> below;
    list_disk_tree(path, below);
    for (const std::string& entry : below) {
        if (!removes_local(direction))
            queueLocal(LocalEventEntity::Add, entry);
        else if (trash(entry))
            report_line(entry);
    }
}

// Leaves the folder with one marker, named after its platform id: for id 42 that is .42.bcd_cache.
// Markers with another id are removed, and the right one is created if the listing did not show
// it.
void FullSyncManager::upkeepMarkers(const std::string& path, long long folderId, const disk_listing& entries)
{
    const std::string own = "." + std::to_string(folderId) + ".bcd_cache";
    bool present = false;
    for (const std::string& marker : entries.markers) {
        if (marker == own)
            present = true;
        else
            ::unlink((path + "/" + marker).c_str());
    }
    if (present)
        return;
    // O_EXCL and O_NOFOLLOW make the call fail if anything, a link included, already has that
    // name, so no existing file is opened. A failure is ignored and the walk goes on without the
    // marker.
    const int fd =
        ::open((path + "/" + own).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
}

// Queues an addition for each entry listed below the path. The folder itself is left to the
// caller, and the result is always true.
bool FullSyncManager::localSync(const std::string& path)
{
    std::vector<std::string> below;
    list_disk_tree(path, below);
    for (const std::string& entry : below)
        queueLocal(LocalEventEntity::Add, entry);
    return true;
}

bool FullSyncManager::localSyncV2(FolderInfoCustom* folder)
{
    // Visits the child folders and does nothing with them.
    if (folder != nullptr)
        for (FolderInfoCustom* child : folder->folders)
            (void)child;
    return true;
}

// Adds up the descendants, not the starting folder: a root holding A and B, with A1 inside A,
// gives 3. Null children are skipped here as in walk, so total and visits are counted alike.
void FullSyncManager::countRemoteFolder(FolderInfoCustom* folder)
{
    for (FolderInfoCustom* child : folder->folders) {
        if (child == nullptr)
            continue;
        ++folderCount;
        if (!child->folders.empty())
            countRemoteFolder(child);
    }
}

// Counts one visited folder and reports when the whole percentage rises. With 200 folders, visits
// 2 and 3 both give 1, so the third is silent.
void FullSyncManager::progressStep()
{
    // Without this test the division below would be by zero.
    if (folderCount == 0)
        return;
    ++visitedFolders;
    progress = static_cast<int>(visitedFolders * 100 / folderCount);
    if (progress <= lastProgress)
        return;
    lastProgress = progress;
    enginelog::info(enginelog::tr("TV_GUI_NEW_SYNC_STAGE_1") + " " + std::to_string(progress) + "%",
                    guilogging::STATUS);
    ConnectionSpeedManager::get_instance()->setInitilisationTask(progress);
}
