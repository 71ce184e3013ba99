#pragma once

// How SQLite takes its memory, set once before the first connection opens.
// A connection's page cache starts without a bulk block: SQLite otherwise
// frees and makes again a 20-page block (85 KiB) each time another
// connection has written the file since, and with many short reads (a
// transfer's bookkeeping) those blocks come and go in the threads' arenas
// and keep their tops from being given back. Pages are taken one by one
// instead. False when SQLite was already in use (the setting did not apply).
bool set_sqlite_memory_policy();

// SQLite stops counting the memory it holds: every allocation of every
// connection otherwise takes one process-wide mutex, which the threads
// reading and writing the databases at once (the remote thread, the folder
// cache's writer, the transfers' bookkeeping) wait on. Nothing reads the
// counts. False when SQLite was already in use (the setting did not apply).
bool set_sqlite_memory_uncounted();
