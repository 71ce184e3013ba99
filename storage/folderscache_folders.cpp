/*
 * Stores, reads and edits the folder trees of synchronisation tasks in SQLite, where a local flag
 * picks the local or the remote tables and rows are told apart by task id and folder id. Saving
 * walks a tree in memory parent first through tree_writer. Loading turns rows into nodes with
 * parse_folder_infos and links them through tree_reader, or reads the whole tree at once when the
 * folder is the stored top. Sync types live apart in FolderRights and are joined in only by the
 * tree loads. Path look-ups turn a relative path into ids before anything else. Folders returned
 * as raw pointers belong to the caller.
 */
#include "storage/folderscachedb.h"

#include "MiscClasses/conversions.h"
#include "model/SyncType.h"
#include "storage/databaseframe.h"
#include "storage/dblog.h"
#include "storage/folderscache_common.h"
#include "storage/folderscache_rows.h"
#include "storage/folderscache_scan.h"
#include "storage/folderscache_statement.h"

#include <QDateTime>

#include <algorithm>
#include <memory>
#include <unordered_set>

using namespace folderscache_detail;

namespace {

using SyncTypes = QFlags<FolderInfoCustom::SyncType>;

// A NULL column becomes an empty string. The text is fetched before its byte count, so the count
// is that of the UTF-8 form just returned, and building from pointer and length keeps a zero byte
// inside the value.
std::string column_text(sqlite3_stmt* stmt, int column)
{
    const unsigned char* value = sqlite3_column_text(stmt, column);
    return value == nullptr ? std::string()
                            : std::string(reinterpret_cast<const char*>(value),
                                          static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

// The sync type recorded for a saved folder: its own, or for a folder
// without one what its parent's selection implies.
SyncTypes recorded_sync_type(const FolderInfoCustom* folder)
{
    // A folder without a linked parent node keeps its own value, even NoSync: parent_id is not
    // consulted.
    if (folder->sync_type != FolderInfoCustom::NoSync || folder->parent == nullptr) {
        return folder->sync_type;
    }
    const SyncTypes parent = folder->parent->sync_type;
    // Full is tested first, so it wins when both tests hold. A NoSync folder under a Full parent
    // is recorded as Full, under a Partial one as PlaceHolder, otherwise as NoSync. Only the
    // direct parent counts, with its own sync_type and not the one recorded for it.
    if (areFlagsSet(parent, FolderInfoCustom::Full)) {
        return FolderInfoCustom::Full;
    }
    if (areFlagsSet(parent, FolderInfoCustom::Partial)) {
        return FolderInfoCustom::PlaceHolder;
    }
    return FolderInfoCustom::NoSync;
}

// Writes a tree with one prepared statement per kind of row.
class tree_writer
{
public:
    // replace lets a folder or file row take the place of a stored one; rights rows replace theirs
    // in either case. follow makes save obey the sync_type flags of each folder it visits.
    tree_writer(sqlite3* db, int task_id, bool local, bool replace, bool follow)
        : task_id_(task_id), follow_(follow),
          folder_insert_(db, folders_table(local), " VALUES (?, ?, ?, ?, ?, ?)", replace),
          file_insert_(db, files_table(local), " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", replace),
          rights_insert_(
              db, "INSERT OR REPLACE INTO FolderRights (task_id, folder_id, sync_type) VALUES (?, ?, ?)")
    {
    }

    bool ok() const { return folder_insert_.ok() && file_insert_.ok() && rights_insert_.ok(); }

    // Depth first and parent first: a folder's row goes in before those of its sub-folders, and
    // its own files come last. The first folder or file row that fails stops the whole walk;
    // undoing the rows already written is left to the surrounding transaction.
    bool save(FolderInfoCustom* folder)
    {
        bool self = true;
        bool folders = true;
        bool files = true;
        // Each flag governs one part alone. With Folders set but Self missing, the folder gets no
        // row while its sub-folders are still visited, each judged by its own flags.
        if (follow_) {
            self = folder->sync_type.testFlag(FolderInfoCustom::Self);
            folders = folder->sync_type.testFlag(FolderInfoCustom::Folders);
            files = folder->sync_type.testFlag(FolderInfoCustom::Files);
        }
        // An id that shouldBeSaved refuses skips this row only; the contents below it are still
        // written.
        if (self && FolderInfoCustom::shouldBeSaved(folder->id) && !write_folder_row(folder)) {
            return false;
        }
        if (folders) {
            for (FolderInfoCustom* child : folder->folders) {
                if (child != nullptr && !save(child)) {
                    return false;
                }
            }
        }
        if (files) {
            for (FileInfoCustom* file : folder->files) {
                // Null entries and files with id 0 are passed over without failing the save.
                if (file != nullptr && file->id != 0 && !write_file(file)) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    bool write_folder_row(FolderInfoCustom* folder)
    {
        // The linked parent node wins over the stored parent_id, which serves only when no node is
        // linked. An id of 0 from either is written as NULL.
        const long long parent = folder->parent != nullptr ? folder->parent->id : folder->parent_id;
        // The lambda may run twice for one row, first for the plain INSERT and again for the
        // REPLACE after a constraint failure, so it has to bind all six parameters each time.
        // Their order is the column order of the table, as the INSERT names no columns.
        const bool written = folder_insert_.write([&](folderscache_statement& insert) {
            insert.bind(1, static_cast<long long>(task_id_)).bind(2, folder->id).bind(3, folder->name);
            if (parent == 0) {
                insert.bind_null(4);
            } else {
                insert.bind(4, parent);
            }
            insert.bind(5, creation_ms(folder->creation)).bind(6, folder->modification.get_string());
        });
        if (!written) {
            return false;
        }
        const SyncTypes type = recorded_sync_type(folder);
        // NoSync writes no rights row. If none is stored, the LEFT JOIN of the loads gives NULL,
        // which parse_folder_infos reads as an empty set of flags.
        if (type != FolderInfoCustom::NoSync) {
            // Fails on the local side when the remote tree lacks the folder;
            // the save goes on either way.
            rights_insert_.reset();
            // Going through unsigned int keeps a high flag bit from being sign-extended into the
            // 64-bit value.
            rights_insert_.bind(1, static_cast<long long>(task_id_))
                .bind(2, folder->id)
                .bind(3, static_cast<long long>(static_cast<unsigned int>(type)));
            rights_insert_.run();
        }
        return true;
    }

    bool write_file(FileInfoCustom* file)
    {
        // One file_texts_ serves all the rows: the run of the previous row has ended before the
        // next bind refills it. Refilling it during a run would change text that was bound without
        // a copy.
        return file_insert_.write(
            [&](folderscache_statement& insert) { bind_file_row(insert, file, task_id_, file_texts_); });
    }

    int task_id_;
    bool follow_;
    // Bound without a copy: it outlives the statements below.
    file_row_texts file_texts_;
    replacing_insert folder_insert_;
    replacing_insert file_insert_;
    folderscache_statement rights_insert_;
};

// Loads sub-trees depth first. One sub-folder statement per depth stays open
// while the levels below it are read; the file statement is reused.
class tree_reader
{
public:
    tree_reader(sqlite3* db, int task_id, bool local)
        : db_(db), task_id_(task_id), local_(local), files_(db, files_in_folder_sql(local))
    {
    }

    bool ok() const { return files_.ok(); }

    // Appends the files and the whole sub-folder tree of folder.
    bool load_children(FolderInfoCustom* folder, std::size_t depth)
    {
        // The file rows are collected in full before a sub-folder is entered, which is why a
        // single file statement can serve every depth.
        std::vector<FileInfoCustom*> files;
        const bool files_read = read_files(files_, folder->id, task_id_, files);
        // Linked before files_read is looked at: after a failed step the records already read are
        // still this method's to place, and would leak if they were not attached to folder.
        for (FileInfoCustom* file : files) {
            file->parent = folder;
            folder->files.push_back(file);
        }
        if (!files_read) {
            return false;
        }
        return read_sub_folders(folder->id, depth, [folder](FolderInfoCustom* child) {
            child->parent = folder;
            folder->folders.push_back(child);
        });
    }

    // Reads the direct sub-folders of parent_id with their whole sub-trees;
    // each is handed to keep as soon as it is read, so it is always owned.
    template <typename Keep> bool read_sub_folders(long long parent_id, std::size_t depth, Keep keep)
    {
        // The pointer stays valid while deeper calls grow levels_, since the vector holds
        // unique_ptrs and growing it moves only those, not the statements.
        folderscache_statement* select = level(depth);
        if (select == nullptr) {
            return false;
        }
        // The statement may last have run for another parent at this depth. SQLite refuses new
        // bindings on a statement in mid-run, so it is reset first.
        select->reset();
        select->bind(1, parent_id).bind(2, static_cast<long long>(task_id_));
        while (select->next_row()) {
            FolderInfoCustom* child = folderscachedb::parse_folder_infos(select->get());
            keep(child);
            // The calls below use only the statements of greater depths, so this one keeps its
            // place among the siblings.
            if (!load_children(child, depth + 1)) {
                return false;
            }
        }
        // The loop also ends when a step fails, so only SQLITE_DONE tells that the last sibling
        // was read.
        return select->last_code() == SQLITE_DONE;
    }

private:
    folderscache_statement* level(std::size_t depth)
    {
        // A statement is prepared when its depth is first reached and then kept for the reader's
        // life. A tree with folders at depths 0 to 3 needs five, the last of which finds no rows.
        while (levels_.size() <= depth) {
            // The LEFT JOIN keeps folders that have no rights row; an inner join would drop them
            // together with all they contain.
            levels_.push_back(std::make_unique<folderscache_statement>(
                db_, std::string("SELECT f.*, r.sync_type FROM ") + folders_table(local_) +
                         " f LEFT JOIN FolderRights r ON f.id=r.folder_id AND f.task_id=r.task_id "
                         "WHERE parent_id=? AND f.task_id=?"));
        }
        return levels_[depth]->ok() ? levels_[depth].get() : nullptr;
    }

    sqlite3* db_;
    int task_id_;
    bool local_;
    folderscache_statement files_;
    std::vector<std::unique_ptr<folderscache_statement>> levels_;
};

// The vector holds plain pointers, so clearing it alone would leak the folders.
void free_folders(std::vector<FolderInfoCustom*>& folders)
{
    for (FolderInfoCustom* folder : folders) {
        delete folder;
    }
    folders.clear();
}

// Runs "<head> IN (...)" over ids in chunks, with the task id bound first.
bool run_chunked(sqlite3* db, const std::string& head, int task_id, const std::vector<long long>& ids)
{
    // With a chunk size of 100, 250 ids would run as three statements of 100, 100 and 50 markers.
    // The chunks keep the number of bound parameters within bounds. An empty list runs nothing and
    // succeeds.
    const int total = static_cast<int>(ids.size());
    for (int start = 0; start < total; start += id_chunk) {
        const int n = std::min(id_chunk, total - start);
        folderscache_statement stmt(db, head + " IN (" + markers(n) + ")");
        if (!stmt.ok()) {
            return false;
        }
        // Parameter 1 is the task_id=? inside head, so head must hold exactly that one marker; the
        // ids follow from parameter 2.
        stmt.bind(1, static_cast<long long>(task_id));
        for (int i = 0; i < n; ++i) {
            stmt.bind(i + 2, ids[static_cast<std::size_t>(start + i)]);
        }
        // Chunks before a failed one have already run, so a caller that needs all or nothing must
        // hold a transaction, as delete_folder does.
        if (!stmt.run()) {
            return false;
        }
    }
    return true;
}

// Lets sub_folder_ids fill either Qt container: the list keeps the order of the rows, the set
// drops duplicates and has no order.
template <typename Ids> void add_id(Ids& ids, long long id);
template <> void add_id(QList<long long>& ids, long long id)
{
    ids.append(id);
}
template <> void add_id(QSet<long long>& ids, long long id)
{
    ids.insert(id);
}

template <typename Ids>
bool sub_folder_ids(int task_id, long long parent_id, Ids& ids, sqlite3* db, bool recursive, bool local)
{
    // The start folder is not in the result unless a cycle leads back to it. With 2 under 1 and 3
    // under 2, a recursive call for 1 yields 2 and 3, a plain one just 2. Ids are added to
    // whatever the container already holds.
    const std::string table = folders_table(local);
    // UNION (not UNION ALL): a cycle of parent ids cannot make the walk endless.
    const std::string sql =
        recursive ? "WITH RECURSIVE CTE(id) AS (SELECT id FROM " + table +
                        " WHERE parent_id=? AND task_id=? UNION SELECT f.id FROM CTE INNER JOIN " + table +
                        " f ON CTE.id=f.parent_id AND f.task_id=?) SELECT id FROM CTE"
                  : "SELECT id FROM " + table + " WHERE parent_id=? AND task_id=?";
    folderscache_statement select(db, sql);
    if (!select.ok()) {
        return false;
    }
    select.bind(1, parent_id).bind(2, static_cast<long long>(task_id));
    // Only the recursive text has a third marker, the task id of the joined rows, which keeps the
    // walk from crossing into another task that uses the same folder ids.
    if (recursive) {
        select.bind(3, static_cast<long long>(task_id));
    }
    while (select.next_row()) {
        add_id(ids, select.int64(0));
    }
    return true;
}

// Ids of the folders at a relative path of the task; none for the root itself.
std::vector<long long> folders_at(const QString& relativePath, int task_id, bool local, sqlite3* db)
{
    const std::vector<std::string> components = split_path(relativePath);
    if (components.empty()) {
        return {};
    }
    bool ok = true;
    // More than one id can come back; the callers that need a single folder take the first.
    return walk_folders(db, task_id, local, components, ok);
}

} // namespace

bool folderscachedb::add_folder(FolderInfoCustom* folder, int task_id, bool local, sqlite3* db,
                                const QFlags<FolderSaveOption>& options)
{
    if (folder == nullptr) {
        return false;
    }
    // The outer call only opens and commits the transaction. It calls itself with the Transaction
    // flag removed, as SQLite cannot begin a transaction inside another.
    if (options.testFlag(Transaction)) {
        sqltransaction transaction(db);
        if (!transaction.started()) {
            return false;
        }
        QFlags<FolderSaveOption> inner = options;
        inner &= ~QFlags<FolderSaveOption>(Transaction);
        if (!add_folder(folder, task_id, local, db, inner)) {
            return false; // the transaction rolls back
        }
        return transaction.commit();
    }
    // Reached without the Transaction option, a failed save keeps the rows written so far unless
    // the caller holds a transaction of its own.
    tree_writer writer(db, task_id, local, options.testFlag(Replace), options.testFlag(FollowSyncType));
    return writer.ok() && writer.save(folder);
}

FolderInfoCustom* folderscachedb::get_folder(long long id, int task_id, bool local, sqlite3* db)
{
    if (task_id == 0 || id == 0) {
        dblog::write(dblog::info,
                     "[CCH] ERREUR : La tache de synchronisation ou l'id du dossier est egal a 0. foid=" +
                         std::to_string(id));
        return nullptr;
    }
    // Owns the folder until the tree is complete, so that each early return below frees what was
    // loaded.
    std::unique_ptr<FolderInfoCustom> folder;
    {
        folderscache_statement select(
            db, std::string("SELECT f.*, r.sync_type FROM ") + folders_table(local) +
                    " f LEFT JOIN FolderRights r ON f.id=r.folder_id AND f.task_id=r.task_id WHERE id=? AND "
                    "f.task_id=? LIMIT 1");
        if (!select.ok()) {
            dblog::write(dblog::info,
                         "Impossible de generer la requete pour recuperer les informations d'un dossier "
                         "depuis le cache. foid=" +
                             std::to_string(id));
            return nullptr;
        }
        select.bind(1, id).bind(2, static_cast<long long>(task_id));
        // A folder that is not stored gives null without a log entry; a message is written only
        // when the step failed.
        if (!select.next_row()) {
            if (select.last_code() != SQLITE_DONE) {
                dblog::write(dblog::info, std::string("[SQL] Erreur sql : ") + sqlite3_errmsg(db));
            }
            return nullptr;
        }
        folder.reset(parse_folder_infos(select.get()));
    }
    // A whole stored tree (a task's cache at start) is read in two scans; a
    // folder inside one level by level through the parent index.
    bool ok = true;
    // ok reports whether the check itself worked. It is tested further down, before the
    // level-by-level load starts, so a failed check is not taken for a folder inside the tree.
    if (is_stored_top(db, task_id, local, folder->parent_id, ok)) {
        return load_whole_tree(db, task_id, local, folder.get()) ? folder.release() : nullptr;
    }
    tree_reader reader(db, task_id, local);
    if (!ok || !reader.ok() || !reader.load_children(folder.get(), 0)) {
        return nullptr;
    }
    return folder.release();
}

std::vector<FolderInfoCustom*>* folderscachedb::get_sub_folders_in_folder(long long parent_id, int task_id,
                                                                          bool local, sqlite3* db)
{
    if (task_id == 0 || parent_id == 0) {
        return nullptr;
    }
    // An empty vector means that the folder has no sub-folders, null that the arguments or a read
    // failed. The caller owns both the vector and the folders in it.
    auto result = std::make_unique<std::vector<FolderInfoCustom*>>();
    tree_reader reader(db, task_id, local);
    std::vector<FolderInfoCustom*>& folders = *result;
    // The folders at this first level get no parent pointer, only the parent_id from their row;
    // deeper ones are linked by load_children. A child is in the vector before its own contents
    // are read, so free_folders also reaches one that was half loaded.
    if (!reader.ok() || !reader.read_sub_folders(parent_id, 0, [&folders](FolderInfoCustom* child) {
            folders.push_back(child);
        })) {
        free_folders(folders);
        return nullptr;
    }
    return result.release();
}

// Reads the current row without stepping the statement. The caller owns the result.
FolderInfoCustom* folderscachedb::parse_folder_infos(sqlite3_stmt* stmt)
{
    auto* folder = new FolderInfoCustom();
    const int count = sqlite3_column_count(stmt);
    for (int i = 0; i < count; ++i) {
        // Columns are matched by name, so the same code serves rows with and without the joined
        // sync_type. Other columns, such as task_id, are ignored, and fields without a column keep
        // their constructed value.
        const std::string column = sqlite3_column_name(stmt, i);
        if (column == "id") {
            folder->id = sqlite3_column_int64(stmt, i);
        } else if (column == "name") {
            folder->name = column_text(stmt, i);
        } else if (column == "parent_id") {
            folder->parent_id = sqlite3_column_int64(stmt, i);
        } else if (column == "creation") {
            // Stored as milliseconds since the epoch: 1000 reads as one second past midnight UTC
            // on 1 January 1970. Text that is not a number reads as 0, the epoch itself.
            folder->creation = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(stmt, i), Qt::UTC);
        } else if (column == "modification") {
            folder->modification = column_text(stmt, i);
        } else if (column == "sync_type") {
            // Only the low eight bits are kept, so 0x1FF would read as 0xFF. NULL reads as 0.
            folder->sync_type = SyncTypes(static_cast<int>(sqlite3_column_int64(stmt, i) & 0xFF));
        }
    }
    return folder;
}

bool folderscachedb::delete_folder(long long id, int task_id, bool local, sqlite3* db)
{
    if (task_id == 0 || id == 0) {
        return false;
    }
    // With 2 and 3 under 1 and 4 under 2, deleting 1 visits the levels {1}, {2, 3} and {4} and
    // collects 1, 2, 3, 4. Nothing is changed until the whole list is known.
    const std::string folders = folders_table(local);
    // Collect the sub-tree level by level, in chunks of ids.
    std::vector<long long> collected{id};
    std::unordered_set<long long> seen{id};
    std::vector<long long> level{id};
    {
        // Prepared once for full chunks and reused on every level; a shorter last chunk gets its
        // own statement, because the number of markers is part of the SQL text.
        folderscache_statement full(db, "SELECT id FROM " + folders + " WHERE task_id=? AND parent_id IN (" +
                                            markers(id_chunk) + ")");
        if (!full.ok()) {
            return false;
        }
        while (!level.empty()) {
            std::vector<long long> next;
            for (std::size_t start = 0; start < level.size(); start += id_chunk) {
                const std::size_t n = std::min<std::size_t>(id_chunk, level.size() - start);
                std::unique_ptr<folderscache_statement> partial;
                folderscache_statement* select = &full;
                if (n != static_cast<std::size_t>(id_chunk)) {
                    partial = std::make_unique<folderscache_statement>(
                        db, "SELECT id FROM " + folders + " WHERE task_id=? AND parent_id IN (" +
                                markers(static_cast<int>(n)) + ")");
                    select = partial.get();
                }
                if (!select->ok() || sqlite3_column_count(select->get()) != 1) {
                    return false;
                }
                select->reset();
                select->bind(1, static_cast<long long>(task_id));
                for (std::size_t i = 0; i < n; ++i) {
                    select->bind(static_cast<int>(i) + 2, level[start + i]);
                }
                while (select->next_row()) {
                    // A row whose id is not stored as an integer is skipped, since reading it as a
                    // number could yield the id of some other folder.
                    if (sqlite3_column_type(select->get(), 0) != SQLITE_INTEGER) {
                        continue;
                    }
                    const long long child = select->int64(0);
                    // A cycle of parent ids must not make the walk endless.
                    if (seen.insert(child).second) {
                        next.push_back(child);
                        collected.push_back(child);
                    }
                }
                // An incomplete list would leave orphans below the deleted folders, so a failed
                // step gives up before the first delete.
                if (select->last_code() != SQLITE_DONE) {
                    return false;
                }
            }
            level.swap(next);
        }
    }
    // Opened only after the walk, so the transaction is short. Both deletes take effect together:
    // leaving before commit rolls back.
    sqltransaction transaction(db);
    if (!transaction.started()) {
        return false;
    }
    // Files are found through the ids of their folders, which covers those directly in the top
    // folder too, as its id is the first one collected.
    if (!run_chunked(db, std::string("DELETE FROM ") + files_table(local) + " WHERE task_id=? AND parent_id",
                     task_id, collected)) {
        return false;
    }
    if (!run_chunked(db, "DELETE FROM " + folders + " WHERE task_id=? AND id", task_id, collected)) {
        return false;
    }
    return transaction.commit();
}

bool folderscachedb::updateFolder(FolderInfoCustom* folder, int task_id, bool local, sqlite3* db)
{
    if (task_id == 0 || folder == nullptr) {
        return false;
    }
    // Id 0 stands for no stored row, so there is nothing to change and the call counts as a
    // success.
    if (folder->id == 0) {
        return true;
    }
    sqltransaction transaction(db);
    // Only the name and the parent change; the dates and the rights row stay as stored. The parent
    // comes from the parent_id field, not from the linked parent node as in tree_writer.
    folderscache_statement update(db, std::string("UPDATE ") + folders_table(local) +
                                          " SET name=?, parent_id=? WHERE id=? AND task_id=?");
    update.bind(1, folder->name)
        .bind(2, folder->parent_id)
        .bind(3, folder->id)
        .bind(4, static_cast<long long>(task_id));
    if (!update.run()) {
        dblog::write(dblog::error, std::string("[DB] Impossible de mettre a jour un dossier dans la table "
                                               "folderscache : ") +
                                       sqlite3_errmsg(db));
        return false;
    }
    return transaction.commit();
}

bool folderscachedb::rename_folder(int task_id, long long id, const std::string& name, bool local,
                                   sqlite3* db)
{
    // An empty name is refused before the database is touched.
    if (id == 0 || name.empty()) {
        return false;
    }
    folderscache_statement update(db, std::string("UPDATE ") + folders_table(local) +
                                          " SET name=? WHERE id=? AND task_id=?");
    update.bind(1, name).bind(2, id).bind(3, static_cast<long long>(task_id));
    return update.run();
}

bool folderscachedb::update_folder_dates(FolderInfoCustom* folder, int task_id, bool local, sqlite3* db)
{
    if (folder == nullptr || folder->id == 0) {
        return false;
    }
    // Only the id of folder is read: both date columns receive the same fixed text that
    // correctFolderCache inserts, whatever dates the node holds.
    folderscache_statement update(
        db, std::string("UPDATE ") + folders_table(local) +
                " SET creation = 'not-a-date', modification = 'not-a-date' WHERE id = ? "
                "AND task_id=?");
    update.bind(1, folder->id).bind(2, static_cast<long long>(task_id));
    return update.run();
}

bool folderscachedb::correctFolderCache(int task_id, long long id, std::string name, long long parent_id,
                                        bool local, sqlite3* db)
{
    if (task_id == 0 || id == 0) {
        return false;
    }
    // A row that is already there is left as it is, even when its name or parent differs from the
    // arguments.
    if (folderExists(task_id, id, local, db)) {
        return true;
    }
    // The INSERT names no columns, so the values must keep the table's order: task id, id, name,
    // parent id, creation, modification.
    folderscache_statement insert(db, std::string("INSERT INTO ") + folders_table(local) +
                                          " VALUES(?, ?, ?, ?, 'not-a-date', 'not-a-date')");
    insert.bind(1, static_cast<long long>(task_id)).bind(2, id).bind(3, name).bind(4, parent_id);
    return insert.run();
}

bool folderscachedb::folderExists(int task_id, long long id, bool local, sqlite3* db)
{
    const std::string sql =
        std::string("SELECT 1 FROM ") + folders_table(local) + " WHERE task_id=? AND id=? LIMIT 1";
    // Failure to prepare or step reads as "not there", so false does not prove that the folder is
    // missing.
    folderscache_statement select(db, sql);
    if (!select.ok()) {
        return false;
    }
    select.bind(1, static_cast<long long>(task_id)).bind(2, id);
    if (select.next_row()) {
        return true;
    }
    return false;
}

bool folderscachedb::localFolderExists(long long id, sqlite3* db)
{
    // No task id is involved: a folder of any task matches.
    folderscache_statement select(db, "SELECT 1 FROM LocalFolders WHERE id=?;");
    select.bind(1, id);
    return select.next_row();
}

long long folderscachedb::getFolderParentId(long long id, int task_id, bool local, sqlite3* db)
{
    folderscache_statement select(db, std::string("SELECT parent_id FROM ") + folders_table(local) +
                                          " WHERE id=? AND task_id=?");
    if (!select.ok()) {
        dblog::write(dblog::info,
                     "Impossible de generer la requete pour recuperer le parent d'un dossier depuis le "
                     "cache. foid=" +
                         std::to_string(id));
        return 0;
    }
    select.bind(1, id).bind(2, static_cast<long long>(task_id));
    // 0 covers several cases: a NULL parent, no such folder, or a failed read.
    return select.next_row() ? select.int64(0) : 0;
}

long long folderscachedb::getFolderId(int task_id, const QString& relativePath, sqlite3* db)
{
    // Searches the local table only. The root and an unknown path both give 0.
    const std::vector<long long> ids = folders_at(relativePath, task_id, true, db);
    return ids.empty() ? 0 : ids.front();
}

FolderInfoCustom* folderscachedb::getFolder(const QString& relativePath, int task_id, bool local, sqlite3* db)
{
    const std::vector<long long> ids = folders_at(relativePath, task_id, local, db);
    if (ids.empty()) {
        return nullptr;
    }
    // Reads this one row alone: no files or sub-folders are loaded, and without the join to
    // FolderRights sync_type keeps its constructed value.
    folderscache_statement select(db, std::string("SELECT * FROM ") + folders_table(local) +
                                          " WHERE id=? AND task_id=? LIMIT 1");
    select.bind(1, ids.front()).bind(2, static_cast<long long>(task_id));
    return select.next_row() ? parse_folder_infos(select.get()) : nullptr;
}

bool folderscachedb::folderExists(const QString& relativePath, int task_id, bool local, sqlite3* db)
{
    return !folders_at(relativePath, task_id, local, db).empty();
}

bool folderscachedb::getSubFolderIds(int task_id, long long parent_id, QList<long long>& ids, sqlite3* db,
                                     bool recursive, bool local)
{
    return sub_folder_ids(task_id, parent_id, ids, db, recursive, local);
}

bool folderscachedb::getSubFolderIds(int task_id, long long parent_id, QSet<long long>& ids, sqlite3* db,
                                     bool recursive, bool local)
{
    return sub_folder_ids(task_id, parent_id, ids, db, recursive, local);
}

int folderscachedb::getTaskIdFromFolderId(long long id, sqlite3* db, bool local)
{
    if (id == 0) {
        return 0;
    }
    folderscache_statement select(db, std::string("SELECT task_id FROM ") + folders_table(local) +
                                          " WHERE id=?;");
    if (!select.ok()) {
        return 0;
    }
    select.bind(1, id);
    // When several tasks share the id, the first row that comes decides.
    if (select.next_row()) {
        return static_cast<int>(conversions::string_to_uint(select.text(0)));
    }
    if (select.last_code() != SQLITE_DONE) {
        return 0;
    }
    // Nothing in the local table: the remote one is asked once. The second call passes local as
    // false, so the recursion ends there. A failed step has returned 0 above without trying the
    // remote table.
    return local ? getTaskIdFromFolderId(id, db, false) : 0;
}

QList<QSharedPointer<FolderInfoCustom>> folderscachedb::getMissingLocalFolders(sqlite3* db)
{
    QList<QSharedPointer<FolderInfoCustom>> missing;
    // Compared within each task: tasks that share folder ids stay separate.
    folderscache_statement select(db, "SELECT r.* FROM RemoteFolders r WHERE NOT EXISTS (SELECT 1 FROM "
                                      "LocalFolders l WHERE l.id=r.id AND l.task_id=r.task_id)");
    while (select.next_row()) {
        missing.append(QSharedPointer<FolderInfoCustom>(parse_folder_infos(select.get())));
    }
    return missing;
}

QList<QSharedPointer<FileInfoCustom>> folderscachedb::getMissingLocalFiles(sqlite3* db)
{
    QList<QSharedPointer<FileInfoCustom>> missing;
    // A join, not NOT EXISTS: guid has no index, and only a join lets SQLite
    // build one for the lookup instead of scanning the local rows per remote row.
    folderscache_statement select(
        db, "SELECT r.* FROM RemoteFiles r LEFT JOIN LocalFiles l ON l.guid=r.guid AND l.task_id=r.task_id "
            "WHERE l.rowid IS NULL");
    while (select.next_row()) {
        missing.append(QSharedPointer<FileInfoCustom>(parse_file_infos(select.get())));
    }
    return missing;
}
