// Installs a tree of 200,200 path states (200 folders, 2,000 sub-folders,
// 198,000 files) for one task and flushes it into statescache.db through the
// database facade. Reports the flush time beside a bare add_states of the
// same rows (the peer: the database work alone), and the p50/p99/max of
// getState called from another thread during the flush beside the same
// calls with the writer idle.
//
//   states_bench

#include "bench/bench_home.h"
#include "model/state_manager.h"
#include "storage/databasesynchronisation.h"
#include "storage/statestore.h"
#include "tests/support/manual_state_clock.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
// Every path build_tree collects starts with this folder, and the task is registered on the same
// one, so the getState calls ask for paths inside the task.
const std::string base = "/home/user/Ruved";

struct samples
{
    std::vector<double> micros;
    // Sorts the samples in place, so it may run only once no thread is still adding to them.
    double at(double p)
    {
        std::sort(micros.begin(), micros.end());
        // With 200,000 samples p = 0.5 reads index 100,000; p = 1.0 gives 200,000, one past the
        // end, which the minimum brings back to 199,999, the largest sample.
        return micros.empty()
                   ? 0
                   : micros[std::min(micros.size() - 1, static_cast<std::size_t>(p * micros.size()))];
    }
};

// Returns a tree allocated with new and appends the file paths, not the folders, to files: 200 x
// 10 x 99 = 198,000 of them.
path_state* build_tree(std::vector<std::string>& files)
{
    auto* root = new path_state();
    root->state = FileStatus::Ok;
    for (int a = 0; a < 200; ++a) {
        const std::string an = "folder " + std::to_string(a);
        path_state& folder = root->children[an];
        folder.state = FileStatus::Ok;
        for (int b = 0; b < 10; ++b) {
            const std::string bn = "sub " + std::to_string(b);
            path_state& sub = folder.children[bn];
            sub.state = FileStatus::Ok;
            for (int c = 0; c < 99; ++c) {
                const std::string cn = "file " + std::to_string(c) + ".txt";
                sub.children[cn].state = FileStatus::Ok;
                files.push_back(base + "/" + an + "/" + bn + "/" + cn);
            }
        }
    }
    return root;
}

// Stops at max_calls or when stop is set, whichever comes first. files must not be empty, as
// size() - 1 would wrap round.
void read_states(state_manager& manager, std::vector<std::string> const& files, std::atomic<bool> const& stop,
                 std::size_t max_calls, samples& out)
{
    // The fixed seed gives the idle run and the run during the flush the same sequence of paths.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, files.size() - 1);
    FileStatus::FileStatus state;
    LockType::LockType lock;
    while (!stop && out.micros.size() < max_calls) {
        const std::string& path = files[pick(random)];
        const auto start = clock_type::now();
        manager.getState(1, path, state, lock);
        // The elapsed time is computed before push_back runs, so growth of the vector stays out of
        // the sample.
        out.micros.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - start).count());
    }
}

double elapsed_ms(clock_type::time_point start)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string home = make_bench_home("states-bench");
    if (home.empty())
        return 1;

    install_database_state_store();
    auto* facade = databasesynchronisation::get_instance();
    // The writer only writes when asked: a manual clock that never moves.
    auto clock = std::make_shared<ruvedtest::ManualStateClock>();
    std::vector<std::string> files;
    {
        // This scope destroys the manager before the store is uninstalled and the facade disposed
        // of below.
        state_manager manager(clock);
        manager.register_task(1, base);
        auto start = clock_type::now();
        // build_tree also fills files, which the reads below pick from; the time covers building
        // the tree as well as installing it.
        manager.set_all_states_for_basedirectory(1, build_tree(files));
        const double install_ms = elapsed_ms(start);
        const std::size_t queued = manager.pending_writes();

        std::atomic<bool> stop{false};
        samples idle;
        // Nothing sets stop here, so this runs on the main thread until it has its 200,000
        // samples.
        read_states(manager, files, stop, 200000, idle);

        samples during;
        std::thread reader([&] { read_states(manager, files, stop, 50000000, during); });
        start = clock_type::now();
        manager.flush_database_writes();
        // Taken before stop is set, so the wait for the reader is not counted as flush time.
        const double flush_ms = elapsed_ms(start);
        stop = true;
        // The reader writes to during without a lock; only after this join may it be read.
        reader.join();

        // Peer: as many rows written by the facade alone, under another folder.
        pathstatemap rows;
        for (const std::string& f : files)
            rows["/peer" + f] = boost::make_tuple(FileStatus::Ok, LockType::NoLock);
        start = clock_type::now();
        const bool ok = facade->add_states(rows);
        const double bare_ms = elapsed_ms(start);

        // 2,201 is the root, 200 folders and 2,000 sub-folders, which files leaves out.
        std::printf("tree of %zu path states, %zu queued by the install (%.1f ms)\n", files.size() + 2201,
                    queued, install_ms);
        std::printf("flush_database_writes: %.1f ms   peer add_states of the same %zu rows: %.1f ms%s\n",
                    flush_ms, rows.size(), bare_ms, ok ? "" : " (failed)");
        std::printf("getState idle:        p50 %.2f us  p99 %.2f us  max %.1f us  (%zu calls)\n",
                    idle.at(0.5), idle.at(0.99), idle.at(1.0), idle.micros.size());
        std::printf("getState during flush: p50 %.2f us  p99 %.2f us  max %.1f us  (%zu calls)\n",
                    during.at(0.5), during.at(0.99), during.at(1.0), during.micros.size());
    }
    path_state_store_slot().install(nullptr);
    databasesynchronisation::dispose();
    std::error_code ignored;
    // With an error code passed, a failed removal does not throw, and the exit status stays 0.
    std::filesystem::remove_all(home, ignored);
    return 0;
}
