#pragma once

// Row writers and readers shared by the file-row and tree operations, so a
// tree save or load can reuse one prepared statement for every row.

#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "storage/folderscache_statement.h"

#include <vector>

namespace folderscache_detail {

// INSERT [OR REPLACE] INTO {files} VALUES (9 parameters).
std::string insert_file_sql(bool local, bool replace);
// Binds one file and runs the insert; the statement is reset first.
bool write_file_row(folderscache_statement& insert, FileInfoCustom* file, int task_id);

// SELECT * FROM {files} WHERE parent_id=? AND task_id=?
std::string files_in_folder_sql(bool local);
// Appends the files of one folder, in the order the rows come. False when a
// step fails; the records already appended stay with the caller.
bool read_files(folderscache_statement& select, long long parent_id, int task_id,
                std::vector<FileInfoCustom*>& out);

} // namespace folderscache_detail
