#pragma once

#include "engine/disk_listing.h"
#include "storage/SyncTask.h"

#include <QFile>
#include <QString>
#include <boost/filesystem/path.hpp>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class EventManager;
class apifunctions;
class FileInfoCustom;
class FolderInfoCustom;
class LocalEventEntity;
class RemoteEventEntity;

// The first full synchronisation of a task never synchronised: one walk of
// the remote tree against the task's folder on disk, every difference an
// event of the first-synchronisation lists, decided by the task's initial
// direction. Elements it removes locally are listed in a report on the
// user's desktop. One object serves one task start on one thread.
class FullSyncManager
{
public:
    // The engine defaults to the process-wide coordinator.
    FullSyncManager(const apifunctions& api, int taskId, std::string rootPath,
                    EventManager* engine = nullptr);
    ~FullSyncManager();
    FullSyncManager(const FullSyncManager&) = delete;
    FullSyncManager& operator=(const FullSyncManager&) = delete;

    // True when a creation event was queued; true at once when a tree is null.
    bool StartSync(FolderInfoCustom* local, FolderInfoCustom* remote);
    void countRemoteFolder(FolderInfoCustom* folder);
    bool localSync(const std::string& path);
    // Kept without a caller: the second local walk, which visits child folders only.
    bool localSyncV2(FolderInfoCustom* folder);
    void removeFile();
    bool hasElementDeleted() const { return elementDeleted; }
    QString getFilePath() const { return report.fileName(); }

private:
    // `onDisk` false: the walked folder is known to hold nothing on disk, so
    // its entries are taken as absent without a look each.
    void walk(FolderInfoCustom* local, FolderInfoCustom* remote, const std::string& walked,
              const disk_listing& entries, bool onDisk);
    // One remote child; `left` holds the local names not matched yet.
    void walkRemoteFolder(FolderInfoCustom* local, FolderInfoCustom* remote, FolderInfoCustom* child,
                          FolderInfoCustom* partner, const std::string& walked,
                          std::unordered_set<std::string>& left, bool onDisk);
    void walkRemoteFile(FolderInfoCustom* local, FolderInfoCustom* remote, FileInfoCustom* child,
                        FileInfoCustom* partner, const std::string& walked,
                        std::unordered_set<std::string>& left, bool onDisk);
    void emptyRemoteFolder(const std::string& path);
    // Keeps the folder's own marker and deletes the others.
    void upkeepMarkers(const std::string& path, long long folderId, const disk_listing& entries);
    void progressStep();

    // A path for a remote name inside the walked folder; false (logged) for a
    // name that cannot be one path element.
    bool childPath(const std::string& walked, const std::string& name, std::string& out) const;
    // Guards every disk step: the path lies in the task folder, reached
    // without a link.
    bool inside(const std::string& path) const;
    bool trash(const std::string& path);
    void report_line(const std::string& path);

    void queueRemote(RemoteEventEntity& event);
    void queueLocal(int type, const std::string& path);
    void queueCounter(const std::string& path);
    void queueRemoteEvent(int source, int type, long long target, long long parent,
                          bool checkVersion = false);

    static SyncDirection readDirection(const std::string& rootPath, const std::string& trimmed);

    std::unique_ptr<apifunctions> api;
    EventManager* engine_;
    int taskId;
    boost::filesystem::path rootPath;
    std::string root_;
    bool firstCall = true;
    QFile report;
    bool hasChanges = false;
    bool elementDeleted = false;
    SyncDirection direction = SyncDirectionNone;
    long long folderCount = 0;
    long long visitedFolders = 0;
    int progress = 0;
    int lastProgress = 0;
};

// Gives the local tree the platform ids of the remote tree, pairing children
// by their exact names.
void mapId(FolderInfoCustom* local, FolderInfoCustom* remote);

// The name of the deleted-elements report made at the given time: on the
// user's desktop, or bare (the working folder) when there is none.
QString deletedElementsReportName(const QDateTime& when);
