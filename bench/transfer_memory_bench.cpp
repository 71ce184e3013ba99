// Memory of the running client program over many transfers that do not grow
// its tree: a synchronised state of small files prepared directly, the
// client started on it, then the same files changed on the platform round
// after round; each change is a download through the client's events,
// executor and transfer workers. Its resident set (VmRSS) once settled:
// before any transfer, after the first round (connections, threads and
// caches made once), and at the end. Peer in the same run: the same client
// before the transfers.
// Arguments: files (default 2000), rounds (100). RUVED_BENCH_PROBE: see
// run_probe.
#include "bench/client_process.h"
#include "bench/prepared_state.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

using namespace clientbench;

namespace {

constexpr auto limit = std::chrono::minutes(60);
constexpr auto round_limit = std::chrono::minutes(10);

long settled_kib(client_process& client, const char* moment)
{
    if (wait_settled(client.pid(), std::chrono::seconds(10), 0.02, limit) < 0)
        return -1;
    run_probe(client.pid(), moment);
    return status_kib(client.pid(), "VmRSS");
}

// The platform ids of the files, in their order; empty when one is missing.
std::vector<std::uint64_t> platform_ids(client_process& client, const std::vector<bench_file>& files)
{
    std::vector<std::uint64_t> ids;
    for (const bench_file& file : files) {
        const auto slash = file.path.find('/');
        const std::optional<std::uint64_t> folder =
            client.platform().tree().child_named(client.work(), file.path.substr(0, slash));
        const std::optional<std::uint64_t> id =
            folder ? client.platform().tree().child_named(*folder, file.path.substr(slash + 1))
                   : std::nullopt;
        if (!id)
            return {};
        ids.push_back(*id);
    }
    return ids;
}

// Every file written on the platform with a content of a size of this round
// of its own, then waited for on the disk.
bool change_all(client_process& client, std::vector<bench_file>& files, const std::vector<std::uint64_t>& ids,
                int round)
{
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].content.assign(64 + static_cast<std::size_t>(round),
                                static_cast<char>('a' + (round + i) % 26));
        if (!client.platform().tree().write_file(ids[i], files[i].content, "someone else")) {
            std::fprintf(stderr, "cannot change %s on the platform\n", files[i].path.c_str());
            return false;
        }
    }
    if (!client.wait_all_present(files, round_limit)) {
        std::fprintf(stderr, "round %d: the changes did not all reach the disk\n", round);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 100;
    if (count <= 0 || rounds <= 1) {
        std::fprintf(stderr, "usage: transfer_memory_bench [files] [rounds > 1]\n");
        return 2;
    }
    client_process client(4);
    std::vector<bench_file> files = numbered_files(count, 64, 11);
    if (!prepare_synchronised(client, files) || !client.start())
        return 1;
    const std::vector<std::uint64_t> ids = platform_ids(client, files);
    if (ids.empty()) {
        std::fprintf(stderr, "the files are not all on the platform\n");
        return 1;
    }
    const long before = settled_kib(client, "before");
    const std::size_t first_request = client.platform().requests().size();
    const auto start = std::chrono::steady_clock::now();
    if (before < 0 || !change_all(client, files, ids, 1))
        return 1;
    const long after_first = settled_kib(client, "first");
    for (int round = 2; round <= rounds; ++round) {
        if (!change_all(client, files, ids, round))
            return 1;
        std::fprintf(stderr, "round %d: resident %.1f MiB\n", round,
                     status_kib(client.pid(), "VmRSS") / 1024.0);
    }
    const double seconds = seconds_since(start);
    const long after = settled_kib(client, "end");
    const std::string requests = client.request_summary(first_request, 4);
    client.stop();
    if (after_first < 0 || after < 0)
        return 1;
    const long transfers = static_cast<long>(count) * rounds;
    std::printf("%ld transfers (%d files changed on the platform %d times, %.1f s; %s)\n", transfers, count,
                rounds, seconds, requests.c_str());
    std::printf("peer: client before the transfers  resident %7.1f MiB\n", before / 1024.0);
    std::printf("client after the first round      resident %7.1f MiB\n", after_first / 1024.0);
    std::printf("client after all the transfers    resident %7.1f MiB\n", after / 1024.0);
    std::printf("added by the transfers: %.1f MiB (%.1f MiB after the first round)\n",
                (after - before) / 1024.0, (after - after_first) / 1024.0);
    return 0;
}
