#pragma once

// Row writers and readers shared by the file-row and tree operations, so a
// tree save or load can reuse one prepared statement for every row.

#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "storage/folderscache_statement.h"

#include <memory>
#include <string>
#include <vector>

namespace folderscache_detail {

// INSERT [OR REPLACE] INTO {files} VALUES (9 parameters).
std::string insert_file_sql(bool local, bool replace);
// INSERT INTO {files} VALUES (9 parameters) that, when a row of the same
// (id, task_id) is stored, rewrites that row's other columns in place, and
// leaves it untouched when they already hold the values. It ends every row
// as INSERT OR REPLACE does (no table refers to file rows and none has a
// trigger), without a delete and an insert in the table and each index.
std::string upsert_file_sql(bool local);
// The texts of a file row that the node keeps in no string of its own, held
// while the row's statement runs so that no text is copied when bound.
struct file_row_texts
{
    std::string guid;
    std::string hash;
    std::string modification;
};
// Binds every parameter of one file row; the file and the texts must outlive
// the statement's run.
void bind_file_row(folderscache_statement& insert, FileInfoCustom* file, int task_id, file_row_texts& texts);
// Binds one file and runs the insert; the statement is reset first.
bool write_file_row(folderscache_statement& insert, FileInfoCustom* file, int task_id);

// Writes rows of one table that may replace stored rows of the same key. A
// row goes first through a plain INSERT; only when that breaks a constraint
// (its key is taken) is it written again with INSERT OR REPLACE. A REPLACE
// that meets no stored row is a plain insert, so every row ends as REPLACE
// alone would leave it (replaced rows and their cascades included), while a
// row that takes no stored row's place skips REPLACE's per-row work.
class replacing_insert
{
public:
    // values: " VALUES (...)"; replace false writes with a plain INSERT only.
    replacing_insert(sqlite3* db, const std::string& table, const std::string& values, bool replace);

    bool ok() const { return insert_.ok() && (!replace_ || replace_->ok()); }

    // bind(statement) binds every parameter of the row.
    template <typename Bind> bool write(Bind bind)
    {
        insert_.rewind();
        bind(insert_);
        if (insert_.run()) {
            return true;
        }
        if (!replace_ || (insert_.last_code() & 0xFF) != SQLITE_CONSTRAINT) {
            return false;
        }
        replace_->rewind();
        bind(*replace_);
        return replace_->run();
    }

private:
    folderscache_statement insert_;
    std::unique_ptr<folderscache_statement> replace_;
};

// SELECT * FROM {files} WHERE parent_id=? AND task_id=?
std::string files_in_folder_sql(bool local);
// Appends the files of one folder, in the order the rows come. False when a
// step fails; the records already appended stay with the caller.
bool read_files(folderscache_statement& select, long long parent_id, int task_id,
                std::vector<FileInfoCustom*>& out);

} // namespace folderscache_detail
