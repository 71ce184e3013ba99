// CPU of the calling thread per platform request: the ranged GET a download
// makes (account, token, range and extra lines out; answer headers checked and
// its Content-Range read back) against the loopback test server over plain
// HTTP, many times on one client. The server's threads are not counted.
#include "http/basic_http_client.h"
#include "http/httpmethods.h"
#include "storage/configurationmanager.h"
#include "tests/support/temp_env.h"
#include "tools/localplatform/https_test_server.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

using namespace ruvedtest;

namespace {

double thread_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::size_t count_bytes(char*, std::size_t size, std::size_t count, void* total)
{
    *static_cast<std::size_t*>(total) += size * count;
    return size * count;
}

// One ranged read; false when anything of the answer is not as expected.
bool ranged_read(basic_http_client& client, int index)
{
    const std::list<std::string> headers{"Range: bytes=0-4095"};
    std::size_t received = 0;
    std::unique_ptr<http_response> response(
        client.request_into("/api/file/" + std::to_string(index) + "/download", http_client::GET, &headers,
                            nullptr, basic_http_client::JSON, &count_bytes, &received));
    std::string range;
    unsigned long first = 0, last = 0, total = 0;
    return response->result == 0 && response->http_code == 206 && received == 4096 &&
           httpmethods::get_header(response->headers, "Content-Range", &range) &&
           httpmethods::get_content_range("Content-Range: " + range, first, last, total) && last == 4095 &&
           client.check_response_headers(response->headers, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    FakeHome home;
    configurationmanager::get_instance()->setUsername("someone@example.org");
    LoopbackHttpsServer server(nullptr);
    server.set_handler([](const RecordedRequest&) {
        ScriptedReply reply;
        reply.status = 206;
        reply.body = std::string(4096, 'x');
        return reply.with_header("X-Brindlecove-Version", "3.1")
            .with_header("Content-Range", "bytes 0-4095/8192")
            .with_header("Content-Type", "application/octet-stream");
    });
    basic_http_client client;
    client.set_base_url(server.base_url());
    client.set_token("0123456789abcdef0123456789abcdef");
    client.set_additional_headers({"X-Client-Version: 1.0"});
    client.add_header_check("X-Brindlecove-Version", "");
    client.get_client().set_adaptative_timeout(30, 10, 120);

    for (int i = 0; i < 200; ++i) {
        if (!ranged_read(client, i)) {
            std::fprintf(stderr, "request %d failed\n", i);
            return 1;
        }
    }
    const double start = thread_cpu_seconds();
    for (int i = 0; i < count; ++i) {
        if (!ranged_read(client, i)) {
            std::fprintf(stderr, "request %d failed\n", i);
            return 1;
        }
    }
    const double spent = thread_cpu_seconds() - start;
    std::printf("%d requests, %.2f us of the calling thread's CPU per request\n", count, spent * 1e6 / count);
    return 0;
}
