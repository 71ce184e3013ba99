// Badge requests of the file-manager extension through its own request API,
// against the running program side, through each channel: requests per
// second and the latency of one badge request (p50, p99), from one thread
// and from eight threads asking at once as the file manager does.
#include "BCFinderExtension/CommunicationManager.h"
#include "BCFinderExtension/NSLog.h"
#include "bench/badge_task.h"
#include "bench/bench_home.h"
#include "ipc/appgroupcontainer.h"
#include "ipc/appgroupserver.h"
#include "model/state_manager.h"

#include <QDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <thread>

namespace {

// Split in main into two halves of 800: one thread asks for the first 200 paths, eight threads for
// the last 800.
constexpr int path_count = 1600;

struct figures
{
    double rate = 0;
    double p50_ms = 0;
    double p99_ms = 0;
    int missing = 0;
};

// Each path asked once (no cache hit), split over `threads` threads.
figures measure(CommunicationManager& manager, const std::vector<std::string>& paths, int threads)
{
    // Sized in advance so that each thread writes only the elements whose index it drew; no lock
    // is needed and nothing is reallocated meanwhile.
    std::vector<double> latencies(paths.size());
    std::atomic<std::size_t> next{0};
    std::atomic<int> missing{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> askers;
    for (int t = 0; t < threads; ++t)
        askers.emplace_back([&] {
            // The atomic post-increment hands each index to exactly one thread, so faster threads
            // simply take more paths. Each thread stops at its first index past the end.
            for (std::size_t i = next++; i < paths.size(); i = next++) {
                FileStatusType status;
                FileLockType lock;
                const auto asked = std::chrono::steady_clock::now();
                if (!manager.getDocumentStatus(paths[i], status, lock))
                    ++missing;
                // Stored for unanswered requests too, so their waiting time counts in the
                // percentiles.
                latencies[i] =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked)
                        .count();
            }
        });
    // All threads have to be done before the latencies are sorted and the counter is read.
    for (std::thread& asker : askers)
        asker.join();
    figures out;
    // Total throughput, including the time to start and join the threads.
    out.rate = paths.size() / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::sort(latencies.begin(), latencies.end());
    out.p50_ms = latencies[latencies.size() / 2];
    // For 800 sorted latencies this is index 792, and the median above is index 400. Both need at
    // least one path.
    out.p99_ms = latencies[latencies.size() * 99 / 100];
    out.missing = missing;
    return out;
}

} // namespace

// Runs the same two measurements for each channel, shared memory first and request files second,
// and prints only after both. The exit code is 0 only if every request was answered and each round
// used the channel it was meant to.
int main()
{
    const std::string root = make_bench_home("finderextension-bench");
    if (root.empty())
        return 1;
    const std::string task = root + "/task1";
    const std::vector<std::string> paths = make_badge_files(
        task, path_count, [](int) { return std::make_pair(FileStatus::Ok, LockType::NoLock); });
    syncjob job;
    job.id = 1;
    job.local_folder = task;
    // Neither side's lines are measured.
    extensionlog::set_file("/dev/null");
    std::ofstream null_out("/dev/null");
    // The old buffer is kept to be put back below. That has to happen before null_out goes out of
    // scope, or std::cout would be left with a destroyed buffer.
    std::streambuf* const console = std::cout.rdbuf(null_out.rdbuf());

    figures results[2][2];
    bool channels_ok = true;
    for (int files = 0; files < 2; ++files) {
        if (files == 1) {
            // No slot to map: both sides fall back to the files.
            const std::string slot = appgroupcontainer::prepare() + "/IPC/shared_memory.dat";
            // A directory takes the place of the slot file, so it can't be opened for writing as a
            // file. This is done before this round's server and manager exist; those of the first
            // round were destroyed at the end of its iteration.
            std::remove(slot.c_str());
            ::mkdir(slot.c_str(), 0700);
        }
        MacAppGroupServer server(std::make_shared<no_appgroup_actions>());
        server.start({job});
        // Created once the server has started, and new for each channel, so answers remembered in
        // the first round's manager can't serve the second.
        CommunicationManager manager;
        // Shared memory is expected in round 0 and not in round 1. One wrong choice keeps the flag
        // false to the end.
        channels_ok = channels_ok && manager.useMemoryMappedIPC() == (files == 0);
        const std::size_t half = paths.size() / 2;
        // The two path ranges don't overlap, so within a channel no path is asked for twice and
        // each request has to go to the server.
        results[files][0] = measure(manager, {paths.begin(), paths.begin() + half / 4}, 1);
        results[files][1] = measure(manager, {paths.begin() + half, paths.end()}, 8);
    }
    std::cout.rdbuf(console);
    std::printf("finderextension_bench: badge requests through the extension's request API\n");
    const char* names[2] = {"shared memory", "request files"};
    int missing = 0;
    for (int files = 0; files < 2; ++files)
        for (int threads = 0; threads < 2; ++threads) {
            const figures& f = results[files][threads];
            std::printf("  %-13s %d thread%s: %7.1f requests/s  p50 %6.1f ms  p99 %6.1f ms\n", names[files],
                        threads == 0 ? 1 : 8, threads == 0 ? " " : "s", f.rate, f.p50_ms, f.p99_ms);
            missing += f.missing;
        }
    std::printf("  unanswered: %d%s\n", missing, channels_ok ? "" : "  (channel choice wrong)");
    state_manager::dispose();
    QDir(QString::fromStdString(root)).removeRecursively();
    return missing == 0 && channels_ok ? 0 : 1;
}
