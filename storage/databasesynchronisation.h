#pragma once

#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/RemoteEventEntity.h"
#include "model/SyncChange.h"
#include "model/cache_services.h"
#include "storage/eventnumbertable.h"
#include "storage/pathstatetypes.h"

#include <QDateTime>
#include <QFlags>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <utility>
#include <vector>

namespace dbsync {
class fileconnection;
}
class folderscache_queue;
class folderscache_writer;
class userconfig;
struct syncjob;
struct SyncTask;

// The one way to the three database files. Each file has its own mutex; a
// wrapper locks it, opens a connection, runs one operation, closes and
// unlocks. Only the initialisation creates database files: wrappers open
// existing files only.
class databasesynchronisation
{
public:
    static databasesynchronisation* get_instance();
    static void dispose();

    QString getRelativePath(int task_id, QString const& path) const;
    void reset_statescache_and_folderscache();
    // Kept for telling that a migration ran at start; nothing reacts to it yet.
    bool databases_have_been_updated();

    // folderscache.db, folders and files.
    bool removeFiles(QList<long long> const& ids, bool local, int* deleted);
    bool setFileGuid(long long id, QString const& guid);
    bool getFileWithoutGuid(long long& id);
    // A remote file row of the task (any task for 0) without GUID, and its task.
    bool getFileWithoutGuid(int task_id, long long& id, int& row_task);
    bool add_folder(FolderInfoCustom* folder, int task_id, bool local, bool replace, bool followSyncType);
    bool correctFolderCache(int task_id, long long id, std::string name, long long parent_id, bool local);
    bool folderExists(int task_id, long long id, bool local);
    bool fileExists(int task_id, long long id, bool local);
    bool updateFolder(FolderInfoCustom* folder, int task_id, bool local);
    FolderInfoCustom* get_folder(long long id, int task_id, bool local);
    bool delete_folder(long long id, int task_id, bool local);
    bool add_file(FileInfoCustom* file, int task_id, bool local, bool replace);
    // Rows written with replacement in the next transaction of the file; a
    // thread whose rows wait writes every row queued so far (one commit for
    // the writers that finish together). True once the ticket's rows are written.
    std::uint64_t queue_files(std::vector<cache_file_row> rows);
    bool write_queued_files(std::uint64_t ticket);
    // The rows of the ticket are left to the folder cache's writer thread,
    // which writes them soon with every row queued meanwhile; nobody is told
    // of their failure, as no caller of a download's rows acts on it.
    bool hand_over_queued_files(std::uint64_t ticket);
    // Every row queued so far is written; false when the file could not be opened.
    bool write_all_queued_files();
    bool delete_file(long long id, int task_id, bool local);
    bool modify_file(FileInfoCustom* file, int task_id, bool local);
    FileInfoCustom* getFile(long long id, int task_id, bool local);
    QString getFileGuid(long long id, int task_id, bool local);
    // The guid the remote record holds, else the local record's: both read
    // in one transaction over one connection. The files named as coming
    // (file id, task), asked for next, are read in the same transaction.
    QString getFileGuid(long long id, int task_id, std::vector<std::pair<long long, int>> const& coming = {});
    bool folderExists(QString const& path, int task_id, bool local);
    bool fileExists(QString const& path, int task_id, bool local);
    long long getFolderParentId(long long id, int task_id, bool local);
    long long getFileParentId(long long id, int task_id, bool local);
    long long getFolderId(int task_id, QString const& path);
    bool getSubFolderIds(int task_id, long long parent_id, QList<long long>& ids, bool recursive, bool local);
    bool getSubFolderIds(int task_id, long long parent_id, QSet<long long>& ids, bool recursive, bool local);
    bool getFileIds(int task_id, long long parent_id, QList<long long>& ids, bool local);
    FileInfoCustom* getFile(QString const& path, int task_id, bool local);
    FolderInfoCustom* getFolder(QString const& path, int task_id, bool local);
    int getTaskIdFromFolderId(long long id);
    int getTaskIdFromFileId(long long id);
    bool localFolderExists(long long id);
    QList<QSharedPointer<FolderInfoCustom>> getMissingLocalFolders();
    QList<QSharedPointer<FileInfoCustom>> getMissingLocalFiles();
    bool delete_caches_of_task(int task_id);
    bool update_folder_dates(FolderInfoCustom* folder, int task_id, bool local);
    bool rename_folder(int task_id, long long id, std::string const& name, bool local);

    // folderscache.db, sync types and selective-sync changes.
    QFlags<FolderInfoCustom::SyncType> getFolderSyncType(int task_id, long long folder_id);
    QFlags<FolderInfoCustom::SyncType> getFolderSyncType(int task_id, QString const& path);
    bool setFolderSyncType(int task_id, long long folder_id, QFlags<FolderInfoCustom::SyncType> const& type);
    bool setFolderSyncType(int task_id, QList<FolderInfoCustom*> const& folders,
                           QFlags<FolderInfoCustom::SyncType> const& type);
    bool setSyncChanges(int task_id, QList<SyncChange> const& changes);
    unsigned long long addSyncChange(int task_id, long long target_id, long long parent_id,
                                     QFlags<SyncChange::Type> type);
    bool addSyncChanges(int task_id, QList<SyncChange> const& changes);
    bool incrementEventCount(unsigned long long change_id, int n);
    bool decrementEventCount(unsigned long long change_id, int n, bool check);
    bool setEventCount(unsigned long long change_id, int count);
    bool clearEventCount(unsigned long long change_id);
    bool resetSyncChanges();
    bool enableFolderSyncType(int task_id, long long folder_id,
                              QFlags<FolderInfoCustom::SyncType> const& bits);
    bool disableFolderSyncType(int task_id, long long folder_id,
                               QFlags<FolderInfoCustom::SyncType> const& bits);
    bool getNextSyncChange(unsigned long long after_id, SyncChange& change);
    bool hasUnfinishedSyncChanges();
    bool getSyncChanges(int task_id, QList<SyncChange>& changes);
    bool getSyncChangeTasks(QList<int>& tasks);
    bool deleteSyncChange(unsigned long long change_id);
    bool deleteSyncChanges(QList<SyncChange> const& changes);
    bool deleteSyncChanges(QList<unsigned long long> const& ids);

    // statescache.db.
    bool add_sync_dir(std::string const& path);
    // Kept as the batch form of add_sync_dir; tasks are added one by one today.
    bool add_sync_dirs(std::vector<syncjob>& jobs);
    bool delete_sync_dir(std::string const& path);
    bool purge_overlay(std::string const& path);
    bool add_state(std::string const& path, FileStatus::FileStatus state, LockType::LockType lock);
    bool add_states(pathstatemap const& states);
    std::vector<std::string> getPathWithState(FileStatus::FileStatus state);
    // False (logged) when statescache.db cannot be read: the caller rebuilds it.
    bool getPathWithState(FileStatus::FileStatus state, std::vector<std::string>& names);
    bool delete_state(std::string const& path);
    bool delete_states(pathstatemap const& states);

    // config.db.
    QString getOwnerId();
    std::unique_ptr<userconfig> get_config();
    bool set_config(userconfig const* config);
    bool set_property(std::string const& name, std::string const& value);
    bool delete_property(std::string const& name);
    bool get_property(std::string const& name, std::string& value, bool& found);
    int addTask(syncjob const& job);
    bool addSyncFolders(int task_id, QList<long long> const& folder_ids);
    QList<long long> getSyncFolders(int task_id);
    bool deleteSyncFolders(int task_id);
    bool addTaskStatus(int task_id, std::string priority, bool already_sync);
    bool updateTaskStatus(int task_id, bool already_sync);
    bool updateTaskStatus(int task_id, bool already_sync, std::string priority);
    int getTaskStatus(int task_id, std::string& priority, bool& already_sync);
    QList<SyncTask> getTasksSync();
    bool deleteTaskStatus(int task_id);
    bool deleteTask(int task_id);
    bool add_events_numbers(eventnumbersmap* numbers);
    bool addEvent(RemoteEventEntity const& event, bool force);
    bool updateEvent(RemoteEventEntity const& event);
    bool updateEvent(long long event_id, bool handled, int task_id, int retry_count,
                     QDateTime last_retry_date, bool force);
    RemoteEventEntity getEventFromIdAndTask(long long event_id, int task_id);
    bool updateEventWithTask(RemoteEventEntity const& event);
    bool deleteEventWithId(long long event_id);
    std::unique_ptr<eventnumberlist> get_events_numbers(int task_id);
    QList<RemoteEventEntity> getEventTable();
    RemoteEventEntity getEventFromId(long long event_id);
    QList<RemoteEventEntity> getEventsInTask(int task_id);
    long long getLastEventId();
    bool delete_events_numbers(int task_id);
    bool delete_events_numbers(int task_id, long event_id);
    bool deleteUpperEventNumbers(int task_id, long event_id);
    bool trim_handled_events(int task_id);
    bool purgeEventNumbers();

    // Test seams: the schema check run at initialisation (default: the
    // migration driver), and a watcher of every file-mutex lock and unlock.
    using update_runner = std::function<int(bool& updated)>;
    using lock_trace = std::function<void(std::string const& file, bool locked)>;
    static void set_update_runner(update_runner runner);
    static void set_lock_trace(lock_trace trace);

    std::string folders_cache_path() const { return folderscache_path; }
    std::string states_cache_path() const { return statescache_path; }
    std::string config_db_path() const { return config_path; }

private:
    databasesynchronisation();
    ~databasesynchronisation();
    void init();

    static std::atomic<databasesynchronisation*> me;

    QMutex folderscache_mutex;
    std::string folderscache_path;
    QMutex statescache_mutex;
    std::string statescache_path;
    QMutex config_mutex;
    std::string config_path;
    // One kept connection per file, each used only under its file's mutex.
    std::unique_ptr<dbsync::fileconnection> folderscache_db;
    std::unique_ptr<dbsync::fileconnection> statescache_db;
    std::unique_ptr<dbsync::fileconnection> config_db;
    // Written first by every call on folderscache.db, under its mutex.
    std::unique_ptr<folderscache_queue> folderscache_rows;
    bool databases_updated = false;
    // A second connection on folderscache.db for the reads of the folders'
    // sync types: with the file's write-ahead log they see the last commit
    // without waiting for a write in progress on the first one.
    QMutex folderscache_read_mutex;
    std::unique_ptr<dbsync::fileconnection> folderscache_reader;
    // The thread writing the rows transfers left to it (stopped first at the end).
    std::unique_ptr<folderscache_writer> folderscache_row_writer;
    static constexpr int READER_BUSY_WAIT_MS = 5000;
};
