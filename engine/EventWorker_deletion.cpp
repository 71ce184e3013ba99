// The local deletion road: an element that disappeared from a task folder is
// deleted on the platform (its topmost vanished folder only) and forgotten in
// the trees, or brought back when the platform refuses the deletion or when
// the platform's folder received content the client has not seen yet.
#include "engine/EventCanceler.h"
#include "engine/EventManager.h"
#include "engine/EventWorker.h"
#include "engine/deletion_decisions.h"
#include "engine/executor_log.h"
#include "engine/folder_remake.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/apimanager.h"
#include "api/cache_platform_client.h"
#include "model/brindlecovelocks.h"
#include "model/folders_manager.h"
#include "model/internal_locks.h"
#include "model/state_manager.h"
#include "model/sync_filter.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"

#include <QThread>
#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace {

// How long a deletion waits for its topmost folder to be free: then it fails
// and is tried again, so that the local thread never stalls.
constexpr int BUSY_WAIT_TRIES = 10;
constexpr unsigned long BUSY_WAIT_STEP_MS = 200;

// The busy registration of the deletion, released on every exit.
class busy_hold
{
public:
    explicit busy_hold(std::string path) : path_(std::move(path)) {}
    ~busy_hold()
    {
        if (!path_.empty())
            internal_locks::get_instance()->unlock(path_);
    }
    busy_hold(const busy_hold&) = delete;
    busy_hold& operator=(const busy_hold&) = delete;

    // Moves the registration to `top` at once; on a refusal nothing is held.
    bool move_to(const std::string& top)
    {
        if (top == path_)
            return true;
        internal_locks* busy = internal_locks::get_instance();
        const bool moved = path_.empty() ? busy->lock(top, internal_locks::deletion_or_lock)
                                         : busy->promote_lock(path_, top, internal_locks::deletion_or_lock);
        path_ = moved ? top : std::string();
        return moved;
    }

    // Registers `top`, waiting a bounded time for the operations running on
    // it, its parents or its content.
    bool wait_for(const std::string& top)
    {
        for (int attempt = 0; attempt < BUSY_WAIT_TRIES; ++attempt) {
            QThread::msleep(BUSY_WAIT_STEP_MS);
            if (move_to(top))
                return true;
        }
        return false;
    }

private:
    std::string path_;
};

// The highest ancestor of `path`, still strictly inside the task folder, that
// no longer exists with its letter case; the path itself when its parent is there.
std::string topDeletedPath(const std::string& base, const std::string& path)
{
    std::string top = path;
    std::string candidate = genericfilesystem::get_parent(path);
    while (!candidate.empty() && genericfilesystem::is_sub_path(base, candidate, false)) {
        bool error = false;
        if (genericfilesystem::exists_with_case(candidate, &error))
            break;
        // The flag also marks a plain absence; a present path whose test failed stops the climb.
        if (error && genericfilesystem::exists(candidate))
            break;
        top = candidate;
        candidate = genericfilesystem::get_parent(candidate);
    }
    return top;
}

long long platformParentOf(const apifunctions& api, long long folder, bool& read)
{
    const std::pair<FolderInfoCustom*, ApiResponse> answer =
        api.get_folder_infos(folder, 0, apifunctions::Minimal);
    const std::unique_ptr<FolderInfoCustom> record(answer.first);
    read = answer.second == ApiResponse::Ok && record != nullptr;
    return read ? record->parent_id : 0;
}

// The platform holds another version of the file than the one the client
// last knew: deleting it would lose that version.
bool changedOnPlatform(const apifunctions& api, folders_manager* folders, int task, const std::string& path,
                       long long fileId)
{
    const std::unique_ptr<FileInfoCustom> known = folders->get_file_info(task, path, true);
    if (!known || known->hash.empty())
        return false;
    const std::pair<FileInfoCustom*, ApiResponse> answer = api.get_file_infos(fileId, true);
    const std::unique_ptr<FileInfoCustom> current(answer.first);
    return answer.second == ApiResponse::Ok && current != nullptr && !current->hash.empty() &&
           current->hash != known->hash;
}

// Folder ids, and file ids with their content's digest ("" when not given).
void collectIds(const FolderInfoCustom& folder, std::set<long long>& folders,
                std::map<long long, std::string>& files)
{
    folders.insert(folder.id);
    for (const FolderInfoCustom* child : folder.folders)
        if (child != nullptr)
            collectIds(*child, folders, files);
    for (const FileInfoCustom* file : folder.files)
        if (file != nullptr)
            files.emplace(file->id, file->hash.str());
}

// A file the client knows whose platform content is another one than the
// cached: an edit made there since the last synchronisation.
bool editedSinceKnown(const std::map<long long, std::string>& known,
                      const std::map<long long, std::string>& current)
{
    for (const auto& file : current) {
        const auto seen = known.find(file.first);
        if (seen != known.end() && !seen->second.empty() && !file.second.empty() &&
            seen->second != file.second)
            return true;
    }
    return false;
}

// The platform's folder holds an element the client never saw in it (moved
// or created there since the last synchronisation), or a file edited there
// since: deleting the folder there would take that element or that edit
// too. `known` is the remote tree's record of the folder. A folder gone or
// refused there holds nothing the client could keep; a failed read leaves the
// question open, since deleting on a guess could take what the platform
// received meanwhile.
using PlatformContent = deletion_decisions::platform_content;

PlatformContent platformContentOf(const apifunctions& api, const FolderInfoCustom* known, long long folder)
{
    if (!known)
        return PlatformContent::known;
    const std::pair<FolderInfoCustom*, ApiResponse> answer =
        api.get_folder_infos(folder, -1, apifunctions::Minimal);
    const std::unique_ptr<FolderInfoCustom> current(answer.first);
    if (answer.second == ApiResponse::NoAnswer || answer.second == ApiResponse::OtherError)
        return PlatformContent::unread;
    if (answer.second != ApiResponse::Ok || !current)
        return PlatformContent::known;
    std::set<long long> knownFolders;
    std::map<long long, std::string> knownFiles;
    collectIds(*known, knownFolders, knownFiles);
    std::set<long long> currentFolders;
    std::map<long long, std::string> currentFiles;
    collectIds(*current, currentFolders, currentFiles);
    const auto unseenFile = [&knownFiles](const std::pair<const long long, std::string>& file) {
        return knownFiles.count(file.first) == 0;
    };
    const bool unseen = !std::includes(knownFolders.begin(), knownFolders.end(), currentFolders.begin(),
                                       currentFolders.end()) ||
                        std::any_of(currentFiles.begin(), currentFiles.end(), unseenFile) ||
                        editedSinceKnown(knownFiles, currentFiles);
    return unseen ? PlatformContent::unseen : PlatformContent::known;
}

// Makes the folders of the known tree again on disk, with the parents that
// went from the disk while the platform was read, so that what the platform
// moves into them finds its place at once; their files are queued for
// download by the caller.
void remakeFolders(EventManager& engine, int task, const std::string& base, const std::string& path,
                   const FolderInfoCustom& folder)
{
    if (!remake_folder_path(engine, task, base, path))
        return;
    for (const FolderInfoCustom* sub : folder.folders)
        if (sub != nullptr && genericfilesystem::is_safe_name(sub->name))
            remakeFolders(engine, task, base, path + "/" + sub->name, *sub);
}

long long platformIdOf(const apifunctions& api, long long folder, bool& read)
{
    const std::pair<FolderInfoCustom*, ApiResponse> answer =
        api.get_folder_infos(folder, 0, apifunctions::Minimal);
    const std::unique_ptr<FolderInfoCustom> record(answer.first);
    read = answer.second == ApiResponse::Ok && record != nullptr;
    return read ? record->id : 0;
}

} // namespace

bool EventWorker::localFileOrFolderDeleted(QSharedPointer<LocalEventEntity> event)
{
    const int task = event->getTaskId();
    const std::string path = event->getSourcePath();
    folders_manager* folders = folders_manager::get_instance();
    const apifunctions api = apimanager::get_instance()->get_api();

    long long fileId = 0;
    long long folderId = 0;
    long long reference = 0;
    std::string base;
    try {
        fileId = folders->get_path_id(task, path, true, false, false);
        folderId = folders->get_path_id(task, path, false, true, false);
        if (fileId != 0) {
            reference = folders->get_file_parent_folder(task, fileId, true);
        } else if (folderId != 0) {
            const std::unique_ptr<FolderInfoCustom> row(
                databasesynchronisation::get_instance()->get_folder(folderId, task, true));
            reference = row ? folderId : 0;
        }
        base = folders->get_base_directory(task);
    } catch (const tolvaneexception&) {
        return false;
    }
    const bool isFile = fileId != 0;
    // Brings the file back from the platform.
    const auto queueDownload = [this, task, &reference, &fileId]() {
        RemoteEventEntity download(RemoteEventEntity::Generated);
        download.setEventId(0);
        download.setTaskId(task);
        download.setParentId(reference);
        download.setTargetId(fileId);
        download.setEventType(RemoteEventEntity::AddFile);
        coordinator()->addRemoteEvent(download, true);
    };

    if (!internal_locks::get_instance()->lock(path, internal_locks::deletion_or_lock)) {
        // Tried again at once it would meet the same hold: it waits for its end.
        event->setHeldPath(path);
        return false;
    }
    busy_hold hold(path);

    if (sync_filter::is_ignored_path_for_upload(path, base, false))
        return true;
    if (isFile && sync_filter::is_microsoft_office_temporary_file(path)) {
        event->dropEvent();
        return false;
    }
    if (folders->check_normalization_duplicate(task, path)) {
        executorlog::error("[LclE] Erreur, element au nom identique (normalisation differente) existe "
                           "déjà, %0",
                           *event);
        state_manager::get_instance()->remove_state(task, path, true);
        return true;
    }
    if (genericfilesystem::exists_with_case(path)) {
        try {
            fileId = folders->get_path_id(task, path, true, false, false);
            folderId = folders->get_path_id(task, path, false, true, false);
        } catch (const tolvaneexception&) {
            return false;
        }
        const deletion_decisions::on_disk there = deletion_decisions::element_back_on_disk(
            {fileId != 0, folderId != 0, genericfilesystem::is_file(path),
             genericfilesystem::is_directory(path)});
        switch (there) {
        case deletion_decisions::on_disk::file_still_there:
            executorlog::warning("[LclE] evenement ignoré, le fichier existe toujours en local, %0", *event);
            break;
        case deletion_decisions::on_disk::folder_still_there:
            executorlog::warning("[LclE] Analyse du dossier, existe toujours en local, %0", *event);
            break;
        // What the trees knew there is gone already (replaced by an element
        // of the other kind): the element on disk is not this deletion's.
        case deletion_decisions::on_disk::already_replaced:
            executorlog::info("[LclE] evenement ignore, element deja remplace, %0", *event);
            break;
        case deletion_decisions::on_disk::folder_replaced_by_file:
            executorlog::info(
                "[LclE] Dossier remplace par un fichier du meme nom, le dossier est supprime sur "
                "la plateforme, %0",
                *event);
            break;
        case deletion_decisions::on_disk::file_replaced_by_folder:
            executorlog::info(
                "[LclE] Fichier remplace par un dossier du meme nom, le fichier est supprime sur "
                "la plateforme, %0",
                *event);
            break;
        }
        if (!deletion_decisions::goes_on(there))
            return true;
    }

    const bool pathThere = genericfilesystem::exists(path);
    const std::string top = topDeletedPath(base, path);
    if (!hold.move_to(top)) {
        executorlog::info("[LclE] Dossier parent occupe, attente, %0", *event);
        if (!hold.wait_for(top)) {
            executorlog::warning("[LclE] Dossier parent occupe, suppression remise a plus tard, %0", *event);
            event->setHeldPath(top);
            return false;
        }
    }
    const bool ancestorGone = top != path;
    long long topFolder = 0;
    try {
        topFolder =
            ancestorGone ? folders->get_path_id(task, top, false, true, false) : (isFile ? 0 : folderId);
    } catch (const tolvaneexception&) {
        return false;
    }
    // The remote thread does not wait for this hold: a platform move (or a
    // creation) may make the folder again on disk and then record what it
    // moved in. The platform's folder is compared with the remote tree read
    // here, and the disk is looked at again after that read: a record of the
    // move in it means its folder is back on disk, and the deletion is tried
    // again against the new disk; a record without it leaves the moved
    // folder unseen, so the platform's folder is kept.
    const std::unique_ptr<FolderInfoCustom> knownRemote(
        topFolder == 0 ? nullptr
                       : databasesynchronisation::get_instance()->get_folder(topFolder, task, false));
    if (topDeletedPath(base, path) != top || genericfilesystem::exists(path) != pathThere) {
        executorlog::info("[LclE] Dossier recree entre-temps, suppression remise a plus tard, %0", *event);
        return false;
    }

    std::string document;
    if (!ancestorGone && sync_filter::is_microsoft_office_lock(top, document, false)) {
        if (genericfilesystem::exists(top))
            return true;
        state_manager::get_instance()->remove_state(task, top, true);
        if (!configurationmanager::get_instance()->get_config().autoLock || document.empty())
            return true;
        if (brindlecovelocks::get_instance()->get_lock_info(path) != LockType::LockedBySomeoneElse) {
            LocalEventEntity unlock(LocalEventEntity::Generated);
            unlock.setEventType(LocalEventEntity::Unlock);
            unlock.setSourcePath(document);
            unlock.setIsFile(true);
            unlock.setIsManualLock(false);
            unlock.setTaskId(task);
            coordinator()->addPriorityLocalEvent(unlock);
        }
        return true;
    }

    // An element moved on the platform is only forgotten here.
    bool platformDelete = true;
    if (!isFile && reference != 0) {
        bool read = false;
        const long long parent = platformParentOf(api, reference, read);
        if (read && parent != folders->get_folder_parent_folder(task, reference, false))
            platformDelete = false;
    } else if (isFile && reference != 0) {
        bool read = false;
        const long long id = platformIdOf(api, reference, read);
        if (read && id != reference)
            platformDelete = false;
    }

    // A file edited on the platform since the last synchronisation comes back
    // instead: the download brings its new version to the disk. A folder
    // that received content on the platform since then stays there and comes
    // back to the disk with it.
    deletion_decisions::platform_inputs seen;
    if (isFile && !ancestorGone && reference != 0 && platformDelete) {
        try {
            seen.file_edited = changedOnPlatform(api, folders, task, path, fileId);
        } catch (const tolvaneexception&) {
            return false;
        }
    }
    if (!seen.file_edited && topFolder != 0 && platformDelete)
        seen.content = platformContentOf(api, knownRemote.get(), topFolder);
    switch (deletion_decisions::after_platform_read(seen)) {
    case deletion_decisions::platform_act::bring_file_back:
        executorlog::info("[LclE] Fichier modifie sur la plateforme, il va etre retelecharge, %0", *event);
        queueDownload();
        return true;
    case deletion_decisions::platform_act::try_later:
        executorlog::warning(
            "[LclE] Contenu du dossier sur la plateforme illisible, suppression remise a plus tard, %0",
            *event);
        return false;
    case deletion_decisions::platform_act::keep_folder: {
        // Both trees keep the folder: what the platform moved or created in
        // it meanwhile then finds its parent again on disk.
        const std::unique_ptr<FolderInfoCustom> known(
            databasesynchronisation::get_instance()->get_folder(topFolder, task, true));
        if (!known)
            return false;
        executorlog::info("[LclE] Dossier modifie sur la plateforme, il va etre retelecharge, %0", *event);
        remakeFolders(*coordinator(), task, base, top, *known);
        EventCanceler::raiseFolderCreationEvent(task, known.get(), coordinator());
        return true;
    }
    case deletion_decisions::platform_act::remove:
        break;
    }

    list_manipulation_status removed;
    try {
        const cache_platform_client platform(api);
        removed = folders->remove_path_from_remote_list(task, top, platform, platformDelete);
    } catch (const tolvaneexception&) {
        return false;
    }
    const deletion_decisions::after_removal next =
        deletion_decisions::after_tree_removal({removed.code, isFile, reference != 0});
    // The local tree forgets the path only once the platform's side is
    // settled: a deletion the platform failed keeps it, so that the retry
    // still finds what it deletes.
    if (next == deletion_decisions::after_removal::try_later)
        return false;
    try {
        folders->remove_path_from_local_list(task, top, delete_option::keep_on_disk);
    } catch (const tolvaneexception&) {
        return false;
    }
    switch (next) {
    case deletion_decisions::after_removal::try_later:
        return false;
    case deletion_decisions::after_removal::restore_folder: {
        enginelog::info(
            "[DBG] Impossible de supprimer le dossier car vous n'avez pas les droits de suppression "
            "sur ce dossier. Le dossier va etre recree. foid=" +
            std::to_string(reference));
        bool read = false;
        const long long parent = platformParentOf(api, reference, read);
        if (read && parent == folders->get_folder_parent_folder(task, reference, false))
            makePartialSync(0, true, reference, task, true);
        break;
    }
    case deletion_decisions::after_removal::restore_file: {
        enginelog::info(
            "[DBG] Impossible de supprimer le fichier car vous n'avez pas les droits de suppression "
            "sur ce dossier. Le fichier va etre recree. fiid=" +
            std::to_string(fileId));
        bool read = false;
        const long long id = platformIdOf(api, reference, read);
        if (read && id == reference)
            queueDownload();
        break;
    }
    case deletion_decisions::after_removal::finish:
        break;
    }

    brindlecovelocks::get_instance()->unlock_all_files_in_folder(top);
    state_manager::get_instance()->remove_state(task, top, true);
    return true;
}
