#pragma once

// How SQLite takes its memory, set once before the first connection opens.
// A connection's page cache starts without a bulk block: SQLite otherwise
// frees and makes again a 20-page block (85 KiB) each time another
// connection has written the file since, and with many short reads (a
// transfer's bookkeeping) those blocks come and go in the threads' arenas
// and keep their tops from being given back. Pages are taken one by one
// instead. False when SQLite was already in use (the setting did not apply).
bool set_sqlite_memory_policy();
