/*
 * Reads and writes the task, SyncFolders and tasksync tables on the connection the caller passes
 * in. The centre is set_tasks: it reads the stored rows, matches them by id with the configured
 * list, and then deletes, updates and inserts within one transaction that delete_tasks joins. Long
 * id lists are split into chunks of 500 rows. The status methods keep their flag as text, so a
 * reader compares it with "true", and anything else counts as false.
 */
#include "storage/tasktables.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "storage/dblog.h"
#include "storage/eventnumbertable.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <set>

namespace {

std::string in_list(std::size_t count)
{
    return databaseframe::markers(count, "?", ", ");
}

bool status_write(sqlite3* db, const std::string& sql, const sqlparams& params,
                  const std::string& error_prefix)
{
    return databaseframe::request_in_transaction(sql, params, db, error_prefix);
}

} // namespace

// Gives the text that set_tasks writes to the filewatchertype column; a type outside 0 to 2 is
// written as an empty string.
std::string tasktables::filewatcher_name(int type)
{
    switch (type) {
    case 0:
        return "Automatic";
    case 1:
        return "Poller";
    case 2:
        return "Native";
    default:
        return "";
    }
}

std::string tasktables::direction_name(int direction)
{
    switch (direction) {
    case SyncDirectionRemote:
        return "remote";
    case SyncDirectionLocal:
        return "local";
    case SyncDirectionImport:
        return "import";
    case SyncDirectionExport:
        return "export";
    default:
        return "none";
    }
}

// Tries direction_name on the values from Remote to Export, so it relies on Local and Import lying
// between those two. The match is case-sensitive: "import" gives SyncDirectionImport, while
// "Import" and "none" give SyncDirectionNone.
SyncDirection tasktables::direction_from_name(const std::string& name)
{
    for (int d = SyncDirectionRemote; d <= SyncDirectionExport; ++d)
        if (direction_name(d) == name)
            return static_cast<SyncDirection>(d);
    return SyncDirectionNone;
}

std::optional<std::vector<syncjob>> tasktables::read_task_rows(sqlite3* db)
{
    sqlstatement stmt(db, "SELECT * FROM task");
    if (!stmt.ok())
        return std::nullopt;
    std::vector<syncjob> jobs;
    const int columns = sqlite3_column_count(stmt.get());
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        syncjob job;
        for (int c = 0; c < columns; ++c) {
            const char* name = sqlite3_column_name(stmt.get(), c);
            if (name == nullptr)
                continue;
            if (std::strcmp(name, "id") == 0)
                job.id = sqlite3_column_int(stmt.get(), c);
            else if (std::strcmp(name, "local_folder") == 0)
                job.local_folder = get_param(stmt.get(), c);
            else if (std::strcmp(name, "remote_folder_Id") == 0)
                job.remote_folder_id = sqlite3_column_int64(stmt.get(), c);
            else if (std::strcmp(name, "sync_mode") == 0)
                job.sync_mode = static_cast<syncmode::syncmode>(sqlite3_column_int(stmt.get(), c));
            else if (std::strcmp(name, "override_mode") == 0)
                job.override_mode =
                    static_cast<brinx::override_mode::override_mode>(sqlite3_column_int(stmt.get(), c));
        }
        jobs.push_back(job);
    }
    // The walk ended on an error, so the rows gathered so far are dropped: with a partial list,
    // set_tasks would not notice stored tasks that it has to delete.
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return jobs;
}

std::unique_ptr<std::vector<syncjob>> tasktables::get_tasks(sqlite3* db)
{
    std::optional<std::vector<syncjob>> rows = read_task_rows(db);
    if (!rows || rows->empty())
        return nullptr;
    return std::make_unique<std::vector<syncjob>>(std::move(*rows));
}

bool tasktables::set_tasks(const std::vector<syncjob>& jobs, sqlite3* db)
{
    // An empty table is a valid starting point: the first task of a new
    // configuration is inserted here.
    const std::optional<std::vector<syncjob>> stored = read_task_rows(db);
    if (!stored)
        return false;

    std::vector<const syncjob*> to_update;
    std::vector<const syncjob*> to_insert;
    std::set<int> listed;
    for (const syncjob& job : jobs) {
        // Id 0 marks a job without a row. The id SQLite assigns is not written back to jobs, so
        // the caller has to read the table again: the same list passed twice would delete the
        // first row as unlisted and insert another.
        if (job.id == 0) {
            to_insert.push_back(&job);
            continue;
        }
        listed.insert(job.id);
        const auto row =
            std::find_if(stored->begin(), stored->end(), [&](const syncjob& s) { return s.id == job.id; });
        if (row != stored->end() && row->filewatcher_type != job.filewatcher_type)
            to_update.push_back(&job);
    }
    // With rows 1, 2 and 3 stored and jobs of ids 0 and 2, listed holds only 2: rows 1 and 3 are
    // deleted and one row is inserted. An empty jobs list deletes every stored task.
    std::vector<int> to_delete;
    for (const syncjob& row : *stored)
        if (listed.count(row.id) == 0)
            to_delete.push_back(row.id);

    sqltransaction transaction(db);
    // SQLite does not nest BEGIN, so delete_tasks is told not to open a transaction of its own.
    if (!delete_tasks(to_delete, false, db))
        return false;

    auto fail = [&]() {
        transaction.rollback();
        dblog::key(dblog::fatal, "TV2_ADD_TASKDIRSCONFIG_TO_CACHE_ERROR");
        return false;
    };
    for (const syncjob* job : to_update) {
        if (!request_locked_retry("UPDATE task SET filewatchertype=? WHERE id=?;",
                                  {filewatcher_name(job->filewatcher_type), static_cast<long long>(job->id)},
                                  db))
            return fail();
    }
    // The values are positional and must follow the table's column order; the leading NULL leaves
    // the id to SQLite. The folder is normalised here, whereas addTask stores it as given.
    for (const syncjob* job : to_insert) {
        if (!request_locked_retry(
                "INSERT INTO task VALUES(NULL, ?, ?, ?, ?, ?)",
                {genericfilesystem::make_normalized_path(job->local_folder),
                 static_cast<long long>(job->remote_folder_id), static_cast<long long>(job->sync_mode),
                 static_cast<long long>(job->override_mode), filewatcher_name(job->filewatcher_type)},
                db))
            return fail();
    }
    return transaction.commit();
}

// Clears the event numbers of the tasks before their rows. Pass ownTransaction as false inside an
// open transaction; a true result then means only that the statements ran, and the commit stays
// with the caller.
bool tasktables::delete_tasks(const std::vector<int>& ids, bool ownTransaction, sqlite3* db)
{
    if (ids.empty())
        return true;
    std::unique_ptr<sqltransaction> transaction;
    if (ownTransaction)
        transaction = std::make_unique<sqltransaction>(db);

    for (const int id : ids)
        if (!eventnumbertable::delete_events_numbers(id, db))
            return false;

    // 1200 ids make three statements of 500, 500 and 200 markers, which bounds the parameters of a
    // single statement.
    for (std::size_t start = 0; start < ids.size(); start += IN_LIST_CHUNK) {
        const std::size_t count = std::min(IN_LIST_CHUNK, ids.size() - start);
        sqlparams params;
        for (std::size_t i = 0; i < count; ++i)
            params.emplace_back(static_cast<long long>(ids[start + i]));
        if (!request_locked_retry("DELETE FROM task WHERE id IN (" + in_list(count) + ");", params, db)) {
            dblog::key(dblog::debug, "TV2_DELETE_TASKDIRSCONFIG_FROM_CACHE_ERROR");
            return false;
        }
    }
    return transaction ? transaction->commit() : true;
}

long long tasktables::addTask(const syncjob& job, sqlite3* db)
{
    sqlstatement stmt(
        db, "INSERT OR REPLACE INTO task (local_folder, remote_folder_Id, sync_mode, override_mode) "
            "VALUES(?, ?, ?, ?)");
    if (!stmt.ok())
        return 0;
    if (!stmt.bind({job.local_folder, static_cast<long long>(job.remote_folder_id),
                    static_cast<long long>(job.sync_mode), static_cast<long long>(job.override_mode)}))
        return 0;
    if (stmt.step() != SQLITE_DONE)
        return 0;
    // Kept per connection: another insert on db before this call would change the answer.
    return sqlite3_last_insert_rowid(db);
}

bool tasktables::deleteTask(int id, sqlite3* db)
{
    return request_locked_retry("DELETE FROM task WHERE id=?", {static_cast<long long>(id)}, db);
}

// Adds folders to those already stored for the task; to replace the set, call deleteSyncFolders
// first. An empty list is refused with false, whereas delete_tasks accepts one.
bool tasktables::addSyncFolders(int taskId, const QList<long long>& folderIds, sqlite3* db)
{
    if (folderIds.isEmpty())
        return false;
    sqltransaction transaction(db);
    for (int start = 0; start < folderIds.size(); start += static_cast<int>(IN_LIST_CHUNK)) {
        const int count = std::min(static_cast<int>(IN_LIST_CHUNK), folderIds.size() - start);
        std::string sql = "INSERT OR REPLACE INTO SyncFolders (folder_id, task_id) VALUES ";
        sqlparams params;
        // Two folders 7 and 9 of task 3 give "(?, ?), (?, ?)" with the parameters 7, 3, 9, 3.
        for (int i = 0; i < count; ++i) {
            sql += i == 0 ? "(?, ?)" : ", (?, ?)";
            params.emplace_back(folderIds.at(start + i));
            params.emplace_back(static_cast<long long>(taskId));
        }
        if (!make_request(sql, params, db))
            return false;
    }
    return transaction.commit();
}

QList<long long> tasktables::getSyncFolders(int taskId, sqlite3* db)
{
    QList<long long> ids;
    sqlstatement stmt(db, "SELECT folder_id FROM SyncFolders WHERE task_id=?");
    if (!stmt.ok() || !stmt.bind({static_cast<long long>(taskId)}))
        return ids;
    // A failed step ends the loop just as the last row does; the ids read until then are returned.
    while (stmt.step() == SQLITE_ROW)
        ids.append(sqlite3_column_int64(stmt.get(), 0));
    return ids;
}

bool tasktables::deleteSyncFolders(int taskId, sqlite3* db)
{
    return request_locked_retry("DELETE FROM SyncFolders WHERE task_id=?", {static_cast<long long>(taskId)},
                                db);
}

// The tasksync statements bind the task id as text, unlike those on task. Keep them alike, since
// SQLite can treat '5' and 5 as different values.
bool tasktables::addTaskStatus(int taskId, std::string priority, bool alreadySync, sqlite3* db)
{
    return status_write(db, "INSERT INTO tasksync VALUES(?, ?, ?);",
                        {std::to_string(taskId), priority, conversions::bool_to_string(alreadySync)},
                        "[DB] Impossible d'ajouter le statut de la tache de synchronisation : ");
}

// An UPDATE that matches no row is no error in SQLite: the row has to come from addTaskStatus
// first.
bool tasktables::updateTaskStatus(int taskId, bool alreadySync, sqlite3* db)
{
    return status_write(db, "UPDATE tasksync SET alreadysync=? WHERE taskid=?;",
                        {conversions::bool_to_string(alreadySync), std::to_string(taskId)},
                        "[DB] Impossible de mettre a jour le statut de la tache de synchronisation taid=" +
                            std::to_string(taskId) + " : ");
}

bool tasktables::updateTaskStatus(int taskId, bool alreadySync, std::string priority, sqlite3* db)
{
    return status_write(db, "UPDATE tasksync SET initsyncpriority=?, alreadysync=? WHERE taskid=?;",
                        {priority, conversions::bool_to_string(alreadySync), std::to_string(taskId)},
                        "[DB] Impossible de mettre a jour le statut de la tache de synchronisation taid=" +
                            std::to_string(taskId) + " : ");
}

// priority and alreadySync are written only when a row was found, so they keep the caller's values
// on -1.
int tasktables::getTaskStatus(int taskId, std::string& priority, bool& alreadySync, sqlite3* db)
{
    sqlstatement stmt(db, "SELECT * FROM tasksync WHERE taskid=?;");
    if (!stmt.ok() || !stmt.bind({std::to_string(taskId)}))
        return 0;
    if (stmt.step() != SQLITE_ROW) {
        stmt.finalize();
        return no_error(db) ? -1 : 0;
    }
    priority = get_param(stmt.get(), 1);
    alreadySync = get_param(stmt.get(), 2) == "true";
    stmt.finalize();
    return no_error(db) ? 1 : 0;
}

QList<SyncTask> tasktables::getTasksSync(sqlite3* db)
{
    QList<SyncTask> tasks;
    sqlstatement stmt(db, "SELECT * FROM tasksync;");
    if (!stmt.ok())
        return tasks;
    while (stmt.step() == SQLITE_ROW) {
        SyncTask task;
        try {
            task.taskId = static_cast<int>(conversions::string_to_uint(get_param(stmt.get(), 0)));
        } catch (const std::exception&) {
            // An unreadable id ends the walk; the tasks collected before it are still returned.
            break;
        }
        task.fullySyncOnce = get_param(stmt.get(), 2) == "true";
        task.canStartFullSync = task.fullySyncOnce;
        tasks.append(task);
    }
    return tasks;
}

bool tasktables::deleteTaskStatus(int taskId, sqlite3* db)
{
    return request_locked_retry("DELETE FROM tasksync WHERE taskid=?", {std::to_string(taskId)}, db);
}
