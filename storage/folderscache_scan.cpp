/*
 * Reads a task's stored folders and files into one linked tree with two table scans, not a query
 * per folder. Folder rows are first collected flat and grouped by parent id, then linked from the
 * given top downwards; the folders reached this way decide which file rows are kept. The folders
 * must therefore be linked before the files are read. The small helpers at the start turn columns
 * into strings and dates.
 */
#include "storage/folderscache_scan.h"

#include "storage/folderscache_common.h"
#include "storage/folderscache_statement.h"

#include <QDateTime>

#include <memory>
#include <unordered_map>
#include <vector>

namespace folderscache_detail {

namespace {

// A NULL column leaves out as it was. The text is fetched before its byte count because the count
// belongs to the converted UTF-8 form, and using the count keeps embedded zero bytes.
void set_text(std::string& out, sqlite3_stmt* stmt, int column)
{
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (value != nullptr)
        out.assign(value, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

QString qtext(sqlite3_stmt* stmt, int column)
{
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return value == nullptr ? QString() : QString::fromUtf8(value, sqlite3_column_bytes(stmt, column));
}

std::string text(sqlite3_stmt* stmt, int column)
{
    std::string out;
    set_text(out, stmt, column);
    return out;
}

// The column holds milliseconds since 1970 in UTC: 1000 gives one second past the epoch, and NULL
// reads as 0, the epoch itself.
QDateTime creation_of(sqlite3_stmt* stmt, int column)
{
    return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(stmt, column), Qt::UTC);
}

} // namespace

// Parent id 0 counts as no parent and needs no query. The result means something only when ok is
// true, so callers check ok first.
bool is_stored_top(sqlite3* db, int task_id, bool local, long long parent_id, bool& ok)
{
    ok = true;
    if (parent_id == 0)
        return true;
    folderscache_statement select(db, std::string("SELECT 1 FROM ") + folders_table(local) +
                                          " WHERE id=? AND task_id=? LIMIT 1");
    if (!select.ok()) {
        ok = false;
        return false;
    }
    select.bind(1, parent_id).bind(2, static_cast<long long>(task_id));
    const bool has_parent = select.next_row();
    // No row is a valid answer only if the step ended with SQLITE_DONE; other codes are failures
    // and clear ok.
    ok = has_parent || select.last_code() == SQLITE_DONE;
    return !has_parent;
}

bool load_whole_tree(sqlite3* db, int task_id, bool local, FolderInfoCustom* top)
{
    // Every folder row of the task, in stored order, grouped by parent.
    std::vector<std::unique_ptr<FolderInfoCustom>> rows;
    std::unordered_map<long long, std::vector<std::size_t>> children;
    {
        // The LEFT JOIN keeps folders that have no FolderRights row; their sync_type column is
        // then NULL.
        folderscache_statement select(
            db,
            std::string("SELECT f.id, f.name, f.parent_id, f.creation, f.modification, r.sync_type FROM ") +
                folders_table(local) +
                " f LEFT JOIN FolderRights r ON f.id=r.folder_id AND f.task_id=r.task_id "
                "WHERE f.task_id=? ORDER BY f.rowid");
        if (!select.ok())
            return false;
        select.bind(1, static_cast<long long>(task_id));
        while (select.next_row()) {
            sqlite3_stmt* stmt = select.get();
            const long long id = sqlite3_column_int64(stmt, 0);
            // The caller already holds the top, so its own row must not create a second object for
            // it.
            if (id == top->id)
                continue;
            auto folder = std::make_unique<FolderInfoCustom>();
            folder->id = id;
            set_text(folder->name, stmt, 1);
            folder->parent_id = sqlite3_column_int64(stmt, 2);
            folder->creation = creation_of(stmt, 3);
            folder->modification = text(stmt, 4);
            // Only the low eight bits are kept: 261 (0x105) becomes 5. A NULL from the join reads
            // as 0, so no flag is set.
            folder->sync_type =
                QFlags<FolderInfoCustom::SyncType>(static_cast<int>(sqlite3_column_int64(stmt, 5) & 0xFF));
            // The index is taken before the row is appended, so it is the place the row is about
            // to get: the third row is stored under 2.
            children[folder->parent_id].push_back(rows.size());
            rows.push_back(std::move(folder));
        }
        // next_row also returns false on an error, so only SQLITE_DONE proves that all rows were
        // read.
        if (select.last_code() != SQLITE_DONE)
            return false;
    }

    // Attach from the top down; a row is reached at most once since it has
    // one parent id, so a cycle of parent ids away from the top stays out.
    std::unordered_map<long long, FolderInfoCustom*> reached{{top->id, top}};
    std::vector<FolderInfoCustom*> pending{top};
    while (!pending.empty()) {
        FolderInfoCustom* folder = pending.back();
        pending.pop_back();
        const auto found = children.find(folder->id);
        if (found == children.end())
            continue;
        for (const std::size_t index : found->second) {
            // Ownership passes from rows to the tree here. Rows that are never reached stay in
            // their unique_ptr and are freed on return.
            FolderInfoCustom* child = rows[index].release();
            child->parent = folder;
            folder->folders.push_back(child);
            reached.emplace(child->id, child);
            pending.push_back(child);
        }
        // The group is dropped once attached, so its released rows cannot be handed out again.
        children.erase(found);
    }

    folderscache_statement select(db, std::string("SELECT id, guid, name, parent_id, size, hash, creation, "
                                                  "modification FROM ") +
                                          files_table(local) + " WHERE task_id=? ORDER BY rowid");
    if (!select.ok())
        return false;
    select.bind(1, static_cast<long long>(task_id));
    while (select.next_row()) {
        sqlite3_stmt* stmt = select.get();
        // Files whose folder was not reached are skipped before anything is allocated for them.
        const auto parent = reached.find(sqlite3_column_int64(stmt, 3));
        if (parent == reached.end())
            continue;
        auto file = std::make_unique<FileInfoCustom>();
        file->id = sqlite3_column_int64(stmt, 0);
        file->guid = qtext(stmt, 1);
        set_text(file->name, stmt, 2);
        file->parent_id = parent->first;
        file->size = static_cast<unsigned long long>(sqlite3_column_int64(stmt, 4));
        file->hash = text(stmt, 5);
        file->creation = creation_of(stmt, 6);
        file->modification = text(stmt, 7);
        file->parent = parent->second;
        parent->second->files.push_back(file.release());
    }
    // By now top may hold folders and some files, so a false result leaves it partly filled.
    if (select.last_code() != SQLITE_DONE)
        return false;
    // Lists grown one row at a time hold up to twice their room for the
    // task's whole life.
    for (const auto& folder : reached) {
        folder.second->files.shrink_to_fit();
        folder.second->folders.shrink_to_fit();
    }
    return true;
}

} // namespace folderscache_detail
