// CPU of the requesting thread for one small HTTPS request on a new
// connection (a fresh client each time: TCP and TLS handshakes, the trusted
// authorities given to a new TLS context), against the same request on one
// kept connection, in the same run, over loopback.
// Arguments: [requests] (default 200).
#include "http/http_client.h"
#include "http/trust_store.h"
#include "tools/localplatform/https_test_server.h"
#include "tools/localplatform/test_ca.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/resource.h>

using namespace ruvedtest;

namespace {

// CPU seconds of the calling thread (the client's work; the server answers
// on threads of its own).
double thread_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool fetch(http_client& client, const std::string& url)
{
    unsigned int id = 0;
    if (!client.async_request(id, url, http_client::GET, nullptr, ""))
        return false;
    client.process_requests();
    const std::unique_ptr<http_response> response(client.get_response(id));
    return response && response->result == 0 && response->http_code == 200;
}

struct figures
{
    double cpu_ms = -1; // per request
    int connections = 0;
};

template <typename Fetch> figures measure(LoopbackHttpsServer& server, int count, Fetch one)
{
    const int connections_before = server.connection_count();
    const double before = thread_cpu_seconds();
    for (int i = 0; i < count; ++i)
        if (!one())
            return {};
    figures result;
    result.cpu_ms = (thread_cpu_seconds() - before) * 1000 / count;
    result.connections = server.connection_count() - connections_before;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    if (count <= 0) {
        std::fprintf(stderr, "usage: tls_connection_bench [requests]\n");
        return 2;
    }
    TestCertificateAuthority ca;
    trust_store::add_test_authority(ca.ca_pem());
    LoopbackHttpsServer server(&ca);
    server.set_handler([](const RecordedRequest&) { return ScriptedReply::ok("small"); });
    const std::string url = server.base_url() + "/small";

    // One warm-up request, so both series start from a loaded library.
    {
        http_client warm;
        if (!fetch(warm, url)) {
            std::fprintf(stderr, "the warm-up request failed\n");
            return 1;
        }
    }
    const figures fresh = measure(server, count, [&] {
        http_client client;
        return fetch(client, url);
    });
    http_client kept;
    const figures reused = measure(server, count, [&] { return fetch(kept, url); });
    if (fresh.cpu_ms < 0 || reused.cpu_ms < 0) {
        std::fprintf(stderr, "a request failed\n");
        return 1;
    }
    std::printf("%d requests each\n", count);
    std::printf("new connection each:        %7.3f ms of CPU per request (%d connections)\n", fresh.cpu_ms,
                fresh.connections);
    std::printf("peer: one kept connection:  %7.3f ms of CPU per request (%d connections)\n", reused.cpu_ms,
                reused.connections);
    return 0;
}
