#pragma once

#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/SyncChange.h"

#include <QFlags>
#include <QList>
#include <QSet>
#include <QSharedPointer>
#include <QString>

#include <sqlite3.h>

#include <string>
#include <vector>

// Operations of "folderscache.db": the local and remote folder trees of every
// task, the sync types of remote folders and the selective-sync changes.
// Every operation works on a connection it is given (opened with foreign keys
// on) and neither opens nor closes it, except init_folders_cache_db. Every
// lookup is confined to the given task, and path lookups walk exact stored
// names from the task's root (-1) down.
class folderscachedb
{
public:
    enum FolderSaveOption
    {
        FollowSyncType = 4,
        Transaction = 8,
        Replace = 16
    };
    Q_DECLARE_FLAGS(FolderSaveOptions, FolderSaveOption)

    // Schema.
    static bool init_folders_cache_db(const std::string& path);

    // File rows.
    static bool add_file(FileInfoCustom* file, int task_id, bool local, sqlite3* db, bool replace);
    static bool modify_file(FileInfoCustom* file, int task_id, bool local, sqlite3* db);
    static FileInfoCustom* get_file(long long id, int task_id, bool local, sqlite3* db);
    // The caller owns the vector and the records.
    // Kept, with get_sub_folders_in_folder, for loading one folder row by row; the trees
    // load from one scan of the tables.
    static std::vector<FileInfoCustom*>* get_files_in_folder(long long parent_id, int task_id, bool local,
                                                             sqlite3* db);
    static FileInfoCustom* parse_file_infos(sqlite3_stmt* stmt);
    static long long getFileParentId(long long id, int task_id, bool local, sqlite3* db);
    static QString getFileGuid(long long id, int task_id, bool local, sqlite3* db);
    // The largest file id of both file tables, every task's (no_row when
    // both are empty); false when the tables cannot be read.
    static bool largestFileId(long long no_row, long long& id, sqlite3* db);
    static bool getFileIds(int task_id, long long parent_id, QList<long long>& ids, bool local, sqlite3* db);
    static FileInfoCustom* getFile(const QString& relativePath, int task_id, bool local, sqlite3* db);
    static bool fileExists(const QString& relativePath, int task_id, bool local, sqlite3* db);
    static bool fileExists(int task_id, long long id, bool local, sqlite3* db);
    static int getTaskIdFromFileId(long long id, sqlite3* db);
    static bool delete_file(long long id, int task_id, bool local, sqlite3* db);
    static bool removeFiles(const QList<long long>& ids, bool local, int* deleted, sqlite3* db);
    static bool setFileGuid(long long id, const QString& guid, sqlite3* db);
    static bool getFileWithoutGuid(long long& id, sqlite3* db);
    // One remote file row of the task (any task for 0) without GUID, with its task.
    static bool getFileWithoutGuid(int task, long long& id, int& rowTask, sqlite3* db);

    // Whole cache.
    static bool delete_all_files_and_folders(sqlite3* db);
    static bool delete_caches_of_task(int task_id, sqlite3* db);

    // Folder sync types.
    static bool setFolderSyncType(int taskId, long long folderId,
                                  const QFlags<FolderInfoCustom::SyncType>& type, sqlite3* db);
    static bool setFolderSyncType(int taskId, const QList<FolderInfoCustom*>& folders,
                                  const QFlags<FolderInfoCustom::SyncType>& type, sqlite3* db);
    // found (when given) tells whether the folder has a row.
    static QFlags<FolderInfoCustom::SyncType> getFolderSyncType(int taskId, long long folderId, sqlite3* db,
                                                                bool* found = nullptr);
    static QFlags<FolderInfoCustom::SyncType> getFolderSyncType(int taskId, const QString& relativePath,
                                                                sqlite3* db);
    static bool enableFolderSyncType(int taskId, long long folderId,
                                     const QFlags<FolderInfoCustom::SyncType>& bits, sqlite3* db);
    // The folder's stored type, without any log line; false when it has no row.
    static bool readFolderSyncType(int taskId, long long folderId, QFlags<FolderInfoCustom::SyncType>& type,
                                   sqlite3* db);
    static bool disableFolderSyncType(int taskId, long long folderId,
                                      const QFlags<FolderInfoCustom::SyncType>& bits, sqlite3* db);

    // Selective-sync changes.
    static bool setSyncChanges(int taskId, const QList<SyncChange>& changes, sqlite3* db);
    static bool clearSyncChanges(int taskId, sqlite3* db);
    static unsigned long long addSyncChange(int taskId, long long targetId, long long parentId,
                                            QFlags<SyncChange::Type> type, sqlite3* db);
    static bool addSyncChanges(int taskId, const QList<SyncChange>& changes, sqlite3* db);
    static bool incrementEventCount(unsigned long long changeId, int n, sqlite3* db);
    static bool decrementEventCount(unsigned long long changeId, int n, bool check, sqlite3* db);
    static bool setEventCount(unsigned long long changeId, int count, sqlite3* db);
    static bool clearEventCount(unsigned long long changeId, sqlite3* db);
    static bool resetSyncChanges(sqlite3* db);
    static bool deleteSyncChange(unsigned long long changeId, sqlite3* db);
    static bool deleteSyncChanges(const QList<unsigned long long>& ids, sqlite3* db);
    static bool deleteSyncChanges(const QList<SyncChange>& changes, sqlite3* db);
    static bool hasUnfinishedSyncChanges(sqlite3* db);
    static bool getSyncChanges(int taskId, QList<SyncChange>& out, sqlite3* db);
    // The tasks that have stored changes, in increasing order.
    static bool getSyncChangeTasks(QList<int>& out, sqlite3* db);
    static SyncChange parseSyncChange(sqlite3_stmt* stmt);
    static bool getNextSyncChange(unsigned long long afterId, SyncChange& out, sqlite3* db);

    // Folder rows and trees.
    static bool add_folder(FolderInfoCustom* folder, int task_id, bool local, sqlite3* db,
                           const QFlags<FolderSaveOption>& options);
    // The caller owns the returned tree.
    static FolderInfoCustom* get_folder(long long id, int task_id, bool local, sqlite3* db);
    // The caller owns the vector and the trees.
    // Kept for loading one folder row by row (see get_files_in_folder).
    static std::vector<FolderInfoCustom*>* get_sub_folders_in_folder(long long parent_id, int task_id,
                                                                     bool local, sqlite3* db);
    static FolderInfoCustom* parse_folder_infos(sqlite3_stmt* stmt);
    static bool delete_folder(long long id, int task_id, bool local, sqlite3* db);
    static bool updateFolder(FolderInfoCustom* folder, int task_id, bool local, sqlite3* db);
    static bool rename_folder(int task_id, long long id, const std::string& name, bool local, sqlite3* db);
    static bool update_folder_dates(FolderInfoCustom* folder, int task_id, bool local, sqlite3* db);
    static bool correctFolderCache(int task_id, long long id, std::string name, long long parent_id,
                                   bool local, sqlite3* db);
    static bool folderExists(int task_id, long long id, bool local, sqlite3* db);
    static bool localFolderExists(long long id, sqlite3* db);
    static long long getFolderParentId(long long id, int task_id, bool local, sqlite3* db);
    static long long getFolderId(int task_id, const QString& relativePath, sqlite3* db);
    static FolderInfoCustom* getFolder(const QString& relativePath, int task_id, bool local, sqlite3* db);
    static bool folderExists(const QString& relativePath, int task_id, bool local, sqlite3* db);
    static bool getSubFolderIds(int task_id, long long parent_id, QList<long long>& ids, sqlite3* db,
                                bool recursive, bool local);
    static bool getSubFolderIds(int task_id, long long parent_id, QSet<long long>& ids, sqlite3* db,
                                bool recursive, bool local);
    static int getTaskIdFromFolderId(long long id, sqlite3* db, bool local);
    static QList<QSharedPointer<FolderInfoCustom>> getMissingLocalFolders(sqlite3* db);
    static QList<QSharedPointer<FileInfoCustom>> getMissingLocalFiles(sqlite3* db);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(folderscachedb::FolderSaveOptions)
