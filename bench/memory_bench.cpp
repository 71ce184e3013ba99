// Resident memory of the client program tracking many files: a synchronised
// state of small files prepared directly (platform, disk and the client's
// caches), the client started on it, and its resident set (VmRSS, and the
// peak VmHWM) once its start-up work is over. Peer in the same run: the same
// program with an empty task.
// Arguments: [--first-sync] [files] (default 200000). --first-sync reaches
// the state through a real first synchronisation instead, then a restart
// (bound by the disk's flushes: TMPDIR on a memory file system such as
// /dev/shm makes it much shorter); its own peak is shown as well.
// RUVED_BENCH_PROBE: see run_probe. --check [files] (default 20): the client started on a prepared state
// makes no change on either side and no request about single files; exit status 0 when so.
#include "bench/client_process.h"
#include "bench/prepared_state.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace clientbench;

namespace {

constexpr auto limit = std::chrono::minutes(90);

struct memory_figures
{
    long rss_kib = -1;
    long peak_kib = -1;
};

memory_figures settled_memory(client_process& client, const char* moment)
{
    memory_figures figures;
    if (wait_settled(client.pid(), std::chrono::seconds(10), 0.02, limit) < 0)
        return figures;
    run_probe(client.pid(), moment);
    figures.rss_kib = status_kib(client.pid(), "VmRSS");
    figures.peak_kib = status_kib(client.pid(), "VmHWM");
    return figures;
}

void print(const char* what, const memory_figures& figures)
{
    std::printf("%-30s resident %7.1f MiB, peak %7.1f MiB\n", what, figures.rss_kib / 1024.0,
                figures.peak_kib / 1024.0);
}

int check(int count)
{
    client_process client(4);
    const std::vector<bench_file> files = numbered_files(count, 64, 11);
    if (!prepare_synchronised(client, files))
        return 1;
    const std::size_t first = client.platform().requests().size();
    if (!client.start() || wait_settled(client.pid(), std::chrono::seconds(5), 0.02, limit) < 0)
        return 1;
    const std::vector<std::string> changes = file_work_requests(client, first);
    const bool present = client.wait_all_present(files, std::chrono::milliseconds(0));
    client.stop();
    for (const std::string& request : changes)
        std::printf("unexpected request: %s\n", request.c_str());
    std::printf("%d prepared files: %zu requests changing or about one file, files on disk %s (%s)\n", count,
                changes.size(), present ? "all there" : "MISSING", client.request_summary(first).c_str());
    return changes.empty() && present ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int at = 1;
    const bool checking = argc > at && std::strcmp(argv[at], "--check") == 0;
    const bool first_sync = argc > at && std::strcmp(argv[at], "--first-sync") == 0;
    if (checking || first_sync)
        ++at;
    const int count = argc > at ? std::atoi(argv[at]) : (checking ? 20 : 200000);
    if (count <= 0) {
        std::fprintf(stderr, "usage: memory_bench [--check|--first-sync] [files]\n");
        return 2;
    }
    if (checking)
        return check(count);
    memory_figures empty;
    {
        client_process client(4);
        if (!client.configured() || !client.start())
            return 1;
        empty = settled_memory(client, "empty");
        client.stop();
    }
    if (empty.rss_kib < 0)
        return 1;

    client_process client(4);
    const std::vector<bench_file> files = numbered_files(count, 64, 11);
    memory_figures during;
    double first_seconds = 0;
    if (first_sync) {
        if (!client.configured() || !client.add_files(files) || !client.start())
            return 1;
        const auto start = std::chrono::steady_clock::now();
        if (!client.wait_all_present(files, limit))
            return 1;
        first_seconds = seconds_since(start);
        during = settled_memory(client, "first-sync");
        if (during.rss_kib < 0 || !client.stop() || !client.start())
            return 1;
    } else {
        const auto start = std::chrono::steady_clock::now();
        if (!prepare_synchronised(client, files))
            return 1;
        first_seconds = seconds_since(start);
        if (!client.start())
            return 1;
    }
    const memory_figures tracked = settled_memory(client, "tracked");
    client.stop();
    if (tracked.rss_kib < 0)
        return 1;
    std::printf("%d tracked files (%s %.1f s)\n", count, first_sync ? "first synchronisation" : "prepared in",
                first_seconds);
    print(first_sync ? "client, restarted on them" : "client, started on them", tracked);
    if (first_sync)
        print("client, after the first sync", during);
    print("peer: client, empty task", empty);
    std::printf("tracked - empty: %.1f MiB\n", (tracked.rss_kib - empty.rss_kib) / 1024.0);
    return 0;
}
