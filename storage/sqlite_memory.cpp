/*
 * Sets process-wide SQLite options, which sqlite3_config() accepts only before the library is
 * initialised.
 */
#include "storage/sqlite_memory.h"

#include <sqlite3.h>

bool set_sqlite_memory_policy()
{
    return sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0) == SQLITE_OK;
}

bool set_sqlite_memory_uncounted()
{
    return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
}
