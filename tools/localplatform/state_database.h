#pragma once

#include "tools/localplatform/platform_tree.h"

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace ruvedtest {

class FakePlatform;

// The platform program's state in "<data dir>/state.sqlite" (WAL): accounts,
// tokens, nodes and events one row each, the id counters beside them. Each
// store writes what changed since the previous one in one transaction, so a
// kill at any moment leaves every change answered before it.
class StateDatabase
{
public:
    ~StateDatabase();
    StateDatabase(const StateDatabase&) = delete;
    StateDatabase& operator=(const StateDatabase&) = delete;

    // Null, with the reason, when the database cannot be opened or made.
    static std::unique_ptr<StateDatabase> open(const std::string& data_dir, std::string& why);
    static std::string file_of(const std::string& data_dir);

    // True when it holds no account yet (a first start, or a migration to make).
    bool empty() const;
    // Puts the stored state into a platform that holds no account yet.
    bool load(FakePlatform& platform, std::string& why);
    // From now on the platform's tree keeps its changes for `store`.
    void follow(FakePlatform& platform);
    // Writes what changed since the last store (`everything`: the whole
    // state, as after a migration). False when nothing could be written;
    // the changes are then kept for the next store.
    bool store(FakePlatform& platform, bool everything = false);

private:
    explicit StateDatabase(sqlite3* db) : db_(db) {}
    bool write(FakePlatform& platform, const std::vector<PlatformTree::NodeChange>& nodes,
               std::uint64_t next_node, bool everything);

    sqlite3* db_;
    // What the database holds, to write only what differs.
    std::map<std::string, std::string> accounts_; // id -> record
    std::map<std::string, std::string> access_tokens_;
    std::map<std::string, std::string> refresh_tokens_;
    std::uint64_t stored_event_ = 0; // newest event written
};

} // namespace ruvedtest
