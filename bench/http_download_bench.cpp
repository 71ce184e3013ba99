// Throughput of the HTTP client against the loopback HTTPS test server,
// compared in the same run with the curl command-line tool fetching the same
// URL; then 1,000 small GETs on one client to show connection reuse.
#include "http/http_client.h"
#include "http/trust_store.h"
#include "tools/localplatform/https_test_server.h"
#include "tests/support/temp_env.h"
#include "tools/localplatform/test_ca.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace ruvedtest;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::uint64_t size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : (1ull << 30);
    TestCertificateAuthority ca;
    // The client below accepts the server's certificate through this authority, so it is added
    // before any request. curl is a separate process and gets the same authority from the ca.pem
    // file instead.
    trust_store::add_test_authority(ca.ca_pem());
    LoopbackHttpsServer server(&ca);
    server.set_handler([size](const RecordedRequest& request) {
        ScriptedReply reply;
        if (request.target == "/big") {
            reply.generated = true;
            reply.generated_size = size;
        } else {
            reply.body = "small";
        }
        return reply;
    });
    TempDir dir;
    const std::string url = server.base_url("localhost") + "/big";

    const std::string ca_file = dir.child("ca.pem");
    write_file(ca_file, ca.ca_pem());
    http_client client;
    unsigned int id = 0;

    // Alternating rounds, each tool fetching the same URL into a file; the
    // medians are compared.
    const int rounds = 3;
    std::vector<double> ours_times, curl_times;
    for (int round = 0; round < rounds; ++round) {
        const std::string ours = dir.child("ours.bin");
        // The time covers the request, its processing and the collection of the response. The id
        // passed to the request is the one its response is fetched with afterwards.
        auto start = std::chrono::steady_clock::now();
        if (!client.async_download_file(id, url, http_client::GET, nullptr, "", ours))
            return 1;
        client.process_requests();
        std::unique_ptr<http_response> response(client.get_response(id));
        // Recorded before the result is checked, but a failed round ends the program, so no failed
        // time reaches the median.
        ours_times.push_back(seconds_since(start));
        if (!response || response->result != 0 || response->http_code != 200) {
            std::fprintf(stderr, "download failed\n");
            return 1;
        }
        // At most one downloaded copy is on the disk at a time, and each round writes a new file.
        std::remove(ours.c_str());

        const std::string theirs = dir.child("curl.bin");
        QProcess curl;
        // Started before the process is launched, so curl's time includes its start-up and a new
        // connection each round, while the one http_client lives through all rounds.
        start = std::chrono::steady_clock::now();
        curl.start("curl", {"-s", "--cacert", QString::fromStdString(ca_file), "-o",
                            QString::fromStdString(theirs), QString::fromStdString(url)});
        // -1 waits without a limit; the default of 30 seconds could cut a large download short.
        if (!curl.waitForFinished(-1) || curl.exitCode() != 0) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        curl_times.push_back(seconds_since(start));
        std::remove(theirs.c_str());
    }
    const double our_time = median(ours_times);
    const double curl_time = median(curl_times);
    const double mib = size / 1048576.0;
    // The ratio is curl's time over the client's: 2.0 s against 1.6 s prints 1.250, so above 1 the
    // client was faster.
    std::printf(
        "download %.0f MiB (median of %d): http_client %.3f s (%.1f MiB/s), curl %.3f s (%.1f MiB/s), "
        "ratio %.3f\n",
        mib, rounds, our_time, mib / our_time, curl_time, mib / curl_time, curl_time / our_time);

    // 1,000 small GETs on one client.
    const int connections_before = server.connection_count();
    auto start = std::chrono::steady_clock::now();
    // Each request is finished and its response collected before the next one is made, so the rate
    // is that of sequential requests.
    for (int i = 0; i < 1000; ++i) {
        if (!client.async_request(id, server.base_url("localhost") + "/small", http_client::GET, nullptr,
                                  std::string()))
            return 1;
        client.process_requests();
        std::unique_ptr<http_response> small(client.get_response(id));
        if (!small || small->result != 0)
            return 1;
    }
    const double small_time = seconds_since(start);
    std::printf("1000 small GETs: %.3f s (%.0f requests/s), new connections: %d\n", small_time,
                1000 / small_time, server.connection_count() - connections_before);
    server.stop();
    return 0;
}
