// Cost of the database facade: 10,000 calls of add_file and fileExists and
// one flush of 100,000 path states through the facade (its mutex, the file
// check and the connection it keeps per file), each beside the same
// operations called directly on one open connection, as the comparison peer.

#include "bench/bench_home.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "storage/databaseframe.h"
#include "storage/databasesynchronisation.h"
#include "storage/folderscachedb.h"
#include "storage/statescache.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// The caller owns the folder; the calls below only get a raw pointer to it. Its id, -1, is the
// parent_id that file_of gives each file.
std::unique_ptr<FolderInfoCustom> root_folder()
{
    auto root = std::make_unique<FolderInfoCustom>();
    root->id = -1;
    root->sync_type = FolderInfoCustom::Full;
    return root;
}

// Milliseconds become microseconds per call: 500 ms for 10,000 calls print as 50.0 us/op.
void report(const char* what, int n, double facade_ms, double peer_ms)
{
    std::printf("%-34s n=%-7d facade %9.1f ms (%7.1f us/op)   one connection %9.1f ms (%7.1f us/op)\n", what,
                n, facade_ms, facade_ms * 1000.0 / n, peer_ms, peer_ms * 1000.0 / n);
}

} // namespace

// Each operation is timed through the facade first, then on a directly opened connection. The
// order matters: the fileExists part looks up the files that the add_file part stored. Unexpected
// results are printed, but only a failure to make the home folder changes the exit code.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Made before the facade is first asked for, and given up on early when no folder could be
    // made.
    const std::string home = make_bench_home("facade-bench");
    if (home.empty())
        return 1;

    auto* facade = databasesynchronisation::get_instance();
    constexpr int calls = 10000;
    constexpr int paths = 100000;

    // add_file through the facade (task 1) and on one kept connection (task 2).
    auto root = root_folder();
    // Both tasks get the same root before any file is added, so the two sides work on the same
    // kind of tree.
    facade->add_folder(root.get(), 1, true, true, false);
    facade->add_folder(root.get(), 2, true, true, false);
    auto file_of = [](long long id) {
        FileInfoCustom f;
        f.id = id;
        f.parent_id = -1;
        f.name = "file" + std::to_string(id);
        f.hash = "0123456789abcdef0123456789abcdef";
        f.size = 1024;
        return f;
    };

    auto start = clock_type::now();
    for (int i = 1; i <= calls; ++i) {
        FileInfoCustom f = file_of(i);
        facade->add_file(&f, 1, true, true);
    }
    const double add_facade = ms_since(start);

    double add_peer = 0;
    {
        // Opened before the clock starts, so the peer's figure holds the operations without the
        // cost of connecting. It is the same database file that the facade uses.
        sqlconnection db(databaseframe::open_database(facade->folders_cache_path()));
        start = clock_type::now();
        for (int i = 1; i <= calls; ++i) {
            // Ids 1,000,001 to 1,010,000 under task 2, apart from the facade's 1 to 10,000 under
            // task 1. Building the entry is timed on both sides.
            FileInfoCustom f = file_of(1000000 + i);
            folderscachedb::add_file(&f, 2, true, db.get(), true);
        }
        add_peer = ms_since(start);
    }
    report("add_file", calls, add_facade, add_peer);

    start = clock_type::now();
    int found = 0;
    // Every id asked for was added above, so each call should be a hit; the counts are checked
    // after the report.
    for (int i = 1; i <= calls; ++i)
        found += facade->fileExists(1, i, true) ? 1 : 0;
    const double exists_facade = ms_since(start);
    double exists_peer = 0;
    int found_peer = 0;
    {
        sqlconnection db(databaseframe::open_database(facade->folders_cache_path()));
        start = clock_type::now();
        for (int i = 1; i <= calls; ++i)
            found_peer += folderscachedb::fileExists(2, 1000000 + i, true, db.get()) ? 1 : 0;
        exists_peer = ms_since(start);
    }
    report("fileExists", calls, exists_facade, exists_peer);
    if (found != calls || found_peer != calls)
        std::printf("unexpected: %d / %d files found\n", found, found_peer);

    // One flush of 100,000 states, as the path-state writer hands them over.
    pathstatemap states;
    // Spreads the paths over 100 folders of 1000 files each: 207 becomes folder7/file207.txt.
    // Multiples of 7 are Synchronizing, 14,286 of the 100,000, and the rest Ok. The paths are only
    // keys; no such files are created here.
    for (int i = 0; i < paths; ++i)
        states[home + "/Sync/folder" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".txt"] =
            boost::make_tuple(i % 7 ? FileStatus::Ok : FileStatus::Synchronizing, LockType::NoLock);
    start = clock_type::now();
    const bool flushed = facade->add_states(states);
    const double flush_facade = ms_since(start);
    double flush_peer = 0;
    {
        // A database of its own, so the peer doesn't write over the rows the facade has just
        // stored. Creating and opening it stay outside the timed part.
        const std::string peer_path = home + "/peer-states.db";
        statescache::init_states_cache_db(peer_path);
        sqlconnection db(databaseframe::open_database(peer_path));
        start = clock_type::now();
        statescache::add_states(states, db.get());
        flush_peer = ms_since(start);
    }
    report("add_states flush", paths, flush_facade, flush_peer);
    start = clock_type::now();
    // Takes the same map, so it deletes the states flushed above. This step has no peer figure.
    facade->delete_states(states);
    std::printf("%-34s n=%-7d facade %9.1f ms\n", "delete_states", paths, ms_since(start));
    if (!flushed)
        std::printf("unexpected: flush failed\n");

    // The facade keeps connections to files under the home folder, so it is disposed of before
    // that folder is removed.
    databasesynchronisation::dispose();
    std::error_code ec;
    // The overload with an error code doesn't throw when the file system refuses a removal, so a
    // leftover folder doesn't spoil a finished run.
    std::filesystem::remove_all(home, ec);
    return 0;
}
