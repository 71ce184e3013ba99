// CPU used by the client program while idle with many tracked files: a
// synchronised state of small files prepared directly (platform, disk and the
// client's caches), the client started on it, then, once its start-up work
// is over, its CPU time (every thread, /proc/<pid>/stat) over a minute.
// Peers in the same run: the same program with an empty task, and a
// sleeping process measured over the same minute as the client.
// Arguments: [--first-sync] [files] (default 100000) [seconds measured] (60).
// --first-sync reaches the state through a real first synchronisation and a
// restart instead (bound by the disk's flushes: TMPDIR on a memory file
// system such as /dev/shm makes it much shorter).
// RUVED_BENCH_POLL_HOLD_MS: how long the local platform holds an event long
// poll without news (its default: the platform's 120 s); the client polls
// again as soon as a poll ends, so this sets how often an idle client asks.
#include "bench/client_process.h"
#include "bench/prepared_state.h"

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The platform's hold of a long poll, when asked for.
void hold_polls(client_process& client)
{
    if (const char* hold = std::getenv("RUVED_BENCH_POLL_HOLD_MS"))
        client.platform().events().set_poll_hold(std::chrono::milliseconds(std::atoi(hold)));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int at = 1;
    const bool first_sync = argc > at && std::strcmp(argv[at], "--first-sync") == 0;
    if (first_sync)
        ++at;
    const int count = argc > at ? std::atoi(argv[at]) : 100000;
    const int seconds = argc > at + 1 ? std::atoi(argv[at + 1]) : 60;
    if (count <= 0 || seconds <= 0) {
        std::fprintf(stderr, "usage: idle_cpu_bench [--first-sync] [files] [seconds]\n");
        return 2;
    }

    idle_figures empty;
    {
        client_process client(4);
        hold_polls(client);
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
    hold_polls(client);
    const std::vector<bench_file> files = numbered_files(count, 64, 7);
    if (first_sync) {
        const double took = synchronise_and_restart(client, files, limit);
        if (took < 0)
            return 1;
        std::printf("first synchronisation of %d files: %.1f s\n", count, took);
    } else {
        const auto start = std::chrono::steady_clock::now();
        if (!prepare_synchronised(client, files) || !client.start())
            return 1;
        std::printf("synchronised state of %d files prepared in %.1f s\n", count, seconds_since(start));
    }
    std::fflush(stdout);
    tracked = measure_idle(client, seconds);
    client.stop();
    if (tracked.share < 0) {
        std::fprintf(stderr, "the client tracking %d files never settled\n", count);
        return 1;
    }
    std::printf("%d tracked files, %d s measured%s\n", count, seconds,
                std::getenv("RUVED_BENCH_POLL_HOLD_MS") ? " (long polls held as asked)" : "");
    print("client, tracked files", tracked);
    std::printf("%-28s %6.3f %% of one core (the same minute)\n", "peer: sleeping process",
                100 * tracked.sleep_share);
    return 0;
}
