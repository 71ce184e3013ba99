/*
 * Creates the cache's tables and indexes in a database file, and empties them again for all tasks
 * or for one. Local and remote trees have separate tables of the same shape, built from shared SQL
 * templates. Creation opens its own connection and runs plain statements; the deletions use the
 * caller's connection and retry while the file is locked. Each operation stops at its first
 * failure and returns false.
 */
#include "storage/folderscachedb.h"

#include "storage/databaseframe.h"
#include "storage/dblog.h"
#include "storage/folderscache_statement.h"

#include <sys/stat.h>

namespace {

// The key pairs id with task_id, so two tasks may hold the same folder id. The table refers to
// itself: with foreign keys on, deleting a folder also deletes the folders below it.
std::string folder_table_sql(const std::string& table)
{
    return "CREATE TABLE " + table +
           "(task_id INTEGER, id INT, name TEXT, parent_id INT DEFAULT NULL, creation INT, modification "
           "DATE, "
           "PRIMARY KEY (id, task_id), FOREIGN KEY (parent_id, task_id) REFERENCES " +
           table + "(id, task_id) ON UPDATE CASCADE ON DELETE CASCADE )";
}

// The folders argument names the table that owns the files, so deleting a folder there removes its
// files too when foreign keys are on.
std::string file_table_sql(const std::string& table, const std::string& folders)
{
    return "CREATE TABLE " + table +
           " (task_id INTEGER, id INT, guid TEXT, name TEXT, parent_id INT, size INT, hash TEXT, creation "
           "INT, "
           "modification TEXT, PRIMARY KEY (id, task_id), FOREIGN KEY (parent_id, task_id) REFERENCES " +
           folders + "(id, task_id) ON UPDATE CASCADE ON DELETE CASCADE )";
}

} // namespace

bool folderscachedb::init_folders_cache_db(const std::string& path)
{
    const sqlconnection db(databaseframe::open_database(path));
    if (!db) {
        dblog::key(dblog::error, "TV2_OPEN_CACHE_ERROR", path);
        return false;
    }
    // Databases of our own are private to the user.
    ::chmod(path.c_str(), S_IRUSR | S_IWUSR);

    // Each index follows the table it names, since CREATE INDEX fails on a missing table. In
    // Changes, the UNIQUE rule allows one row per task, target and type.
    const std::string statements[] = {
        folder_table_sql("LocalFolders"),
        folder_table_sql("RemoteFolders"),
        "CREATE TABLE FolderRights(task_id INT, folder_id INT, sync_type INT, PRIMARY KEY(task_id, "
        "folder_id), "
        "FOREIGN KEY(task_id, folder_id) REFERENCES RemoteFolders (task_id, id) ON DELETE CASCADE ON UPDATE "
        "CASCADE)",
        "CREATE TABLE Changes(id INTEGER PRIMARY KEY AUTOINCREMENT, task_id INT, target_id INT, parent_id "
        "INT, "
        "type INT, event_count INT, UNIQUE(task_id, target_id, type))",
        file_table_sql("LocalFiles", "LocalFolders"),
        file_table_sql("RemoteFiles", "RemoteFolders"),
        "CREATE INDEX lclfile_id_taskid_idx ON LocalFiles (id, task_id)",
        "CREATE INDEX rmtfile_id_taskid_idx ON RemoteFiles (id, task_id)",
        "CREATE INDEX lclfile_parentid_taskid_idx ON LocalFiles(parent_id, task_id)",
        "CREATE INDEX rmtfile_parentid_taskid_idx ON RemoteFiles(parent_id, task_id)",
        "CREATE INDEX lclfolder_id_taskid_idx ON LocalFolders (id, task_id)",
        "CREATE INDEX rmtfolder_id_taskid_idx ON RemoteFolders (id, task_id)",
        "CREATE INDEX lclfolder_parentid_taskid_idx ON LocalFolders(parent_id, task_id)",
        "CREATE INDEX rmtfolder_parentid_taskid_idx ON RemoteFolders(parent_id, task_id)",
    };
    // None of the statements says IF NOT EXISTS, so a database that already has LocalFolders fails
    // at the first one. Statements that succeeded before a failure are not undone here.
    for (const std::string& sql : statements) {
        folderscache_statement stmt(db.get(), sql);
        if (!stmt.ok() || !stmt.run()) {
            return false;
        }
    }
    return true;
}

// FolderRights has no statement of its own: its rows go with their remote folders through the
// cascade, which needs foreign keys on. Changes is left alone. The file tables are still emptied
// explicitly, as a file with a NULL parent_id is not reached by a cascade.
bool folderscachedb::delete_all_files_and_folders(sqlite3* db)
{
    const char* statements[] = {"DELETE FROM LocalFolders", "DELETE FROM RemoteFolders",
                                "DELETE FROM LocalFiles", "DELETE FROM RemoteFiles"};
    for (const char* sql : statements) {
        // The whole-cache deletions wait out a locked file (the waits are logged).
        if (!databaseframe::request_locked_retry(sql, {}, db)) {
            dblog::key(dblog::error, "TV2_DELETE_ALL_FILES_AND_FOLDERS_FROM_CACHE_ERROR");
            return false;
        }
    }
    return true;
}

bool folderscachedb::delete_caches_of_task(int task_id, sqlite3* db)
{
    const char* tables[] = {"LocalFolders", "RemoteFolders", "LocalFiles", "RemoteFiles"};
    for (const char* table : tables) {
        // A table name cannot be a bound parameter, so it is joined in from the fixed list above;
        // the task id is bound.
        const std::string sql = std::string("DELETE FROM ") + table + " WHERE task_id=?";
        if (!databaseframe::request_locked_retry(sql, {static_cast<long long>(task_id)}, db)) {
            dblog::key(dblog::error, "TV2_DELETE_CACHES_OF_TASK_ERROR", std::to_string(task_id));
            return false;
        }
    }
    return true;
}
