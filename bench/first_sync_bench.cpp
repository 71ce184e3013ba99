// First synchronisation of many small files from the platform: the client
// program (start-up, engine, executor, transfers) started on an empty folder
// against the local platform over loopback HTTP, timed from its launch until
// every file is on the disk with its size, then checked byte for byte; once
// over plain HTTP and once over HTTPS (the platform's per-run authority given
// to the program, which verifies it). The platform runs in this benchmark's
// process: the client's CPU is the child process's alone.
// Peer in the same run: `rclone copy` of the same files from `rclone serve
// http` of a folder holding them, with as many parallel transfers, over plain
// HTTP and over HTTPS (a throw-away authority's certificate, verified by
// rclone): each client round is set against the peer's round of its kind.
// Arguments: files (default 10000), bytes per file (4096), parallel
// transfers (4), rounds (1). RUVED_BENCH_ONLY=http (or https) runs the client
// over that kind alone (no other round, no peer), for looking at the client by
// itself; RUVED_BENCH_ONLY=rclone runs the peer over plain HTTP alone.
// RUVED_BENCH_PEER_WRAPPER is put in front of `rclone copy` ("perf stat ...
// --"), as RUVED_BENCH_WRAPPER is in front of the client: first_sync_perf.sh
// counts each program's own work that way, first_sync_wakes.sh the client's
// wake-ups by the code they came from.
#include "bench/client_process.h"
#include "bench/rclone_server.h"
#include "tests/support/temp_env.h"
#include "tools/localplatform/test_ca.h"

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace clientbench;

namespace {

// CPU time (user + system) of this process so far: the platform and the
// benchmark's own look at the disk.
double own_cpu_seconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

constexpr auto sync_limit = std::chrono::minutes(30);

// The files under `base` with their exact contents, and nothing else.
bool holds_exactly(const std::string& base, const std::vector<bench_file>& files)
{
    std::set<std::string> expected;
    for (const bench_file& file : files)
        expected.insert(base + "/" + file.path);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base))
        if (entry.is_regular_file() &&
            entry.path().extension() != ".bcd_cache" && // the client's folder marks
            !expected.count(entry.path().string())) {
            std::fprintf(stderr, "unexpected file %s\n", entry.path().c_str());
            return false;
        }
    for (const bench_file& file : files)
        if (ruvedtest::read_file(base + "/" + file.path) != file.content) {
            std::fprintf(stderr, "%s/%s differs\n", base.c_str(), file.path.c_str());
            return false;
        }
    return true;
}

// The client's first synchronisation; seconds, < 0 on failure.
double client_round(const std::vector<bench_file>& files, int transfers, bool tls, std::size_t& requests)
{
    client_process client(transfers, tls);
    if (!client.configured())
        return -1;
    if (!client.add_files(files)) {
        std::fprintf(stderr, "the platform refused the files\n");
        return -1;
    }
    const double own_before = own_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    if (!client.start()) {
        std::fprintf(stderr, "the client did not start\n");
        return -1;
    }
    const bool present = client.wait_all_present(files, sync_limit);
    const double seconds = seconds_since(start);
    const double own_cpu = own_cpu_seconds() - own_before;
    std::printf(
        "client over %s: %.2f s until every file was on the disk, %.2f s of CPU, memory peak %.1f MiB\n",
        tls ? "HTTPS" : "HTTP", seconds, cpu_seconds(client.pid()),
        status_kib(client.pid(), "VmHWM") / 1024.0);
    std::printf("client's requests: %s\n", client.request_summary().c_str());
    std::printf("platform's own time composing answers: %.2f s (its long polls waited %.2f s for events); "
                "the platform's and the benchmark's CPU meanwhile: %.2f s\n",
                std::chrono::duration<double>(client.platform().handling_time()).count(),
                std::chrono::duration<double>(client.platform().waiting_time()).count(), own_cpu);
    std::fflush(stdout);
    const std::vector<ruvedtest::RecordedRequest> recorded = client.platform().requests();
    requests = recorded.size();
    for (const ruvedtest::RecordedRequest& request : recorded)
        if (request.target.find("/download") != std::string::npos) {
            std::printf("client's first file request %.0f ms after its launch\n",
                        std::chrono::duration<double, std::milli>(request.received - start).count());
            break;
        }
    client.stop();
    if (!present) {
        std::fprintf(stderr, "the client did not bring every file in time\n");
        return -1;
    }
    return holds_exactly(client.sync_folder(), files) ? seconds : -1;
}

// rclone's copy from its own HTTP server of the same files, over TLS when
// asked; seconds, < 0 on failure.
double rclone_round(const std::vector<bench_file>& files, int transfers, bool tls)
{
    ruvedtest::TempDir dir;
    const std::string source = dir.child("source");
    const std::string target = dir.child("target");
    for (const bench_file& file : files) {
        std::filesystem::create_directories(source + "/" + file.path.substr(0, file.path.find('/')));
        ruvedtest::write_file(source + "/" + file.path, file.content);
    }
    const QString config = QString::fromStdString(dir.child("rclone.conf"));
    ruvedtest::write_file(dir.child("rclone.conf"), "");
    const QString address = free_loopback_address();
    QStringList serve{"http",       QString::fromStdString(source), "--addr", address, "--config", config,
                      "--read-only"};
    QStringList trust;
    if (tls) {
        const ruvedtest::TestCertificateAuthority authority;
        ruvedtest::write_file(dir.child("ca.pem"), authority.ca_pem());
        ruvedtest::write_file(dir.child("cert.pem"), authority.server_cert_pem());
        ruvedtest::write_file(dir.child("key.pem"), authority.server_key_pem());
        serve << "--cert" << QString::fromStdString(dir.child("cert.pem")) << "--key"
              << QString::fromStdString(dir.child("key.pem"));
        trust << "--ca-cert" << QString::fromStdString(dir.child("ca.pem"));
    }
    QProcess server;
    if (!start_rclone_server(server, serve, address))
        return -1;
    QProcess copy;
    copy.setProcessChannelMode(QProcess::ForwardedChannels);
    const QString threads = QString::number(transfers);
    const char* wrapper = std::getenv("RUVED_BENCH_PEER_WRAPPER");
    QStringList command = QString::fromLocal8Bit(wrapper ? wrapper : "").split(' ', Qt::SkipEmptyParts);
    command << "rclone"
            << "copy"
            << ":http:" << QString::fromStdString(target) << "--http-url"
            << (tls ? "https://" : "http://") + address + "/"
            << "--transfers" << threads << "--checkers" << threads << "--config" << config << "-q" << trust;
    const auto start = std::chrono::steady_clock::now();
    copy.start(command.takeFirst(), command);
    const bool finished = copy.waitForStarted(30000) && copy.waitForFinished(-1);
    const double seconds = seconds_since(start);
    server.terminate();
    server.waitForFinished(30000);
    if (!finished || copy.exitStatus() != QProcess::NormalExit || copy.exitCode() != 0) {
        std::fprintf(stderr, "rclone copy failed (%d)\n", copy.exitCode());
        return -1;
    }
    return holds_exactly(target, files) ? seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const std::size_t size = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 4096;
    const int transfers = argc > 3 ? std::atoi(argv[3]) : 4;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 1;
    if (count <= 0 || size == 0 || transfers <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: first_sync_bench [files] [bytes] [transfers] [rounds]\n");
        return 2;
    }
    ruvedtest::FakeHome home; // the platform's and rclone's folders stay out of the user's own
    const std::vector<bench_file> files = numbered_files(count, size, 48);
    const char* only = std::getenv("RUVED_BENCH_ONLY");
    if (only && std::string(only) == "rclone") {
        for (int round = 0; round < rounds; ++round) {
            const double peer = rclone_round(files, transfers, false);
            if (peer < 0)
                return 1;
            std::printf("round %d, HTTP: rclone %.2f s (%.0f files/s)\n", round, peer, count / peer);
            std::fflush(stdout);
        }
        return 0;
    }
    if (only && (std::string(only) == "http" || std::string(only) == "https")) {
        const bool tls = std::string(only) == "https";
        for (int round = 0; round < rounds; ++round) {
            std::size_t requests = 0;
            const double client = client_round(files, transfers, tls, requests);
            if (client < 0)
                return 1;
            std::printf("round %d, %s: client %.2f s (%.0f files/s, %zu platform requests)\n", round,
                        tls ? "HTTPS" : "HTTP", client, count / client, requests);
            std::fflush(stdout);
        }
        return 0;
    }
    std::vector<double> ours, ours_tls, theirs, theirs_tls;
    for (int round = 0; round < rounds; ++round) {
        std::size_t requests = 0, requests_tls = 0;
        const double client = client_round(files, transfers, false, requests);
        const double client_tls = client_round(files, transfers, true, requests_tls);
        const double peer = rclone_round(files, transfers, false);
        const double peer_tls = rclone_round(files, transfers, true);
        if (client < 0 || client_tls < 0 || peer < 0 || peer_tls < 0)
            return 1;
        ours.push_back(client);
        ours_tls.push_back(client_tls);
        theirs.push_back(peer);
        theirs_tls.push_back(peer_tls);
        std::printf("round %d, HTTP: client %.2f s (%.0f files/s, %zu platform requests) | rclone %.2f s "
                    "(%.0f files/s)\n",
                    round, client, count / client, requests, peer, count / peer);
        std::printf("round %d, HTTPS: client %.2f s (%.0f files/s, %zu platform requests) | rclone %.2f s "
                    "(%.0f files/s)\n",
                    round, client_tls, count / client_tls, requests_tls, peer_tls, count / peer_tls);
        std::fflush(stdout);
    }
    const double client = percentile(ours, 0.5);
    const double client_tls = percentile(ours_tls, 0.5);
    const double peer = percentile(theirs, 0.5);
    const double peer_tls = percentile(theirs_tls, 0.5);
    std::printf("%d files of %zu bytes, %d parallel transfers, %d rounds (median)\n", count, size, transfers,
                rounds);
    std::printf("HTTP: client %.0f files/s, rclone %.0f files/s, client/rclone %.2fx\n", count / client,
                count / peer, peer / client);
    std::printf("HTTPS: client %.0f files/s, rclone %.0f files/s, client/rclone %.2fx\n", count / client_tls,
                count / peer_tls, peer_tls / client_tls);
    return 0;
}
