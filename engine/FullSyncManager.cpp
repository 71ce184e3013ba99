/*
 * Opens a task's first full synchronisation and turns differences into queued events. StartSync
 * copies the platform ids onto the local tree, lists the starting folder and hands both trees to
 * walk. The queue helpers stamp events with the task id and pass them to the coordinator;
 * creations raise hasChanges, which StartSync returns. Both the listing and trash check their path
 * with inside first, and report_line writes to the file that the constructor opened.
 */
#include "engine/FullSyncManager.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/md5methods.h"
#include "api/apifunctions.h"
#include "engine/EventManager.h"
#include "engine/enginelog.h"
#include "http/connectionspeedmanager.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/foldersmanip.h"
#include "model/sync_filter.h"
#include "platform/desktop_folder.h"

#include <QDateTime>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

QString deletedElementsReportName(const QDateTime& when)
{
    // The session's desktop, else the application folder: never the working directory.
    const std::string desktop = platform::desktop_directory();
    const QString folder = desktop.empty() ? QString::fromStdString(filesystem::get_application_base_directory())
                                           : QString::fromStdString(desktop) + "/";
    return folder + "Fichiers_supprimes_par_Brindlecove_Ruved_" + when.toString("hh_mm_ss__ddMMyyyy") +
           ".txt";
}

// The two roots are paired without comparing names; below them only exact, case-sensitive matches
// count. Unmatched local entries keep the ids they had. The maps hold views into the remote names,
// so the remote tree must not change during the call, and with duplicate names the first remote
// child wins.
void mapId(FolderInfoCustom* local, FolderInfoCustom* remote)
{
    if (local == nullptr || remote == nullptr)
        return;
    local->id = remote->id;
    local->parent_id = remote->parent_id;
    local->sync_type = remote->sync_type;
    std::unordered_map<std::string_view, FolderInfoCustom*> folders;
    for (FolderInfoCustom* folder : remote->folders)
        if (folder != nullptr)
            folders.emplace(folder->name, folder);
    for (FolderInfoCustom* folder : local->folders) {
        const auto found = folder != nullptr ? folders.find(folder->name) : folders.end();
        if (found != folders.end())
            mapId(folder, found->second);
    }
    std::unordered_map<std::string_view, FileInfoCustom*> files;
    for (FileInfoCustom* file : remote->files)
        if (file != nullptr)
            files.emplace(file->name, file);
    for (FileInfoCustom* file : local->files) {
        const auto found = file != nullptr ? files.find(file->name) : files.end();
        if (found != files.end()) {
            file->id = found->second->id;
            file->parent_id = found->second->parent_id;
        }
    }
}

FullSyncManager::FullSyncManager(const apifunctions& api, int taskId, std::string rootPath,
                                 EventManager* engine)
    : api(std::make_unique<apifunctions>(api)),
      engine_(engine != nullptr ? engine : EventManager::getInstance()), taskId(taskId)
{
    // One trailing separator is cut, "/data/Docs/" giving "/data/Docs", because childPath adds its
    // own slash and trash compares paths with root_. Inside this body rootPath means the untrimmed
    // parameter, not the member.
    std::string trimmed = rootPath;
    if (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\'))
        trimmed.pop_back();
    root_ = trimmed;
    this->rootPath = conversions::utf8_to_path(trimmed);
    // The name is only precise to the second, and ReadWrite does not empty an existing file. A
    // failed open is logged and the synchronisation goes on without a report.
    report.setFileName(deletedElementsReportName(QDateTime::currentDateTime()));
    if (!report.open(QIODevice::ReadWrite | QIODevice::Text))
        enginelog::info("[DBG] Cannot write the backup file : " + report.errorString().toStdString());
    direction = readDirection(rootPath, trimmed);
}

FullSyncManager::~FullSyncManager()
{
    report.close();
}

void FullSyncManager::removeFile()
{
    report.close();
    report.remove();
}

bool FullSyncManager::childPath(const std::string& walked, const std::string& name, std::string& out) const
{
    if (!genericfilesystem::is_safe_name(name)) {
        enginelog::info("[DBG] Nom distant refuse, element ignore : \"" + name.substr(0, 64) + "\"");
        return false;
    }
    out = walked + "/" + name;
    return true;
}

bool FullSyncManager::inside(const std::string& path) const
{
    if (genericfilesystem::is_sub_path(root_, path, true))
        return true;
    enginelog::info("[DBG] Chemin hors du dossier de la tache, ignore : \"" + path + "\"");
    return false;
}

bool FullSyncManager::trash(const std::string& path)
{
    // Refuses the task folder itself, anything outside it and links. It writes no report line, so
    // that is left to the caller.
    if (path == root_ || !inside(path) || disk_entry_kind(path) == disk_kind::link)
        return false;
    return genericfilesystem::delete_file_or_folder(path, true, true);
}

void FullSyncManager::report_line(const std::string& path)
{
    // UTF-8: the user reads it, and names outside Latin-1 must survive.
    report.write(QByteArray::fromStdString(path + "\n"));
    // Flushed line by line, so that earlier lines are not left in the buffer if the process dies.
    // The flag is set even when the write failed.
    report.flush();
    elementDeleted = true;
}

void FullSyncManager::queueRemote(RemoteEventEntity& event)
{
    event.setEventId(0);
    event.setIsInitEvent(true);
    event.setTaskId(taskId);
    engine_->addNewSyncEvent(event);
}

void FullSyncManager::queueRemoteEvent(int source, int type, long long target, long long parent,
                                       bool checkVersion)
{
    RemoteEventEntity event(static_cast<RemoteEventEntity::Src>(source));
    event.setEventType(static_cast<RemoteEventEntity::EventType>(type));
    event.setTargetId(target);
    event.setParentId(parent);
    event.setCheckVersion(checkVersion);
    queueRemote(event);
    // A folder creation counts as a change only when its source is Generated, a file creation
    // whatever its source. Other types leave hasChanges alone.
    if (type == RemoteEventEntity::AddDir && source == RemoteEventEntity::Generated)
        hasChanges = true;
    if (type == RemoteEventEntity::AddFile)
        hasChanges = true;
}

void FullSyncManager::queueLocal(int type, const std::string& path)
{
    LocalEventEntity event(LocalEventEntity::Generated);
    event.setEventType(static_cast<LocalEventEntity::EventType>(type));
    event.setSourcePath(path);
    event.setIsInitEvent(true);
    event.setTaskId(taskId);
    engine_->addNewSyncEvent(event);
    if (type == LocalEventEntity::Add)
        hasChanges = true;
}

// Takes the separate counter route: the event is not marked as initial and hasChanges is
// untouched.
void FullSyncManager::queueCounter(const std::string& path)
{
    LocalEventEntity event(LocalEventEntity::Counter);
    event.setEventType(LocalEventEntity::Delete);
    event.setSourcePath(path);
    event.setTaskId(taskId);
    engine_->addCounterEvent(event);
}

bool FullSyncManager::StartSync(FolderInfoCustom* local, FolderInfoCustom* remote)
{
    if (local == nullptr || remote == nullptr)
        return true;
    // Must precede walk, so that the local tree already carries the platform ids.
    mapId(local, remote);
    const std::string walked = root_ + foldersmanip::get_folder_absolute_path(local, 1);
    enginelog::info("[DBG] Remote Folder path=\"" + walked + "\"");
    disk_listing entries;
    // On import, a starting folder absent from disk is queued as a local deletion and reported.
    // The listing then stays empty, as it does for a path outside the task folder, and walk still
    // runs. A deletion does not raise hasChanges, so the result can be false although events were
    // queued.
    if (direction == SyncDirectionImport && disk_entry_kind(walked) == disk_kind::none) {
        queueLocal(LocalEventEntity::Delete, walked);
        report_line(walked);
    } else if (inside(walked)) {
        list_disk_folder(walked, entries);
    }
    walk(local, remote, walked, entries, true);
    return hasChanges;
}
