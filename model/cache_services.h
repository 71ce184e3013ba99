#pragma once

#include "MiscClasses/serviceslot.h"
#include "model/FileInfoCustom.h"
#include "model/RemoteEventEntity.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class FolderInfoCustom;

namespace platform {
struct path_look;
}

// What the folder caches need of the layers above the tree model. Each layer
// registers its implementation at start-up; until then the caches write no
// rows and post no events.

// A file row written with replacement; the copy names its parent by id.
struct cache_file_row
{
    FileInfoCustom file;
    int task = 0;
    bool local = false;

    // A node of the trees, copied while their lock is held.
    static cache_file_row of(const FileInfoCustom& node, int task, bool local);
};

// The folder-cache tables (storage registers it). Rows are addressed by
// local true for LocalFolders / LocalFiles, false for the remote tables.
class folders_cache_store
{
public:
    virtual ~folders_cache_store() = default;
    // Writes the folder and everything below it.
    virtual bool add_folder(FolderInfoCustom* folder, int task, bool local, bool replace) = 0;
    // Writes the folder's name and parent id to its row.
    virtual bool update_folder(FolderInfoCustom* folder, int task, bool local) = 0;
    // Deletes the folder's row and the rows of everything below it.
    virtual bool delete_folder(long long id, int task, bool local) = 0;
    virtual bool add_file(FileInfoCustom* file, int task, bool local, bool replace) = 0;
    virtual bool delete_file(long long id, int task, bool local) = 0;
    virtual bool modify_file(FileInfoCustom* file, int task, bool local) = 0;
    virtual bool rename_folder(int task, long long id, const std::string& name, bool local) = 0;
    virtual bool update_folder_dates(FolderInfoCustom* folder, int task, bool local) = 0;
    // Deletes every row of the task from the four tables.
    virtual bool delete_caches_of_task(int task) = 0;
    // File rows queued in the caller's order (under the caller's locks) and
    // written by write_queued once those locks are released, so that the
    // commit holds no lock of the trees. By default each is written at once.
    virtual std::uint64_t queue_files(std::vector<cache_file_row> rows);
    // True once the rows of that ticket are written.
    virtual bool write_queued(std::uint64_t ticket);
    // The rows of that ticket are left to be written soon by a thread of
    // the store, together with what others left meanwhile, instead of the
    // caller waiting for their commit. By default they are written at once.
    virtual bool hand_over_queued(std::uint64_t ticket);
};

// The seam's implementation, installed at start-up.
serviceslot<folders_cache_store>& folders_cache_store_slot();

// The event engine (registered when it starts). Called while the registry's
// mutex is held: an implementation takes only its own list locks.
class cache_engine_service
{
public:
    // Kinds of the client's own disk changes.
    enum counter_kind
    {
        addition = 0,
        deletion = 2
    };

    virtual ~cache_engine_service() = default;
    // The watcher event caused by a change the client is about to make at
    // the path (native form, NFC) is to be cancelled.
    virtual void add_counter_event(int task, const std::string& path, counter_kind kind) = 0;
    virtual void remove_counter_event(int task, const std::string& path, counter_kind kind) = 0;
    // The announced addition at the path has been written.
    virtual void own_write_done(int /*task*/, const std::string& /*path*/) {}
    // The same, with the writer's own look at the path just after the write.
    virtual void own_write_seen(int task, const std::string& path, const platform::path_look& /*look*/)
    {
        own_write_done(task, path);
    }
    // True when queued. check: drop it when it is already pending.
    virtual bool add_remote_event(const RemoteEventEntity& event, bool check) = 0;
    // Queued at the front.
    virtual void add_priority_remote_event(const RemoteEventEntity& event) = 0;
};

// The seam's implementation, installed at start-up.
serviceslot<cache_engine_service>& cache_engine_service_slot();

// The caller's platform client, as the folder caches use it. Statuses are
// the API's: 0 ok, 1 not found, 2 forbidden, 3 exists (another letter case
// included), 8 payment required, 9 invalid token, 10 no answer, 11 other.
// Requests may throw the program's exception: it passes to the caller.
class cache_platform
{
public:
    template <typename T> struct answer
    {
        std::unique_ptr<T> record; // null on failure
        int status = 11;
    };

    virtual ~cache_platform() = default;
    // Creates names as a chain of nested folders under parent_id, folders
    // that already exist accepted (their ids appended to existing_ids),
    // their content dropped. The record is the top of the chain, each
    // folder the only child of the previous one.
    virtual answer<FolderInfoCustom> create_folders(const std::list<std::string>& names, long long parent_id,
                                                    std::list<long long>& existing_ids) const = 0;
    // The folder as the platform lists it (with its direct content);
    // with_rights also reads its rights.
    virtual answer<FolderInfoCustom> get_folder(long long id, bool with_rights) const = 0;
    virtual answer<FileInfoCustom> get_file(long long id) const = 0;
    // 0 done (404 included), 2 forbidden, 8 payment required, 9 invalid
    // token, 11 other.
    virtual int delete_folder(long long id) const = 0;
    // 1 done, 0 not found, 2 content changed, 3 forbidden, 4 payment
    // required, 5 invalid token, 6 other.
    virtual int delete_file(long long id) const = 0;
};
