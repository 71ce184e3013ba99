/*
 * Stores the sync flags of folders in FolderRights and the sync changes of tasks in Changes. Lists
 * are written as multi-row statements of at most id_chunk rows, and only replacing a task's
 * changes wraps its chunks in a transaction here. The event count of a change carries its state:
 * NULL is pending, above 0 is running, 0 or less is finished. Counts are set, raised and lowered
 * by change id, and lowering one can tell the engine that the change is done.
 */
#include "storage/folderscachedb.h"

#include "storage/databaseframe.h"
#include "storage/dblog.h"
#include "storage/engineservices.h"
#include "storage/folderscache_common.h"
#include "storage/folderscache_statement.h"

#include <algorithm>

using namespace folderscache_detail;

namespace {

const char* const rights_insert =
    "INSERT OR REPLACE INTO FolderRights (task_id, folder_id, sync_type) VALUES ";
const char* const changes_columns = "(task_id, target_id, parent_id, type, event_count)";

long long flags_value(const QFlags<FolderInfoCustom::SyncType>& type)
{
    // The step through unsigned keeps the value positive even when the top bit is set.
    return static_cast<long long>(static_cast<unsigned int>(type));
}

long long type_value(const QFlags<SyncChange::Type>& type)
{
    return static_cast<long long>(static_cast<unsigned int>(type));
}

// "(?, ?, ?), (?, ?, ?)" for n tuples of width markers each.
std::string tuples(int n, int width)
{
    const std::string one = "(" + databaseframe::markers(static_cast<std::size_t>(width), "?", ", ") + ")";
    return databaseframe::markers(static_cast<std::size_t>(n), one, ", ");
}

void report_empty_list(const std::string& sql)
{
    dblog::sql_error(sql, "empty value list");
}

// Binds one change tuple at position base (5 parameters).
void bind_change(folderscache_statement& stmt, int base, int taskId, const SyncChange& change,
                 bool keep_negative)
{
    // The five binds follow the order of changes_columns, which the insert statement names; both
    // must change together.
    stmt.bind(base, static_cast<long long>(taskId))
        .bind(base + 1, change.getTargetId())
        .bind(base + 2, change.getParentId())
        .bind(base + 3, type_value(change.getType()));
    if (keep_negative) {
        // Replacing: a negative count means "not yet counted".
        if (change.getEventCount() < 0) {
            stmt.bind_null(base + 4);
        } else {
            stmt.bind(base + 4, static_cast<long long>(change.getEventCount()));
        }
    } else if (change.getEventCount() == 0) {
        // Adding: a count of 0 is stored and so reads as finished, while any other count, positive
        // ones included, is stored as NULL and so reads as pending.
        stmt.bind(base + 4, 0LL);
    } else {
        stmt.bind_null(base + 4);
    }
}

// Inserts the changes in chunks; false at the first chunk that fails.
bool insert_changes(sqlite3* db, const char* verb, int taskId, const QList<SyncChange>& changes,
                    bool keep_negative)
{
    // An empty list runs no statement and succeeds. Chunks written before a failing one stay,
    // unless the caller holds a transaction and rolls it back.
    const int total = static_cast<int>(changes.size());
    for (int start = 0; start < total; start += id_chunk) {
        const int n = std::min(id_chunk, total - start);
        folderscache_statement insert(db, std::string(verb) + " Changes\n\t" + changes_columns +
                                              "\n\tVALUES " + tuples(n, 5));
        if (!insert.ok()) {
            return false;
        }
        for (int i = 0; i < n; ++i) {
            // SQLite numbers parameters from 1 and each row takes five, so the third row (i = 2)
            // starts at 11.
            bind_change(insert, 1 + i * 5, taskId, changes.at(start + i), keep_negative);
        }
        if (!insert.run()) {
            insert.report_failure();
            return false;
        }
    }
    return true;
}

// Binds the values to the markers in list order. True means that the statement ran; how many rows
// it touched is not looked at, so an unknown id or task is no failure to the callers.
bool run_prepared(sqlite3* db, const std::string& sql, std::initializer_list<long long> values)
{
    folderscache_statement stmt(db, sql);
    if (!stmt.ok()) {
        return false;
    }
    int i = 1;
    for (const long long value : values) {
        stmt.bind(i++, value);
    }
    return stmt.run();
}

bool delete_change_ids(sqlite3* db, const QList<unsigned long long>& ids)
{
    // No ids means no statement and success. As with the inserts, chunks deleted before a failing
    // one stay deleted unless a surrounding transaction is rolled back.
    const int total = static_cast<int>(ids.size());
    for (int start = 0; start < total; start += id_chunk) {
        const int n = std::min(id_chunk, total - start);
        folderscache_statement remove(db, "DELETE FROM Changes WHERE id IN (" + markers(n) + ")");
        if (!remove.ok()) {
            return false;
        }
        for (int i = 0; i < n; ++i) {
            remove.bind(i + 1, static_cast<long long>(ids.at(start + i)));
        }
        if (!remove.run()) {
            return false;
        }
    }
    return true;
}

} // namespace

bool folderscachedb::setFolderSyncType(int taskId, long long folderId,
                                       const QFlags<FolderInfoCustom::SyncType>& type, sqlite3* db)
{
    folderscache_statement insert(db, std::string(rights_insert) + "(?, ?, ?)");
    if (!insert.ok()) {
        return false;
    }
    insert.bind(1, static_cast<long long>(taskId)).bind(2, folderId).bind(3, flags_value(type));
    // sqlite3_changes speaks of the last write that completed on the connection, so it says
    // something about this insert only once run() has succeeded.
    return insert.run() && sqlite3_changes(db) > 0;
}

bool folderscachedb::setFolderSyncType(int taskId, const QList<FolderInfoCustom*>& folders,
                                       const QFlags<FolderInfoCustom::SyncType>& type, sqlite3* db)
{
    // With no tuples the statement would end after VALUES, which is not valid SQL, so an empty
    // list is logged and refused.
    if (folders.isEmpty()) {
        report_empty_list(rights_insert);
        return false;
    }
    const int total = static_cast<int>(folders.size());
    int changed = 0;
    for (int start = 0; start < total; start += id_chunk) {
        const int n = std::min(id_chunk, total - start);
        folderscache_statement insert(db, std::string(rights_insert) + tuples(n, 3));
        if (!insert.ok()) {
            return false;
        }
        for (int i = 0; i < n; ++i) {
            // A null entry still fills its tuple, with folder id 0, so that the markers of the
            // rows after it keep their positions.
            const FolderInfoCustom* folder = folders.at(start + i);
            insert.bind(1 + i * 3, static_cast<long long>(taskId))
                .bind(2 + i * 3, folder != nullptr ? folder->id : 0LL)
                .bind(3 + i * 3, flags_value(type));
        }
        // A chunk that fails to run does not stop the following ones, and the result is true as
        // soon as one row was written. A chunk that cannot be prepared ends the call at once.
        if (insert.run()) {
            changed += sqlite3_changes(db);
        }
    }
    return changed > 0;
}

QFlags<FolderInfoCustom::SyncType> folderscachedb::getFolderSyncType(int taskId, long long folderId,
                                                                     sqlite3* db, bool* found)
{
    // Cleared first, so that each early return leaves it false. It lets the caller tell a stored
    // NoSync from a missing row, which give the same return value.
    if (found) {
        *found = false;
    }
    const std::string sql = "SELECT sync_type FROM FolderRights\n\tWHERE folder_id=?\n\t\tAND task_id=?";
    folderscache_statement select(db, sql);
    if (!select.ok()) {
        return FolderInfoCustom::NoSync;
    }
    select.bind(1, folderId).bind(2, static_cast<long long>(taskId));
    if (!select.next_row()) {
        // No row is an answer, not a failure: nothing to report.
        return FolderInfoCustom::NoSync;
    }
    if (found) {
        *found = true;
    }
    // Only the low eight bits count as flags: a stored 0x105 reads as 0x05.
    return QFlags<FolderInfoCustom::SyncType>(static_cast<int>(select.int64(0) & 0xFF));
}

QFlags<FolderInfoCustom::SyncType> folderscachedb::getFolderSyncType(int taskId, const QString& relativePath,
                                                                     sqlite3* db)
{
    const std::vector<std::string> components = split_path(relativePath);
    if (components.empty()) {
        return FolderInfoCustom::NoSync;
    }
    bool ok = true;
    const std::vector<long long> ids = walk_folders(db, taskId, true, components, ok);
    // The ids are tried in the order walk_folders gives them, and the first one with a rights row
    // decides; folders without a row are passed over.
    for (const long long id : ids) {
        folderscache_statement select(db,
                                      "SELECT sync_type FROM FolderRights WHERE folder_id=? AND task_id=?");
        select.bind(1, id).bind(2, static_cast<long long>(taskId));
        if (select.next_row()) {
            return QFlags<FolderInfoCustom::SyncType>(static_cast<int>(select.int64(0) & 0xFF));
        }
    }
    return FolderInfoCustom::NoSync;
}

bool folderscachedb::enableFolderSyncType(int taskId, long long folderId,
                                          const QFlags<FolderInfoCustom::SyncType>& bits, sqlite3* db)
{
    // The bits are merged inside the statement, so those already set stay and no read is needed
    // before: 1 with 4 enabled becomes 5.
    folderscache_statement update(
        db, "UPDATE FolderRights SET sync_type=(sync_type | ?) WHERE folder_id=? AND task_id=?");
    if (!update.ok()) {
        return false;
    }
    update.bind(1, flags_value(bits)).bind(2, folderId).bind(3, static_cast<long long>(taskId));
    if (update.run() && sqlite3_changes(db) > 0) {
        return true;
    }
    // Reached when no row was updated, as for a folder without rights yet: a row holding just
    // these bits is written.
    return setFolderSyncType(taskId, folderId, bits, db);
}

// Returns false and leaves type untouched when there is no row or the statement cannot be
// prepared, so a caller can keep its own default, which getFolderSyncType does not allow.
bool folderscachedb::readFolderSyncType(int taskId, long long folderId,
                                        QFlags<FolderInfoCustom::SyncType>& type, sqlite3* db)
{
    folderscache_statement select(db, "SELECT sync_type FROM FolderRights WHERE folder_id=? AND task_id=?");
    if (!select.ok())
        return false;
    select.bind(1, folderId).bind(2, static_cast<long long>(taskId));
    if (!select.next_row())
        return false;
    type = QFlags<FolderInfoCustom::SyncType>(static_cast<int>(select.int64(0) & 0xFF));
    return true;
}

bool folderscachedb::disableFolderSyncType(int taskId, long long folderId,
                                           const QFlags<FolderInfoCustom::SyncType>& bits, sqlite3* db)
{
    // The bound bits are inverted by SQL: 5 with 4 disabled becomes 1. Unlike enabling, this
    // creates no row for a folder that has none.
    return run_prepared(db,
                        "UPDATE FolderRights SET sync_type=(sync_type & ~?) WHERE folder_id=? AND task_id=?",
                        {flags_value(bits), folderId, static_cast<long long>(taskId)});
}

bool folderscachedb::setSyncChanges(int taskId, const QList<SyncChange>& changes, sqlite3* db)
{
    // An empty list leaves the stored changes as they are; emptying a task takes clearSyncChanges.
    if (changes.isEmpty()) {
        return true;
    }
    // Clearing and inserting share one transaction, so a failure between them gives the task its
    // old changes back instead of none or only some of the new ones.
    sqltransaction transaction(db);
    if (!transaction.started()) {
        return false;
    }
    if (!clearSyncChanges(taskId, db)) {
        return false;
    }
    if (!insert_changes(db, "INSERT INTO", taskId, changes, true)) {
        return false;
    }
    return transaction.commit();
}

bool folderscachedb::clearSyncChanges(int taskId, sqlite3* db)
{
    // Only this task's changes: the other tasks keep theirs.
    return run_prepared(db, "DELETE FROM Changes WHERE task_id=?", {static_cast<long long>(taskId)});
}

unsigned long long folderscachedb::addSyncChange(int taskId, long long targetId, long long parentId,
                                                 QFlags<SyncChange::Type> type, sqlite3* db)
{
    folderscache_statement insert(
        db, "INSERT INTO Changes\n\t(task_id, target_id, parent_id, type)\n\tVALUES (?, ?, "
            "?, ?)");
    // 0 is the failure value of this method, here and after the run below.
    if (!insert.ok()) {
        return 0;
    }
    insert.bind(1, static_cast<long long>(taskId))
        .bind(2, targetId)
        .bind(3, parentId)
        .bind(4, type_value(type));
    if (!insert.run()) {
        return 0;
    }
    // The last row id belongs to the connection, so it has to be read before anything else is
    // inserted through it.
    return static_cast<unsigned long long>(sqlite3_last_insert_rowid(db));
}

bool folderscachedb::addSyncChanges(int taskId, const QList<SyncChange>& changes, sqlite3* db)
{
    // An empty list is refused here, whereas setSyncChanges accepts one.
    if (changes.isEmpty()) {
        report_empty_list(std::string("INSERT OR IGNORE INTO Changes\n\t") + changes_columns + "\n\tVALUES ");
        return false;
    }
    insert_changes(db, "INSERT OR IGNORE INTO", taskId, changes, false);
    return true;
}

bool folderscachedb::incrementEventCount(unsigned long long changeId, int n, sqlite3* db)
{
    // In SQL, NULL plus a number is NULL, so a pending change stays pending; setEventCount has to
    // give it a number before counting has an effect.
    return run_prepared(db, "UPDATE Changes SET event_count=event_count+? WHERE id=?",
                        {static_cast<long long>(n), static_cast<long long>(changeId)});
}

// Lowers the count and, when check is set, looks whether the change is done. From a count of 3, n
// = 2 leaves 1 and nothing more happens, while n = 3 leaves 0 and the engine is told.
bool folderscachedb::decrementEventCount(unsigned long long changeId, int n, bool check, sqlite3* db)
{
    if (!run_prepared(db, "UPDATE Changes SET event_count=event_count-? WHERE id=?",
                      {static_cast<long long>(n), static_cast<long long>(changeId)})) {
        return false;
    }
    if (!check) {
        return true;
    }
    // Below 1 rather than equal to 0, as the count may drop under zero. A NULL count does not
    // satisfy the comparison, so a pending change is not reported as done.
    folderscache_statement select(db, "SELECT task_id FROM Changes WHERE id=? AND event_count<1 LIMIT 1");
    if (!select.ok()) {
        return false;
    }
    select.bind(1, static_cast<long long>(changeId));
    if (select.next_row()) {
        // All events of the change are done: the engine resolves it, for the
        // task the change belongs to.
        const int taskId = static_cast<int>(select.int64(0));
        // With no engine in the slot nobody is told, yet the count has been lowered and the call
        // still succeeds.
        if (auto engine = engineservices_slot().get()) {
            engine->addSyncChangeEvent(taskId);
        }
    }
    return true;
}

bool folderscachedb::setEventCount(unsigned long long changeId, int count, sqlite3* db)
{
    // The number sets the state as well: above 0 the change reads as running, otherwise as
    // finished.
    return run_prepared(db, "UPDATE Changes SET event_count=? WHERE id=?",
                        {static_cast<long long>(count), static_cast<long long>(changeId)});
}

bool folderscachedb::clearEventCount(unsigned long long changeId, sqlite3* db)
{
    // NULL puts the change back to pending, whatever its count was.
    return run_prepared(db, "UPDATE Changes SET event_count=NULL WHERE id=?",
                        {static_cast<long long>(changeId)});
}

bool folderscachedb::resetSyncChanges(sqlite3* db)
{
    // Running changes of every task go back to pending. Finished ones, at 0 or less, do not match
    // and keep their count.
    return run_prepared(db, "UPDATE Changes SET event_count=NULL  WHERE event_count>0", {});
}

bool folderscachedb::deleteSyncChange(unsigned long long changeId, sqlite3* db)
{
    return run_prepared(db, "DELETE FROM Changes WHERE id=?", {static_cast<long long>(changeId)});
}

bool folderscachedb::deleteSyncChanges(const QList<unsigned long long>& ids, sqlite3* db)
{
    return delete_change_ids(db, ids);
}

bool folderscachedb::deleteSyncChanges(const QList<SyncChange>& changes, sqlite3* db)
{
    // Only the ids matter: the other fields of the given changes are not compared with the stored
    // rows.
    QList<unsigned long long> ids;
    ids.reserve(changes.size());
    for (const SyncChange& change : changes) {
        ids.append(change.getId());
    }
    return deleteSyncChanges(ids, db);
}

bool folderscachedb::hasUnfinishedSyncChanges(sqlite3* db)
{
    // This looks for pending changes of any task; a running one, whose count is above 0, does not
    // match.
    folderscache_statement select(db, "SELECT 1 FROM Changes\n\tWHERE event_count IS NULL\n\tLIMIT 1");
    return select.next_row();
}

bool folderscachedb::getSyncChanges(int taskId, QList<SyncChange>& out, sqlite3* db)
{
    // Rows are appended in ascending id order, after whatever the list already holds.
    folderscache_statement select(db, "SELECT * FROM Changes\n\tWHERE task_id=?\n\tORDER BY id");
    if (!select.ok()) {
        return false;
    }
    select.bind(1, static_cast<long long>(taskId));
    while (select.next_row()) {
        out.append(parseSyncChange(select.get()));
    }
    return true;
}

bool folderscachedb::getSyncChangeTasks(QList<int>& out, sqlite3* db)
{
    // DISTINCT lists a task once however many changes it has; a task without changes does not
    // appear.
    folderscache_statement select(db, "SELECT DISTINCT task_id FROM Changes\n\tORDER BY task_id");
    if (!select.ok()) {
        return false;
    }
    while (select.next_row()) {
        out.append(static_cast<int>(select.int64(0)));
    }
    return true;
}

// Goes by column name, so it works with SELECT * in any column order; columns it does not know,
// such as task_id, are passed over and the matching fields keep their defaults.
SyncChange folderscachedb::parseSyncChange(sqlite3_stmt* stmt)
{
    SyncChange change;
    const int count = sqlite3_column_count(stmt);
    for (int i = 0; i < count; ++i) {
        const std::string column = sqlite3_column_name(stmt, i);
        if (column == "id") {
            change.setId(static_cast<unsigned long long>(sqlite3_column_int64(stmt, i)));
        } else if (column == "target_id") {
            change.setTargetId(sqlite3_column_int64(stmt, i));
        } else if (column == "parent_id") {
            change.setParentId(sqlite3_column_int64(stmt, i));
        } else if (column == "type") {
            // Only the low 16 bits are taken as the type.
            change.setType(static_cast<SyncChange::Type>(sqlite3_column_int64(stmt, i) & 0xFFFF));
        } else if (column == "event_count") {
            // The type has to be asked first: sqlite3_column_int gives 0 for NULL, which would
            // make a pending change look finished.
            if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
                change.setState(SyncChange::Pending);
            } else {
                const int value = sqlite3_column_int(stmt, i);
                change.setEventCount(value);
                change.setState(value > 0 ? SyncChange::Running : SyncChange::Finished);
            }
        }
    }
    return change;
}

// Steps through the changes of all tasks when the caller passes the id it got last. With ids 3 and
// 7 stored, 0 gives 3, 3 gives 7 and 7 gives false. False also covers a statement that cannot be
// prepared, and out is then left untouched.
bool folderscachedb::getNextSyncChange(unsigned long long afterId, SyncChange& out, sqlite3* db)
{
    folderscache_statement select(db, "SELECT * FROM Changes\n\tWHERE id>?\n\tORDER BY id\n\tLIMIT 1");
    if (!select.ok()) {
        return false;
    }
    select.bind(1, static_cast<long long>(afterId));
    if (!select.next_row()) {
        return false;
    }
    out = parseSyncChange(select.get());
    return true;
}
