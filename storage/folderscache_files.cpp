/*
 * Stores, finds and deletes the file rows of the folder cache, held in LocalFiles and RemoteFiles
 * and keyed by id together with task_id. parse_file_infos turns a row into a FileInfoCustom, and
 * bind_file_row does the reverse for inserts. A lookup by path first resolves the parent folders
 * with walk_folders, then searches for the name under them. FileInfoCustom objects returned as raw
 * pointers belong to the caller, who must delete them.
 */
#include "storage/folderscachedb.h"

#include "MiscClasses/conversions.h"
#include "storage/dblog.h"
#include "storage/folderscache_common.h"
#include "storage/folderscache_rows.h"
#include "storage/folderscache_statement.h"

#include <QDateTime>

#include <algorithm>
#include <memory>

using namespace folderscache_detail;

namespace {

// The linked parent object wins over the stored parent_id, so a file whose parent has since
// received another id is written with the current one. Rows read by parse_file_infos get only
// parent_id filled in.
long long parent_of(const FileInfoCustom* file)
{
    return file->parent != nullptr ? file->parent->id : file->parent_id;
}

std::string column_text(sqlite3_stmt* stmt, int column)
{
    // The text is fetched before its byte count because sqlite3_column_text may convert the value,
    // and the count must describe the converted form. Passing the length also keeps embedded zero
    // bytes, and SQL NULL becomes an empty string.
    const unsigned char* value = sqlite3_column_text(stmt, column);
    return value == nullptr ? std::string()
                            : std::string(reinterpret_cast<const char*>(value),
                                          static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

void free_files(std::vector<FileInfoCustom*>& files)
{
    for (FileInfoCustom* file : files) {
        delete file;
    }
    files.clear();
}

// The file row at a relative path, walked from the task's root: null when
// nothing matches.
std::unique_ptr<FileInfoCustom> find_file(const QString& relativePath, int task_id, bool local, sqlite3* db,
                                          bool& ok)
{
    ok = true;
    std::vector<std::string> components = split_path(relativePath);
    // An empty path or one ending in a slash names no file. Otherwise the last component is the
    // file and the rest are folders: A/B/c.txt looks for c.txt under A/B, while a bare c.txt
    // leaves no folder component and is looked up directly under the root.
    if (components.empty() || components.back().empty()) {
        return nullptr;
    }
    const std::string name = components.back();
    components.pop_back();
    const std::vector<long long> parents = walk_folders(db, task_id, local, components, ok);
    if (!ok || parents.empty()) {
        return nullptr;
    }
    folderscache_statement select(db, std::string("SELECT * FROM ") + files_table(local) +
                                          " WHERE parent_id=? AND task_id=? AND name=? LIMIT 1");
    if (!select.ok()) {
        ok = false;
        return nullptr;
    }
    // walk_folders can return several folders for one path. They are tried in its order and the
    // first one holding the name wins.
    for (const long long parent : parents) {
        select.reset();
        select.bind(1, parent).bind(2, static_cast<long long>(task_id)).bind(3, name);
        if (select.next_row()) {
            return std::unique_ptr<FileInfoCustom>(folderscachedb::parse_file_infos(select.get()));
        }
    }
    return nullptr;
}

} // namespace

namespace folderscache_detail {

// The VALUES list names no columns, so it depends on the table's column order, which must match
// the nine positions filled by bind_file_row. With replace, a row that collides on a unique key is
// deleted first; without it, the insert fails.
std::string insert_file_sql(bool local, bool replace)
{
    return std::string(replace ? "INSERT OR REPLACE INTO " : "INSERT INTO ") + files_table(local) +
           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
}

// Takes the same nine values as insert_file_sql, but a row already holding the same id and task_id
// is updated in place. The final WHERE skips the write when no other column differs. IS NOT is
// used because, unlike <>, it gives a definite answer when a value is NULL.
std::string upsert_file_sql(bool local)
{
    return std::string("INSERT INTO ") + files_table(local) +
           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id, task_id) DO UPDATE SET "
           "guid=excluded.guid, name=excluded.name, parent_id=excluded.parent_id, size=excluded.size, "
           "hash=excluded.hash, creation=excluded.creation, modification=excluded.modification "
           "WHERE (guid, name, parent_id, size, hash, creation, modification) IS NOT "
           "(excluded.guid, excluded.name, excluded.parent_id, excluded.size, excluded.hash, "
           "excluded.creation, excluded.modification)";
}

// The plain insert is prepared in both cases, whereas replace_ stays null unless replace is set,
// so it must be tested before use. No separator is added between table and values, so values has
// to start with its own space.
replacing_insert::replacing_insert(sqlite3* db, const std::string& table, const std::string& values,
                                   bool replace)
    : insert_(db, "INSERT INTO " + table + values),
      replace_(replace
                   ? std::make_unique<folderscache_statement>(db, "INSERT OR REPLACE INTO " + table + values)
                   : nullptr)
{
}

// Resetting first lets one prepared statement write many rows in turn. texts lives in this
// function rather than in bind_file_row so that the converted strings still exist when run
// executes.
bool write_file_row(folderscache_statement& insert, FileInfoCustom* file, int task_id)
{
    insert.reset();
    file_row_texts texts;
    bind_file_row(insert, file, task_id, texts);
    return insert.run();
}

// Positions follow the table's columns: task_id, id, guid, name, parent_id, size, hash, creation,
// modification. guid, hash and modification need converting, so their strings are kept in texts,
// owned by the caller; name is bound straight from file. The size is stored as a signed integer,
// which parse_file_infos casts back to unsigned.
void bind_file_row(folderscache_statement& insert, FileInfoCustom* file, int task_id, file_row_texts& texts)
{
    texts.guid = file->guid.toStdString();
    texts.hash = file->hash.str();
    texts.modification = file->modification.get_string();
    insert.bind(1, static_cast<long long>(task_id))
        .bind(2, file->id)
        .bind_static(3, texts.guid)
        .bind_static(4, file->name)
        .bind(5, parent_of(file))
        .bind(6, static_cast<long long>(file->size))
        .bind_static(7, texts.hash)
        .bind(8, creation_ms(file->creation))
        .bind_static(9, texts.modification);
}

std::string files_in_folder_sql(bool local)
{
    return std::string("SELECT * FROM ") + files_table(local) + " WHERE parent_id=? AND task_id=?";
}

// Appends to out without clearing it. The loop also ends when a step fails, so the last code is
// compared with SQLITE_DONE to tell a complete listing from a broken one. On false, out may
// already hold objects that the caller has to free.
bool read_files(folderscache_statement& select, long long parent_id, int task_id,
                std::vector<FileInfoCustom*>& out)
{
    select.reset();
    select.bind(1, parent_id).bind(2, static_cast<long long>(task_id));
    while (select.next_row()) {
        out.push_back(folderscachedb::parse_file_infos(select.get()));
    }
    return select.last_code() == SQLITE_DONE;
}

} // namespace folderscache_detail

bool folderscachedb::add_file(FileInfoCustom* file, int task_id, bool local, sqlite3* db, bool replace)
{
    if (file == nullptr) {
        return false;
    }
    folderscache_statement insert(db, insert_file_sql(local, replace));
    return insert.ok() && write_file_row(insert, file, task_id);
}

// Matches the row by id, or by name and parent, so a file that received a new id is still found.
// With id 3 stored for a name under parent 20, passing id 7 with that name and parent renumbers
// the row to 7. If rows 3 and 7 both exist, both would become 7 and break the key, which leads to
// the delete and insert below.
bool folderscachedb::modify_file(FileInfoCustom* file, int task_id, bool local, sqlite3* db)
{
    if (file == nullptr || file->id == 0 || task_id == 0) {
        return false;
    }
    const long long parent = parent_of(file);
    const bool with_guid = !file->guid.isEmpty();
    // An empty guid keeps the stored one.
    std::string sql = std::string("UPDATE ") + files_table(local) + " SET id=?, " +
                      (with_guid ? "guid=?, " : "") +
                      "name=?, parent_id=?, size=?, hash=?, creation=?, modification=? "
                      "WHERE task_id=? AND ((id=?) OR ((name=?) AND (parent_id=?)))";
    {
        folderscache_statement update(db, sql);
        if (update.ok()) {
            // i ends up as the position of name: 3 when the guid is bound, 2 when it is left out.
            // The offsets after it then fit both forms of the statement, whose last marker is 12
            // or 11.
            int i = 1;
            update.bind(i++, file->id);
            if (with_guid) {
                update.bind(i++, file->guid);
            }
            update.bind(i, file->name)
                .bind(i + 1, parent)
                .bind(i + 2, static_cast<long long>(file->size))
                .bind(i + 3, file->hash.str())
                .bind(i + 4, creation_ms(file->creation))
                .bind(i + 5, file->modification.get_string())
                .bind(i + 6, static_cast<long long>(task_id))
                .bind(i + 7, file->id)
                .bind(i + 8, file->name)
                .bind(i + 9, parent);
            if (update.run()) {
                return true;
            }
        }
    }
    // The update collided (e.g. the new id is held by another row of the
    // task): drop the matching rows and write the file afresh.
    folderscache_statement remove(db, std::string("DELETE FROM ") + files_table(local) +
                                          " WHERE task_id=? AND ((id=?) OR ((name=?) AND (parent_id=?)))");
    remove.bind(1, static_cast<long long>(task_id)).bind(2, file->id).bind(3, file->name).bind(4, parent);
    if (!remove.run()) {
        return false;
    }
    return add_file(file, task_id, local, db, true);
}

// Null covers an id or task of 0, a row that is not there and a query that failed alike.
FileInfoCustom* folderscachedb::get_file(long long id, int task_id, bool local, sqlite3* db)
{
    if (id == 0 || task_id == 0) {
        return nullptr;
    }
    folderscache_statement select(db, std::string("SELECT * FROM ") + files_table(local) +
                                          " WHERE id=? AND task_id=? LIMIT 1;");
    select.bind(1, id).bind(2, static_cast<long long>(task_id));
    if (!select.next_row()) {
        return nullptr;
    }
    return parse_file_infos(select.get());
}

// Null means invalid arguments or a failed query, while a folder without files gives an empty
// vector. The caller owns both the vector and the objects in it.
std::vector<FileInfoCustom*>* folderscachedb::get_files_in_folder(long long parent_id, int task_id,
                                                                  bool local, sqlite3* db)
{
    if (parent_id == 0 || task_id == 0) {
        return nullptr;
    }
    folderscache_statement select(db, files_in_folder_sql(local));
    if (!select.ok()) {
        return nullptr;
    }
    auto files = std::make_unique<std::vector<FileInfoCustom*>>();
    if (!read_files(select, parent_id, task_id, *files)) {
        // The unique_ptr frees only the vector, so the objects read before the failure are deleted
        // here.
        free_files(*files);
        return nullptr;
    }
    return files.release();
}

// The statement must already stand on a row; it is neither stepped nor reset here. Columns are
// matched by name, so their order does not matter, and a column that is absent leaves its field as
// constructed. task_id is not carried into the object.
FileInfoCustom* folderscachedb::parse_file_infos(sqlite3_stmt* stmt)
{
    auto* file = new FileInfoCustom();
    const int count = sqlite3_column_count(stmt);
    for (int i = 0; i < count; ++i) {
        const std::string column = sqlite3_column_name(stmt, i);
        if (column == "id") {
            file->id = sqlite3_column_int64(stmt, i);
        } else if (column == "guid") {
            file->guid = QString::fromStdString(column_text(stmt, i));
        } else if (column == "name") {
            file->name = column_text(stmt, i);
        } else if (column == "parent_id") {
            file->parent_id = sqlite3_column_int64(stmt, i);
        } else if (column == "creation") {
            // Counterpart of creation_ms: milliseconds since the epoch, read as UTC. A NULL column
            // reads as 0 and so becomes the start of 1970, which is a valid date.
            file->creation = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(stmt, i), Qt::UTC);
        } else if (column == "modification") {
            file->modification = column_text(stmt, i);
        } else if (column == "hash") {
            file->hash = column_text(stmt, i);
        } else if (column == "size") {
            file->size = static_cast<unsigned long long>(sqlite3_column_int64(stmt, i));
        }
    }
    return file;
}

// Returns 0 when the query fails or no row matches. This cannot be confused with a file directly
// under the root, whose parent is root_id, -1.
long long folderscachedb::getFileParentId(long long id, int task_id, bool local, sqlite3* db)
{
    folderscache_statement select(db, std::string("SELECT parent_id FROM ") + files_table(local) +
                                          " WHERE id=? AND task_id=?");
    if (!select.ok()) {
        dblog::write(dblog::info,
                     "Impossible de generer la requete pour recuperer le parent d'un fichier depuis le "
                     "cache. fid=" +
                         std::to_string(id));
        return 0;
    }
    select.bind(1, id).bind(2, static_cast<long long>(task_id));
    return select.next_row() ? select.int64(0) : 0;
}

QString folderscachedb::getFileGuid(long long id, int task_id, bool local, sqlite3* db)
{
    folderscache_statement select(db, std::string("SELECT guid FROM ") + files_table(local) +
                                          " WHERE id=? AND task_id=?");
    select.bind(1, id).bind(2, static_cast<long long>(task_id));
    return select.next_row() ? QString::fromStdString(select.text(0)) : QString();
}

// Spans all tasks and both tables. Each inner query needs its own coalesce because SQLite's
// two-argument max returns NULL if either side is NULL. With 40 as the largest remote id, no local
// rows and no_row 0, the result is 40. Choose no_row below the real ids: with 100, the empty table
// would win and give 100.
bool folderscachedb::largestFileId(long long no_row, long long& id, sqlite3* db)
{
    folderscache_statement select(db, "SELECT max((SELECT coalesce(max(id), ?1) FROM RemoteFiles), "
                                      "(SELECT coalesce(max(id), ?1) FROM LocalFiles))");
    if (!select.ok())
        return false;
    select.bind(1, no_row);
    if (!select.next_row())
        return false;
    id = select.int64(0);
    return true;
}

// Found ids are appended, so whatever the list already holds stays in it.
bool folderscachedb::getFileIds(int task_id, long long parent_id, QList<long long>& ids, bool local,
                                sqlite3* db)
{
    folderscache_statement select(db, std::string("SELECT id FROM ") + files_table(local) +
                                          " WHERE parent_id=? AND task_id=?");
    if (!select.ok()) {
        return false;
    }
    select.bind(1, parent_id).bind(2, static_cast<long long>(task_id));
    while (select.next_row()) {
        ids.append(select.int64(0));
    }
    return true;
}

FileInfoCustom* folderscachedb::getFile(const QString& relativePath, int task_id, bool local, sqlite3* db)
{
    bool ok = true;
    return find_file(relativePath, task_id, local, db, ok).release();
}

bool folderscachedb::fileExists(const QString& relativePath, int task_id, bool local, sqlite3* db)
{
    bool ok = true;
    // The temporary unique_ptr deletes the object once it has been compared. As ok is not passed
    // on, a failed query also answers false.
    return find_file(relativePath, task_id, local, db, ok) != nullptr;
}

bool folderscachedb::fileExists(int task_id, long long id, bool local, sqlite3* db)
{
    folderscache_statement select(db, std::string("SELECT 1 FROM ") + files_table(local) +
                                          " WHERE task_id=? AND id=? LIMIT 1");
    select.bind(1, static_cast<long long>(task_id)).bind(2, id);
    return select.next_row();
}

// Searches LocalFiles only. The same id may exist under several tasks, since the key includes
// task_id; the first row returned decides.
int folderscachedb::getTaskIdFromFileId(long long id, sqlite3* db)
{
    if (id == 0) {
        return 0;
    }
    folderscache_statement select(db, "SELECT task_id FROM LocalFiles WHERE id=?;");
    select.bind(1, id);
    if (!select.next_row()) {
        return 0;
    }
    return static_cast<int>(conversions::string_to_uint(select.text(0)));
}

bool folderscachedb::delete_file(long long id, int task_id, bool local, sqlite3* db)
{
    if (id == 0) {
        return false;
    }
    folderscache_statement remove(db, std::string("DELETE FROM ") + files_table(local) +
                                          " WHERE id=? AND task_id=?");
    remove.bind(1, id).bind(2, static_cast<long long>(task_id));
    return remove.run();
}

// There is no task condition, so a listed id is deleted in every task of the chosen table. 1200
// ids run as chunks of 500, 500 and 200, each with a statement prepared for its own marker count.
bool folderscachedb::removeFiles(const QList<long long>& ids, bool local, int* deleted, sqlite3* db)
{
    int total = 0;
    bool ok = true;
    // Cut into chunks: one IN list of every id would exceed SQLite's limits.
    // An empty list still runs one statement, which deletes nothing.
    const int count = static_cast<int>(ids.size());
    int start = 0;
    do {
        const int n = std::min(id_chunk, count - start);
        folderscache_statement remove(db, std::string("DELETE FROM ") + files_table(local) +
                                              " WHERE id IN (" + markers(n) + ")");
        if (!remove.ok()) {
            // A statement that cannot be prepared stops everything and leaves *deleted unwritten,
            // though earlier chunks have already run. A chunk that fails while running only makes
            // the result false, and the next ones still go ahead.
            return false;
        }
        for (int i = 0; i < n; ++i) {
            remove.bind(i + 1, ids.at(start + i));
        }
        if (remove.run()) {
            // Read only after a successful run, because otherwise sqlite3_changes could still
            // report the count of an earlier statement.
            total += sqlite3_changes(db);
        } else {
            ok = false;
        }
        start += id_chunk;
    } while (start < count);
    if (deleted != nullptr) {
        *deleted = total;
    }
    return ok;
}

// Applies to each RemoteFiles row with this id, whatever its task.
bool folderscachedb::setFileGuid(long long id, const QString& guid, sqlite3* db)
{
    folderscache_statement update(db, "UPDATE RemoteFiles SET guid=? WHERE id=?");
    update.bind(1, guid).bind(2, id);
    return update.run();
}

bool folderscachedb::getFileWithoutGuid(long long& id, sqlite3* db)
{
    folderscache_statement select(db, "SELECT id FROM RemoteFiles WHERE guid='' LIMIT 1");
    if (!select.next_row()) {
        return false;
    }
    id = select.int64(0);
    return true;
}

bool folderscachedb::getFileWithoutGuid(int task, long long& id, int& rowTask, sqlite3* db)
{
    // A task of 0 switches the task filter off. The value is bound twice because each plain ? is a
    // separate parameter. Without an ORDER BY, which matching row comes back is unspecified, so
    // rowTask reports the task it belongs to. On false, id and rowTask are left unchanged.
    folderscache_statement select(
        db, "SELECT id, task_id FROM RemoteFiles WHERE guid='' AND (?=0 OR task_id=?) LIMIT 1");
    select.bind(1, static_cast<long long>(task)).bind(2, static_cast<long long>(task));
    if (!select.next_row()) {
        return false;
    }
    id = select.int64(0);
    rowTask = static_cast<int>(select.int64(1));
    return true;
}
