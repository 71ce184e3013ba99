#pragma once

// Loading of a whole stored tree with one pass over the task's rows.

#include "model/FolderInfoCustom.h"

#include <sqlite3.h>

namespace folderscache_detail {

// True when the folder row has no stored parent in the task: it is the top
// of a stored tree, which load_whole_tree reads best.
bool is_stored_top(sqlite3* db, int task_id, bool local, long long parent_id, bool& ok);

// Appends to top (a folder already read, with no children yet) every stored
// folder and file below it: one scan of the task's folder rows and one of
// its file rows, joined in memory. Children keep the stored order; rows that
// do not hang below top are left out. False when a statement fails.
bool load_whole_tree(sqlite3* db, int task_id, bool local, FolderInfoCustom* top);

} // namespace folderscache_detail
