#pragma once

#include "engine/LocalEventEntity.h"
#include "model/RemoteEventEntity.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

class EventManager;
class FileInfoCustom;
class FolderInfoCustom;
class rawlocalevent;
class rawremoteevent;

// Finds what changed in a task's folder while the client was not watching:
// the cached local tree against the tree just listed from disk, folder by
// folder and name by name, every difference an event. One comparer serves one
// task on one thread.
class cache_compare
{
public:
    // The engine defaults to the process-wide coordinator.
    cache_compare(int task_id, std::string base_path, bool secure_compare, EventManager* engine = nullptr);
    ~cache_compare();
    cache_compare(const cache_compare&) = delete;
    cache_compare& operator=(const cache_compare&) = delete;

    // Local events leading from `cached` to `current`, depth first; empty
    // when either tree is null. An empty folder path means the base path.
    QList<QSharedPointer<LocalEventEntity>>
    compareLocalCache(FolderInfoCustom* cached, FolderInfoCustom* current, const std::string& folder_path);
    // Queues a remote creation for every element the folder cache knows on
    // the platform side only.
    void compareCaches();
    void compareCache(FolderInfoCustom* cached, FolderInfoCustom* current, bool local,
                      const std::string& folder_path);
    // Kept without a caller here: the events of a new sub-folder for compareCache.
    void generateNewFolderEvents(FolderInfoCustom* folder, long long parent_id, bool local,
                                 const std::string& folder_path);
    QList<RemoteEventEntity> compareRemoteCache(FolderInfoCustom* cached, FolderInfoCustom* current);
    void get_total_bytes_to_transfer(std::uint64_t& upload, std::uint64_t& download) const;

    // The older interface of the first-generation pipeline; the caller owns
    // the list and its events.
    std::list<rawlocalevent*>* compare_local_cache(FolderInfoCustom* cached, FolderInfoCustom* current,
                                                   const std::string& folder_path);
    // Kept without a caller: the older interface's remote comparison.
    std::list<rawremoteevent*>* compare_remote_cache(FolderInfoCustom* cached, FolderInfoCustom* current);
    void pcompare(FolderInfoCustom* cached, FolderInfoCustom* current, bool local,
                  const std::string& folder_path);
    // Kept without a caller here: the older interface's events of a new sub-folder.
    void generate_new_folder_events(FolderInfoCustom* folder, long long parent_id, bool local,
                                    const std::string& folder_path);

    // Directories listed on disk for marker files so far.
    std::size_t directory_listings() const { return listings_; }

private:
    struct walk_mode
    {
        bool local = true;
        bool raw = false; // the older interface: raw events, no log, no markers
    };

    void walk(FolderInfoCustom* cached, FolderInfoCustom* current, walk_mode mode,
              const std::string& folder_path);
    void walkNewFolder(FolderInfoCustom* folder, long long parent_id, walk_mode mode,
                       const std::string& folder_path);
    bool fileDiffers(FileInfoCustom* current, FileInfoCustom* cached, walk_mode mode,
                     const std::string& path);
    // The path of `name` inside the folder; false (logged) for a name that
    // cannot be one path element or a path that leaves the task folder.
    bool childPath(const std::string& folder_path, const std::string& name, std::string& out) const;
    // The folder id of the marker file found in the directory; 0 when none.
    long long markerFolderId(const std::string& directory);

    void addLocal(const std::string& path, LocalEventEntity::EventType type, bool is_file,
                  long long folder_id, walk_mode mode);
    void addRemote(RemoteEventEntity::EventType type, long long target, long long parent, walk_mode mode);
    void addFileToUpload(const std::string& path, walk_mode mode);

    EventManager* engine_;
    int task_id;
    std::string base_path;
    bool secure_compare;
    std::unique_ptr<std::list<rawlocalevent*>> raw_local_events;
    std::unique_ptr<std::list<rawremoteevent*>> raw_remote_events;
    QList<QSharedPointer<LocalEventEntity>> local_events;
    QList<RemoteEventEntity> remote_events;
    std::uint64_t bytes_to_upload = 0;
    std::uint64_t bytes_to_download = 0;
    std::size_t listings_ = 0;
};

// Defined beside the comparer; nothing creates it.
class ApiFunction : public QObject
{
    Q_OBJECT

public:
    explicit ApiFunction(QObject* parent = nullptr) : QObject(parent) {}
    ~ApiFunction() override = default;
};
