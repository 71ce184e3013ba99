// Resident memory of the client program tracking many files: a real first
// synchronisation of small files from the local platform, the client stopped
// and started again on the state it kept, and its resident set (VmRSS, and
// the peak VmHWM) once its start-up work is over. Peer in the same run: the
// same program with an empty task. The first synchronisation's own peak is
// shown as well.
// Arguments: files (default 200000).
// The first synchronisation is bound by the disk's flushes: TMPDIR on a
// memory file system (e.g. /dev/shm) makes it much shorter.
#include "bench/client_process.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace clientbench;

namespace {

constexpr auto limit = std::chrono::minutes(90);

struct memory_figures
{
    long rss_kib = -1;
    long peak_kib = -1;
};

memory_figures settled_memory(client_process& client)
{
    memory_figures figures;
    if (wait_settled(client.pid(), std::chrono::seconds(10), 0.02, limit) < 0)
        return figures;
    figures.rss_kib = status_kib(client.pid(), "VmRSS");
    figures.peak_kib = status_kib(client.pid(), "VmHWM");
    return figures;
}

void print(const char* what, const memory_figures& figures)
{
    std::printf("%-30s resident %7.1f MiB, peak %7.1f MiB\n", what, figures.rss_kib / 1024.0,
                figures.peak_kib / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
    if (count <= 0) {
        std::fprintf(stderr, "usage: memory_bench [files]\n");
        return 2;
    }
    memory_figures empty;
    {
        client_process client(4);
        if (!client.configured() || !client.start())
            return 1;
        empty = settled_memory(client);
        client.stop();
    }
    if (empty.rss_kib < 0)
        return 1;

    client_process client(4);
    const std::vector<bench_file> files = numbered_files(count, 64, 11);
    if (!client.configured() || !client.add_files(files) || !client.start())
        return 1;
    const auto start = std::chrono::steady_clock::now();
    if (!client.wait_all_present(files, limit))
        return 1;
    const double first_sync = seconds_since(start);
    const memory_figures during = settled_memory(client);
    if (!client.stop() || !client.start())
        return 1;
    const memory_figures tracked = settled_memory(client);
    client.stop();
    if (during.rss_kib < 0 || tracked.rss_kib < 0)
        return 1;
    std::printf("%d tracked files (first synchronisation %.1f s)\n", count, first_sync);
    print("client, restarted on them", tracked);
    print("client, after the first sync", during);
    print("peer: client, empty task", empty);
    std::printf("tracked - empty: %.1f MiB\n", (tracked.rss_kib - empty.rss_kib) / 1024.0);
    return 0;
}
