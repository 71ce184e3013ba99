#pragma once

#include "storage/pathstatetypes.h"

#include <sqlite3.h>
#include <string>
#include <vector>

// Operations on statescache.db: the last written badge and lock state of every
// path and the folders of the registered tasks. All static; each works on the
// connection it is given (the facade opens it under the file's mutex).
class statescache
{
public:
    static bool init_states_cache_db(std::string const& path);
    static bool add_state(std::string const& path, FileStatus::FileStatus state, LockType::LockType lock,
                          sqlite3* db);
    static bool add_states(pathstatemap const& states, sqlite3* db);
    static bool delete_state(std::string const& path, sqlite3* db);
    static bool delete_states(pathstatemap const& states, sqlite3* db);
    static bool delete_all_states(sqlite3* db);
    static bool purge_overlay(std::string const& path, sqlite3* db);
    // False (with a log line) when the read fails: a damaged cache is not an empty one.
    static bool getPathWithState(FileStatus::FileStatus state, sqlite3* db, std::vector<std::string>& names);
    static std::vector<std::string> getPathWithState(FileStatus::FileStatus state, sqlite3* db);
    static bool add_sync_dir(std::string const& path, sqlite3* db);
    static bool delete_sync_dir(std::string const& path, sqlite3* db);
    static bool delete_all_sync_dirs(sqlite3* db);

    // Key of a path in the state table: the normalised form with its first
    // "://" turned into ":/".
    static std::string state_key(std::string const& path);

    // Longest statement text the batch operations build, as SQLite's default.
    static constexpr long long MAX_STATEMENT_LENGTH = 1000000000LL;
};
