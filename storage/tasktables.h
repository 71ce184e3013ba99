#pragma once

#include "MiscClasses/syncjob.h"
#include "storage/SyncTask.h"
#include "storage/databaseframe.h"

#include <QList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The task, SyncFolders and tasksync tables of config.db.
class tasktables : public databaseframe
{
public:
    static constexpr std::size_t MAX_STATEMENT_LENGTH = 1000000000;
    static constexpr std::size_t IN_LIST_CHUNK = 500;

    // Null when the table has no row or cannot be read.
    static std::unique_ptr<std::vector<syncjob>> get_tasks(sqlite3* db);
    // Reconciles the table with the configured list, in one transaction.
    static bool set_tasks(const std::vector<syncjob>& jobs, sqlite3* db);
    static bool delete_tasks(const std::vector<int>& ids, bool ownTransaction, sqlite3* db);
    // Id of the new row, 0 on failure.
    static long long addTask(const syncjob& job, sqlite3* db);
    static bool deleteTask(int id, sqlite3* db);
    static bool addSyncFolders(int taskId, const QList<long long>& folderIds, sqlite3* db);
    static QList<long long> getSyncFolders(int taskId, sqlite3* db);
    static bool deleteSyncFolders(int taskId, sqlite3* db);
    static bool addTaskStatus(int taskId, std::string priority, bool alreadySync, sqlite3* db);
    static bool updateTaskStatus(int taskId, bool alreadySync, sqlite3* db);
    static bool updateTaskStatus(int taskId, bool alreadySync, std::string priority, sqlite3* db);
    // 1 with a row, -1 without, 0 on failure.
    static int getTaskStatus(int taskId, std::string& priority, bool& alreadySync, sqlite3* db);
    static QList<SyncTask> getTasksSync(sqlite3* db);
    static bool deleteTaskStatus(int taskId, sqlite3* db);

    // Every stored task row; an empty table gives an empty list, a failed
    // query nothing.
    static std::optional<std::vector<syncjob>> read_task_rows(sqlite3* db);

    static std::string filewatcher_name(int type);
    static std::string direction_name(int direction);
    static SyncDirection direction_from_name(const std::string& name);
};
