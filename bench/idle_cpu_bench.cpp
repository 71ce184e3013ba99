// CPU used by the client program while idle with many tracked files: a real
// first synchronisation of small files from the local platform, the client
// stopped and started again on the state it kept, then, once its start-up
// work is over, its CPU time (every thread, /proc/<pid>/stat) over a minute.
// Peers in the same run: the same program with an empty task, and a
// sleeping process measured over the same minute as the client.
// Arguments: files (default 100000), seconds measured (60).
// The first synchronisation is bound by the disk's flushes: TMPDIR on a
// memory file system (e.g. /dev/shm) makes it much shorter.
#include "bench/client_process.h"

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace clientbench;

namespace {

constexpr auto settle_window = std::chrono::seconds(10);
constexpr double settled_share = 0.02;
constexpr auto limit = std::chrono::minutes(90);

struct idle_figures
{
    double share = -1;       // of one core over the measure
    double sleep_share = -1; // the sleeping process over the same time
    double settle_seconds = -1;
    std::size_t requests = 0; // to the platform during the measure
    std::string request_kinds;
};

// CPU share of the running client over `seconds`, once settled.
idle_figures measure_idle(client_process& client, int seconds)
{
    idle_figures figures;
    figures.settle_seconds = wait_settled(client.pid(), settle_window, settled_share, limit);
    if (figures.settle_seconds < 0)
        return figures;
    QProcess sleeper;
    sleeper.start("sleep", {QString::number(seconds + 30)});
    sleeper.waitForStarted(30000);
    const pid_t sleeping = static_cast<pid_t>(sleeper.processId());
    const std::size_t first = client.platform().requests().size();
    const double before = cpu_seconds(client.pid());
    const double sleep_before = cpu_seconds(sleeping);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double after = cpu_seconds(client.pid());
    const double sleep_after = cpu_seconds(sleeping);
    const double elapsed = seconds_since(start);
    sleeper.kill();
    sleeper.waitForFinished(30000);
    figures.requests = client.platform().requests().size() - first;
    figures.request_kinds = client.request_summary(first, 4);
    if (before >= 0 && after >= 0)
        figures.share = (after - before) / elapsed;
    if (sleep_before >= 0 && sleep_after >= 0)
        figures.sleep_share = (sleep_after - sleep_before) / elapsed;
    return figures;
}

void print(const char* what, const idle_figures& figures)
{
    std::printf("%-28s %6.3f %% of one core (settled after %.0f s; %zu platform requests: %s)\n", what,
                100 * figures.share, figures.settle_seconds, figures.requests, figures.request_kinds.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    if (count <= 0 || seconds <= 0) {
        std::fprintf(stderr, "usage: idle_cpu_bench [files] [seconds]\n");
        return 2;
    }

    idle_figures empty;
    {
        client_process client(4);
        if (!client.configured() || !client.start())
            return 1;
        empty = measure_idle(client, seconds);
        client.stop();
    }
    if (empty.share < 0) {
        std::fprintf(stderr, "the client with an empty task never settled\n");
        return 1;
    }
    print("peer: client, empty task", empty);
    std::fflush(stdout);

    idle_figures tracked;
    client_process client(4);
    const double first_sync = synchronise_and_restart(client, numbered_files(count, 64, 7), limit);
    if (first_sync < 0)
        return 1;
    std::printf("first synchronisation of %d files: %.1f s\n", count, first_sync);
    std::fflush(stdout);
    tracked = measure_idle(client, seconds);
    client.stop();
    if (tracked.share < 0) {
        std::fprintf(stderr, "the client tracking %d files never settled\n", count);
        return 1;
    }
    std::printf("%d tracked files, %d s measured\n", count, seconds);
    print("client, tracked files", tracked);
    std::printf("%-28s %6.3f %% of one core (the same minute)\n", "peer: sleeping process",
                100 * tracked.sleep_share);
    return 0;
}
