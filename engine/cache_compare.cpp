/*
 * Compares two folder trees name by name and turns the differences into events. The tree
 * comparisons lead into walk, whose walk_mode tells local from remote trees and raw from newer
 * event types; walk asks fileDiffers about files present on both sides and hands unknown
 * sub-folders to walkNewFolder. addLocal and addRemote collect the results in member lists that
 * the entry points then give away, while the byte totals keep growing over the comparer's life.
 * compareCaches works apart from this, feeding the engine from the database.
 */
#include "engine/cache_compare.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/md5methods.h"
#include "engine/EventManager.h"
#include "engine/enginelog.h"
#include "engine/name_index.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/folders_manager.h"
#include "model/rawevents.h"
#include "model/sync_filter.h"
#include "storage/databasesynchronisation.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

void ccl(const std::string& text)
{
    enginelog::info("[CCL] " + text);
}

} // namespace

cache_compare::cache_compare(int task_id, std::string base_path, bool secure_compare, EventManager* engine)
    : engine_(engine != nullptr ? engine : EventManager::getInstance()), task_id(task_id),
      base_path(std::move(base_path)), secure_compare(secure_compare)
{
}

cache_compare::~cache_compare() = default;

QList<QSharedPointer<LocalEventEntity>> cache_compare::compareLocalCache(FolderInfoCustom* cached,
                                                                         FolderInfoCustom* current,
                                                                         const std::string& folder_path)
{
    if (cached == nullptr || current == nullptr)
        return {};
    compareCache(cached, current, true, folder_path.empty() ? base_path : folder_path);
    QList<QSharedPointer<LocalEventEntity>> result;
    // The swap empties the member list, so a second comparison on the same comparer does not
    // return these events again.
    result.swap(local_events);
    return result;
}

QList<RemoteEventEntity> cache_compare::compareRemoteCache(FolderInfoCustom* cached,
                                                           FolderInfoCustom* current)
{
    compareCache(cached, current, false, base_path);
    QList<RemoteEventEntity> result;
    result.swap(remote_events);
    return result;
}

// Called directly, this leaves its events in the member lists; they come out with a later
// compareLocalCache or compareRemoteCache.
void cache_compare::compareCache(FolderInfoCustom* cached, FolderInfoCustom* current, bool local,
                                 const std::string& folder_path)
{
    walk(cached, current, walk_mode{local, false}, folder_path);
}

void cache_compare::pcompare(FolderInfoCustom* cached, FolderInfoCustom* current, bool local,
                             const std::string& folder_path)
{
    walk(cached, current, walk_mode{local, true}, folder_path);
}

void cache_compare::generateNewFolderEvents(FolderInfoCustom* folder, long long parent_id, bool local,
                                            const std::string& folder_path)
{
    walkNewFolder(folder, parent_id, walk_mode{local, false}, folder_path);
}

void cache_compare::generate_new_folder_events(FolderInfoCustom* folder, long long parent_id, bool local,
                                               const std::string& folder_path)
{
    walkNewFolder(folder, parent_id, walk_mode{local, true}, folder_path);
}

void cache_compare::get_total_bytes_to_transfer(std::uint64_t& upload, std::uint64_t& download) const
{
    upload = bytes_to_upload;
    download = bytes_to_download;
}

std::list<rawlocalevent*>* cache_compare::compare_local_cache(FolderInfoCustom* cached,
                                                              FolderInfoCustom* current,
                                                              const std::string& folder_path)
{
    // The list must exist before the walk, since addLocal drops raw events while it is null; for
    // the same reason pcompare on its own yields none. With a null tree the caller gets an empty
    // list, not a null pointer.
    raw_local_events = std::make_unique<std::list<rawlocalevent*>>();
    pcompare(cached, current, true, folder_path.empty() ? base_path : folder_path);
    return raw_local_events.release();
}

std::list<rawremoteevent*>* cache_compare::compare_remote_cache(FolderInfoCustom* cached,
                                                                FolderInfoCustom* current)
{
    raw_remote_events = std::make_unique<std::list<rawremoteevent*>>();
    pcompare(cached, current, false, base_path);
    return raw_remote_events.release();
}

bool cache_compare::childPath(const std::string& folder_path, const std::string& name, std::string& out) const
{
    // A refused name is logged cut to 64 characters and `out` is left unchanged, so callers must
    // skip the element on false.
    if (!genericfilesystem::is_safe_name(name)) {
        ccl("Nom refuse, element ignore : " + quoted(name.substr(0, 64)));
        return false;
    }
    out = conversions::preferred_path_to_utf8(conversions::utf8_to_path(folder_path) / name);
    return true;
}

void cache_compare::addLocal(const std::string& path, LocalEventEntity::EventType type, bool is_file,
                             long long folder_id, walk_mode mode)
{
    // A raw event keeps the path, the task and whether it is a deletion or a creation; is_file and
    // the folder id are lost.
    if (mode.raw) {
        if (raw_local_events)
            raw_local_events->push_back(new rawlocalevent(
                path,
                type == LocalEventEntity::Delete ? raweventtype::deleted_local : raweventtype::created_local,
                task_id));
        return;
    }
    QSharedPointer<LocalEventEntity> event(new LocalEventEntity(LocalEventEntity::CacheCompare));
    event->setSourcePath(path);
    event->setEventType(type);
    event->setTaskId(task_id);
    event->setIsFile(is_file);
    event->setFolderId(folder_id);
    local_events.append(event);
}

void cache_compare::addRemote(RemoteEventEntity::EventType type, long long target, long long parent,
                              walk_mode mode)
{
    if (mode.raw) {
        if (!raw_remote_events)
            return;
        auto* event = new rawremoteevent();
        event->type = type == RemoteEventEntity::DelFile  ? raweventtype::deleted_remote_file
                      : type == RemoteEventEntity::DelDir ? raweventtype::deleted_remote_folder
                                                          : raweventtype::created_remote_file;
        event->target_id = target;
        event->parent_id = parent;
        event->task_id = task_id;
        raw_remote_events->push_back(event);
        return;
    }
    RemoteEventEntity event(RemoteEventEntity::CacheCompare);
    event.setEventId(0);
    event.setTargetId(target);
    event.setParentId(parent);
    event.setEventType(type);
    event.setTaskId(task_id);
    remote_events.append(event);
}

void cache_compare::addFileToUpload(const std::string& path, walk_mode mode)
{
    if (!mode.raw)
        engine_->addPathToFileAddedCache(path);
}

void cache_compare::walk(FolderInfoCustom* cached, FolderInfoCustom* current, walk_mode mode,
                         const std::string& folder_path)
{
    if (cached == nullptr || current == nullptr)
        return;
    // An ignored folder ends the walk for its whole subtree, deletions included. Uploads are
    // filtered by path, downloads by name.
    if (mode.local ? sync_filter::is_ignored_folder_for_upload(folder_path)
                   : sync_filter::is_ignored_folder_for_download(current->name))
        return;
    const bool log = !mode.raw;

    const auto cached_files = index_by_name(cached->files.items());
    // The set holds views into the names of the current tree, so that tree must stay unchanged
    // until the deletion loop is done.
    std::unordered_set<std::string_view> current_names;
    current_names.reserve(current->files.size());
    for (FileInfoCustom* file : current->files) {
        if (file == nullptr)
            continue;
        // Recorded before the filters, so a file that is ignored or refused below still counts as
        // present. Otherwise the loop over the cached files would report it as deleted.
        current_names.insert(file->name);
        std::string path;
        if (mode.local) {
            if (!childPath(folder_path, file->name, path) ||
                sync_filter::is_ignored_file_for_upload(path, false))
                continue;
        } else if (sync_filter::is_ignored_file_for_download(file->name)) {
            continue;
        }
        FileInfoCustom* known = find_by_name(cached_files, file->name);
        if (known != nullptr && !fileDiffers(file, known, mode, path))
            continue;
        // A changed remote file is announced with AddFile just like a new one, and its full size
        // joins the download total.
        if (!mode.local) {
            addRemote(RemoteEventEntity::AddFile, file->id, current->id, mode);
            bytes_to_download += file->size;
            continue;
        }
        // A file known to the cache is registered with the engine whatever its name, a new one
        // unless its path contains both "~$" and ".bcd_cache". If the filter lets
        // "/t/~$a.bcd_cache" through, it is not registered, yet the Add event below still goes
        // out.
        if (known != nullptr) {
            if (log)
                ccl("Si jamais les deux fichiers sont differents fina=" + quoted(file->name));
            addFileToUpload(path, mode);
        } else if (!(path.find("~$") != std::string::npos && path.find(".bcd_cache") != std::string::npos)) {
            addFileToUpload(path, mode);
        }
        // Folder id 0 is used for a file in a folder the cache already knows; walkNewFolder passes
        // the id from the marker instead.
        addLocal(path, LocalEventEntity::Add, true, 0, mode);
        bytes_to_upload += file->size;
    }

    // What is left in the cache alone has been deleted. Matching is by name, so renaming a.txt to
    // b.txt gives an Add for b.txt above and a Delete for a.txt here. The sync filters are not
    // consulted for deleted files.
    for (FileInfoCustom* file : cached->files) {
        if (file == nullptr || current_names.count(file->name) != 0)
            continue;
        if (!mode.local) {
            if (log)
                ccl("Un fichier a ete supprime depuis que le cache a ete fait fiid=" +
                    std::to_string(file->id) + " parentid=" + std::to_string(cached->id));
            addRemote(RemoteEventEntity::DelFile, file->id, cached->id, mode);
            continue;
        }
        std::string path;
        if (!childPath(folder_path, file->name, path))
            continue;
        if (log)
            ccl("Un fichier a ete supprime depuis que le cache a ete fait fina=" + quoted(path));
        addLocal(path, LocalEventEntity::Delete, true, 0, mode);
    }

    const auto cached_folders = index_by_name(cached->folders.items());
    std::unordered_set<std::string_view> current_folders;
    current_folders.reserve(current->folders.size());
    for (FolderInfoCustom* folder : current->folders) {
        if (folder == nullptr)
            continue;
        // As with files, noted before the name check, so a refused folder is not reported as
        // deleted.
        current_folders.insert(folder->name);
        std::string path;
        if (!childPath(folder_path, folder->name, path))
            continue;
        // A folder on both sides is compared in turn; a new one has nothing to be compared with
        // and is reported whole, with the current folder as parent.
        if (FolderInfoCustom* known = find_by_name(cached_folders, folder->name))
            walk(known, folder, mode, path);
        else
            walkNewFolder(folder, current->id, mode, path);
    }

    // One event covers a deleted folder; its cached contents get none of their own. The local
    // event carries the cached folder's id.
    for (FolderInfoCustom* folder : cached->folders) {
        if (folder == nullptr || current_folders.count(folder->name) != 0)
            continue;
        if (!mode.local) {
            addRemote(RemoteEventEntity::DelDir, folder->id, cached->id, mode);
            continue;
        }
        std::string path;
        if (!childPath(folder_path, folder->name, path))
            continue;
        if (log)
            ccl("Le sous dossier a ete supprime depuis la derniere mise en cache fona=" + quoted(path));
        addLocal(path, LocalEventEntity::Delete, false, folder->id, mode);
    }
}

// Tests run from cheap to costly: size, date, then hash. With secure_compare off, a .txt of 120
// bytes on both sides with equal dates is unchanged without hashing, while differing dates make it
// changed even if the contents match.
bool cache_compare::fileDiffers(FileInfoCustom* current, FileInfoCustom* cached, walk_mode mode,
                                const std::string& path)
{
    const bool log = !mode.raw;
    const std::string& name = current->name;
    if (current->size != cached->size) {
        if (log)
            ccl("Lors de la comparaison du cache local/distant, la taille du fichier local (" +
                std::to_string(current->size) + ") est different de celle enregistree dans le cache (" +
                std::to_string(cached->size) + ") : fina=" + quoted(name));
        return true;
    }
    const boost::posix_time::ptime now_date = current->modification.get_ptime();
    const boost::posix_time::ptime cached_date = cached->modification.get_ptime();
    // Without two real dates nothing can be confirmed, so the file counts as changed.
    if (now_date.is_not_a_date_time() || cached_date.is_not_a_date_time()) {
        if (log)
            ccl("Modif date == not a date time OU actual modif date == not a date time fina=" + quoted(name));
        return true;
    }
    if (now_date != cached_date) {
        if (log)
            ccl("fina=" + quoted(name) + " Date locale de modification differente du cache.");
        return true;
    }
    // The older interface knows no ".mae" rule.
    const bool mae = !mode.raw && genericfilesystem::get_file_extension(path) == ".mae";
    if (!secure_compare && !mae)
        return false;
    if (log)
        enginelog::info("[DBG] Verification du md5 pour le fichier .mae");
    // Without a cached hash equality cannot be shown, so the file is reported again rather than
    // missed.
    if (cached->hash.empty()) {
        if (log)
            ccl("Pas md5 fichier dans le cache fina=" + quoted(name));
        return true;
    }
    // A hash already in the current tree spares reading the file.
    if (!current->hash.empty()) {
        if (current->hash == cached->hash)
            return false;
        if (log)
            ccl("md5 fichier different entre local distant fina=" + quoted(name));
        return true;
    }
    // A remote file has no path on disk to read, so a missing current hash counts as a difference.
    if (!mode.local)
        return true;
    // Reads the file from disk, the costliest step, reached when size and date agree and the
    // current tree holds no hash.
    if (md5methods::hash(path) == cached->hash)
        return false;
    if (log)
        ccl("hash different cache fina=" + quoted(name));
    return true;
}

// Missing folders are handed to the engine before missing files, so a parent folder is announced
// ahead of its contents. For task 3, a file that is in task 4's tree alone fails file_exists for 3
// and is skipped. Nothing is added to the byte totals.
void cache_compare::compareCaches()
{
    // The folder cache's lists span every task; only what this task's remote
    // tree holds is queued, with this task's id.
    databasesynchronisation* db = databasesynchronisation::get_instance();
    folders_manager* trees = folders_manager::get_instance();
    for (const QSharedPointer<FolderInfoCustom>& folder : db->getMissingLocalFolders())
        if (trees->folder_exists(task_id, folder->id, false))
            engine_->addGeneratedEvent(RemoteEventEntity::AddDir, task_id, folder->id, folder->parent_id, {},
                                       0, false);
    for (const QSharedPointer<FileInfoCustom>& file : db->getMissingLocalFiles())
        if (!sync_filter::is_ignored_path_for_download(file->name) &&
            trees->file_exists(task_id, file->id, false))
            engine_->addGeneratedEvent(RemoteEventEntity::AddFile, task_id, file->id, file->parent_id, {}, 0,
                                       false);
}
