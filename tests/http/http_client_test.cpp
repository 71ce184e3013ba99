/*
 * Sends real HTTPS requests from http_client to a loopback server whose certificate comes from a
 * test authority, and checks both what the server recorded and what the client returns. Requests
 * are queued under an id, process_requests carries them out, and get_response then hands over the
 * result once. The server answers from pushed replies or from a handler, which lets cases script
 * cut, slow or stalled answers. In the results checked here, 0 is a completed exchange, even when
 * the status is a redirection, 1 a time-out, 2 an upload the client aborted and 4 a failed
 * connection or transfer.
 */
#include "http/http_client.h"
#include "http/trust_store.h"
#include "tests/http/trickling_reply.h"
#include "tests/support/temp_env.h"
#include "tools/localplatform/https_test_server.h"
#include "tools/localplatform/test_ca.h"

#include <boost/filesystem.hpp>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;

namespace {

// One test CA and TLS server per test case (each test runs in its own process).
class HttpClientTest : public ::testing::Test
{
protected:
    HttpClientTest() : server(&ca) { trust_store::add_test_authority(ca.ca_pem()); }
    ~HttpClientTest() override { trust_store::clear_test_authorities(); }

    std::unique_ptr<http_response> run(http_client& client, unsigned int id)
    {
        client.process_requests();
        // get_response passes ownership to the caller and gives null for an id not processed or
        // already collected.
        return std::unique_ptr<http_response>(client.get_response(id));
    }

    std::unique_ptr<http_response> get(http_client& client, const std::string& path)
    {
        unsigned int id = 0;
        EXPECT_TRUE(
            client.async_request(id, server.base_url() + path, http_client::GET, nullptr, std::string()));
        return run(client, id);
    }

    // Must stay above the server, which is built from its address and is destroyed before it.
    TestCertificateAuthority ca;
    LoopbackHttpsServer server;
    TempDir dir;
};

} // namespace

TEST_F(HttpClientTest, EveryMethodReachesTheServerWithItsBody)
{
    struct Case
    {
        http_client::method_type method;
        const char* name;
        // The PUT body holds a zero byte and gives its length, so a client treating bodies as C
        // strings would send 3 bytes and not 8.
        std::string body;
        std::string expected_body;
    } cases[] = {
        {http_client::HEAD, "HEAD", "", ""},
        {http_client::GET, "GET", "", ""},
        {http_client::POST, "POST", "a=1&b=2", "a=1&b=2"},
        {http_client::PUT, "PUT", std::string("put\0body", 8), std::string("put\0body", 8)},
        {http_client::DELETE, "DELETE", "{\"trash\":true}", "{\"trash\":true}"},
    };
    http_client client;
    for (const Case& c : cases) {
        server.push_reply(ScriptedReply::ok("answer").with_header("X-Brindlecove-Version", "9"));
        unsigned int id = 0;
        const std::list<std::string> headers{"Accept: application/json", "X-Order: 1"};
        ASSERT_TRUE(client.async_request(id, server.base_url() + "/api/x", c.method, &headers, c.body));
        const auto response = run(client, id);
        ASSERT_TRUE(response) << c.name;
        EXPECT_EQ(response->result, 0u) << c.name;
        EXPECT_EQ(response->http_code, 200u) << c.name;
        const RecordedRequest request = server.requests().back();
        EXPECT_EQ(request.method, c.name);
        EXPECT_EQ(request.body, c.expected_body) << c.name;
        EXPECT_EQ(request.header("X-Order"), "1");
        EXPECT_FALSE(request.has_header("Expect")) << "no 100-continue wait";
        if (c.method == http_client::HEAD) {
            // The header block also lands in the body, with its CR LF.
            EXPECT_NE(response->body.find("HTTP/1.1 200 OK\r\n"), std::string::npos);
            EXPECT_NE(response->body.find("X-Brindlecove-Version: 9\r\n"), std::string::npos);
        } else {
            EXPECT_EQ(response->body, "answer");
        }
        // In headers the line ends are stripped and the blank line closing the block is dropped,
        // unlike in the HEAD body above.
        EXPECT_EQ(response->headers.front(), "HTTP/1.1 200 OK");
        for (const std::string& line : response->headers) {
            EXPECT_FALSE(line.empty());
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
        }
    }
}

TEST_F(HttpClientTest, ARequestDoesNotInheritTheLastOnesMethodOrBody)
{
    // Each method that could leave something behind is followed by a plain GET on the same client,
    // which would show a left-over method, body or length.
    struct Case
    {
        const char* name;
        http_client::method_type method;
        std::string body;
    } cases[] = {
        {"POST", http_client::POST, "a=1"},    {"GET", http_client::GET, ""},
        {"DELETE", http_client::DELETE, "{}"}, {"GET", http_client::GET, ""},
        {"PUT", http_client::PUT, "put"},      {"GET", http_client::GET, ""},
        {"HEAD", http_client::HEAD, ""},       {"GET", http_client::GET, ""},
    };
    server.set_handler([](const RecordedRequest&) { return ScriptedReply::ok("answer"); });
    http_client client;
    for (const Case& c : cases) {
        unsigned int id = 0;
        ASSERT_TRUE(client.async_request(id, server.base_url() + "/x", c.method, nullptr, c.body));
        const auto response = run(client, id);
        ASSERT_EQ(response->result, 0u) << c.name;
        const RecordedRequest request = server.requests().back();
        EXPECT_EQ(request.method, c.name);
        EXPECT_EQ(request.body, c.body) << c.name;
        // Picks the GET requests. HEAD has no body either, but its answer's head does land in the
        // response body.
        if (c.body.empty() && c.method != http_client::HEAD) {
            EXPECT_FALSE(request.has_header("Content-Length")) << "after a request with a body";
            EXPECT_EQ(response->body, "answer") << "the answer's head stays out of the body";
        }
    }
    // All eight requests went over one connection, so the reset state is not owed to a new one.
    EXPECT_EQ(server.connection_count(), 1);
}

TEST_F(HttpClientTest, AFoldedHeaderLineIsNeverFollowedByAnotherAnswerOnItsHandleOrConnection)
{
    http_client client;
    server.push_reply(ScriptedReply::ok("first"));
    server.push_reply(ScriptedReply::ok("folded").with_header("X-Folded", "start\r\n  continued"));
    server.push_reply(ScriptedReply::ok("third"));
    server.push_reply(ScriptedReply::ok("fourth"));

    EXPECT_EQ(get(client, "/1")->body, "first");
    EXPECT_EQ(get(client, "/2")->body, "folded");
    EXPECT_EQ(get(client, "/3")->body, "third");
    EXPECT_EQ(get(client, "/4")->body, "fourth");

    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    // The folded answer's connection served nothing after it; the next one is reused again.
    EXPECT_EQ(requests[1].connection, requests[0].connection);
    // Requests /1 and /2 share the first connection, /3 and /4 the second: the break comes right
    // after the folded answer.
    EXPECT_NE(requests[2].connection, requests[1].connection);
    EXPECT_EQ(requests[3].connection, requests[2].connection);
    EXPECT_EQ(server.connection_count(), 2);
}

TEST_F(HttpClientTest, FilesTravelByteExactBothWays)
{
    // Empty, a single byte, 20,000 with one less and one more, and just over 1 MiB, so that
    // lengths which do not divide evenly into larger pieces are covered too.
    const std::vector<std::uint64_t> sizes{0, 1, 19999, 20000, 20001, 1048576 + 7};
    http_client client;
    for (std::uint64_t size : sizes) {
        const std::string content = generated_bytes(size * 3, size);
        const std::string source = dir.child("up-" + std::to_string(size));
        write_file(source, content);
        server.push_reply(ScriptedReply::ok());
        unsigned int id = 0;
        ASSERT_TRUE(
            client.async_upload_file(id, server.base_url() + "/up", http_client::PUT, nullptr, source));
        auto response = run(client, id);
        ASSERT_EQ(response->result, 0u) << size;
        // Compared inside EXPECT_TRUE so that a mismatch does not print up to a megabyte of bytes.
        EXPECT_TRUE(server.requests().back().body == content) << "upload of " << size << " bytes";

        ScriptedReply download;
        download.generated = true;
        download.generated_size = size;
        server.push_reply(download);
        const std::string target = dir.child("down-" + std::to_string(size));
        ASSERT_TRUE(client.async_download_file(id, server.base_url() + "/down", http_client::GET, nullptr, "",
                                               target));
        response = run(client, id);
        ASSERT_EQ(response->result, 0u) << size;
        EXPECT_EQ(response->http_code, 200u);
        EXPECT_TRUE(response->body.empty());
        EXPECT_TRUE(read_file(target) == generated_bytes(0, size)) << "download of " << size << " bytes";
    }
}

TEST_F(HttpClientTest, RedirectionIsNotFollowed)
{
    // Names under .invalid never resolve, so a client that did follow would end with a failure and
    // not reach a real host.
    server.push_reply(ScriptedReply::status_only(301).with_header("Location", "https://elsewhere.invalid/x"));
    http_client client;
    const auto response = get(client, "/moved");
    EXPECT_EQ(response->result, 0u);
    EXPECT_EQ(response->http_code, 301u);
    EXPECT_NE(std::find(response->headers.begin(), response->headers.end(),
                        "Location: https://elsewhere.invalid/x"),
              response->headers.end());
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(HttpClientTest, StatusCodesAndRefusedConnections)
{
    http_client client;
    EXPECT_EQ(get(client, "/missing")->http_code, 404u); // the server's default answer
    // Started only to get a port of its own and stopped before the request, so nothing is
    // listening there when the client connects.
    LoopbackHttpsServer closed(&ca);
    const std::string url = closed.base_url() + "/x";
    closed.stop();
    unsigned int id = 0;
    ASSERT_TRUE(client.async_request(id, url, http_client::GET, nullptr, std::string()));
    const auto response = run(client, id);
    EXPECT_EQ(response->result, 4u);
    EXPECT_EQ(response->http_code, 0u);
}

TEST_F(HttpClientTest, UntrustedCertificateFailsUntilItsAuthorityIsAdded)
{
    trust_store::clear_test_authorities();
    http_client client;
    server.set_handler([](const RecordedRequest&) { return ScriptedReply::ok("hello"); });
    EXPECT_EQ(get(client, "/x")->result, 4u);
    // The handshake fails first, so not a single request reaches the server, not even its path or
    // headers.
    EXPECT_EQ(server.request_count(), 0u);
    trust_store::add_test_authority(ca.ca_pem());
    http_client fresh;
    const auto response = get(fresh, "/x");
    EXPECT_EQ(response->result, 0u);
    EXPECT_EQ(response->body, "hello");
}

TEST_F(HttpClientTest, AnotherAuthorityDoesNotMakeTheServerTrusted)
{
    trust_store::clear_test_authorities();
    // A valid authority that did not sign this server's certificate: having some test authority
    // registered is not enough.
    TestCertificateAuthority other;
    trust_store::add_test_authority(other.ca_pem());
    http_client client;
    EXPECT_EQ(get(client, "/x")->result, 4u);
}

TEST_F(HttpClientTest, StallingServerTimesOutAndTheAdaptiveTimeoutGrows)
{
    server.set_handler([](const RecordedRequest&) {
        ScriptedReply r;
        r.stall = true;
        return r;
    });
    http_client client;
    // Each time-out adds the step until the ceiling, which then holds.
    client.set_adaptative_timeout(1, 1, 2);
    unsigned long long current = 0;
    // The first time-out raises 1 to 2; the second would give 3 and is held at 2. The two requests
    // therefore last about 1 s and 2 s.
    for (unsigned long long expected : {2ull, 2ull}) {
        EXPECT_EQ(get(client, "/stall")->result, 1u);
        client.get_timeout(&current, nullptr, nullptr);
        EXPECT_EQ(current, expected);
    }
    http_client fixed;
    fixed.set_timeout(1);
    EXPECT_EQ(get(fixed, "/stall")->result, 1u);
    fixed.get_timeout(&current, nullptr, nullptr);
    EXPECT_EQ(current, 1u);
}

TEST_F(HttpClientTest, AdaptiveTimeOutBoundsTheWholeAnswer)
{
    // 80 KiB a second, far above the minimum rate, for about five seconds.
    server.set_handler([](const RecordedRequest&) { return trickling(400 * 1024, 4096, 50); });
    http_client client;
    // Bytes keep arriving the whole time (100 pieces of 4,096 bytes, 50 ms apart, about 5 s), yet
    // the answer is ended after 1 s, because the time-out covers the transfer as a whole and not
    // the gaps between pieces. What had arrived is not returned.
    client.set_adaptative_timeout(1, 1, 3);
    const auto response = get(client, "/slow");
    EXPECT_EQ(response->result, 1u);
    EXPECT_TRUE(response->body.empty());
    unsigned long long current = 0;
    client.get_timeout(&current, nullptr, nullptr);
    EXPECT_EQ(current, 2u) << "ended as a time-out: the adaptive time-out grows";
}

TEST_F(HttpClientTest, AnswerBelowTheMinimumRateEndsAtTheLowSpeedTime)
{
    // One byte every 100 ms: the whole answer would take twenty seconds.
    server.set_handler([](const RecordedRequest&) { return trickling(200, 1, 100); });
    http_client client;
    // Far above the 20 s of the answer, so the result 1 can only come from the low-speed rule.
    client.set_timeout(120);
    client.set_low_speed_time(1);
    EXPECT_EQ(get(client, "/trickle")->result, 1u);
    http_client copy(client);
    EXPECT_EQ(get(copy, "/trickle")->result, 1u) << "copies keep the setting";
}

TEST_F(HttpClientTest, SilentWaitBeforeTheAnswerIsLeftToTheTimeOut)
{
    ScriptedReply late = ScriptedReply::ok("late");
    // Longer than the low-speed time of 1 s and shorter than the time-out of 30 s. A rule that
    // also counted the silence before the answer would end this request.
    late.delay_ms = 2500;
    server.push_reply(late);
    http_client client;
    client.set_timeout(30);
    client.set_low_speed_time(1);
    const auto response = get(client, "/poll");
    EXPECT_EQ(response->result, 0u);
    EXPECT_EQ(response->body, "late");
}

TEST_F(HttpClientTest, QueuingRulesAndIds)
{
    http_client client;
    unsigned int id = 99;
    // These three are refused before an id is given out: an empty address, an empty file name and
    // a header holding a line break, which would otherwise become a header of its own. The first
    // accepted request therefore still gets 0.
    EXPECT_FALSE(client.async_request(id, "", http_client::GET, nullptr, std::string()));
    EXPECT_FALSE(client.async_upload_file(id, server.base_url(), http_client::PUT, nullptr, ""));
    const std::list<std::string> injected{"X-A: 1\r\nX-Injected: 2"};
    EXPECT_FALSE(client.async_request(id, server.base_url(), http_client::GET, &injected, std::string()));
    ASSERT_TRUE(client.async_request(id, server.base_url() + "/a", http_client::GET, nullptr, std::string()));
    EXPECT_EQ(id, 0u);
    // A file that cannot be opened consumes an id.
    EXPECT_FALSE(
        client.async_upload_file(id, server.base_url(), http_client::PUT, nullptr, dir.child("absent")));
    unsigned int next = 0;
    ASSERT_TRUE(
        client.async_request(next, server.base_url() + "/b", http_client::GET, nullptr, std::string()));
    // 0 went to /a and 1 to the file that could not be opened.
    EXPECT_EQ(next, 2u);
    EXPECT_EQ(client.get_response(0), nullptr) << "not processed yet";
    client.process_requests();
    std::unique_ptr<http_response> first(client.get_response(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(client.get_response(0), nullptr) << "collected once";
    std::unique_ptr<http_response> last(client.get_response(next));
    EXPECT_TRUE(last);
}

TEST_F(HttpClientTest, FailedDownloadLeavesTheTargetUntouched)
{
    const std::string target = dir.child("keep.bin");
    write_file(target, "previous content");
    ScriptedReply cut;
    cut.generated = true;
    cut.generated_size = 500000;
    // The connection ends after a fifth of the announced bytes, so the client has data to write
    // but no complete file.
    cut.cut_after = 100000;
    server.push_reply(cut);
    http_client client;
    unsigned int id = 0;
    ASSERT_TRUE(
        client.async_download_file(id, server.base_url() + "/f", http_client::GET, nullptr, "", target));
    EXPECT_EQ(read_file(target), "previous content") << "not truncated while queued";
    EXPECT_EQ(run(client, id)->result, 4u);
    EXPECT_EQ(read_file(target), "previous content");
    server.push_reply(ScriptedReply::status_only(404));
    ASSERT_TRUE(
        client.async_download_file(id, server.base_url() + "/f", http_client::GET, nullptr, "", target));
    // A complete answer with an error status must not replace the file either; only the code is
    // reported.
    EXPECT_EQ(run(client, id)->http_code, 404u);
    EXPECT_EQ(read_file(target), "previous content");
    // No temporary file is left behind.
    int entries = 0;
    for (boost::filesystem::directory_iterator it(dir.path()), end; it != end; ++it)
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(HttpClientTest, DownloadWhoseLastPieceCannotBeWrittenFails)
{
    // A file size limit below the body: the buffered bytes written when the
    // transfer ends are refused (EFBIG), although the server answered 200.
    const std::string target = dir.child("limited.bin");
    write_file(target, "previous content");
    // Without this the write over the limit would kill the process with SIGXFSZ; ignored, it fails
    // with EFBIG and the client can report it.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    // The limit is the process's: later cases in this process must write freely again.
    const struct restore_limit
    {
        rlimit previous;
        // Done in a destructor, so the limit comes back even when an ASSERT below returns early.
        // Only the soft limit is lowered, which the process may raise again.
        ~restore_limit() { setrlimit(RLIMIT_FSIZE, &previous); }
    } restore{limit};
    limit.rlim_cur = 5000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    ScriptedReply reply;
    reply.generated = true;
    reply.generated_size = 10000;
    server.push_reply(reply);
    http_client client;
    unsigned int id = 0;
    ASSERT_TRUE(
        client.async_download_file(id, server.base_url() + "/f", http_client::GET, nullptr, "", target));
    const auto response = run(client, id);
    EXPECT_EQ(response->result, 4u);
    // The 200 that did arrive is not passed on, so a caller looking only at the code cannot take
    // the download for complete.
    EXPECT_EQ(response->http_code, 0u);
    EXPECT_EQ(read_file(target), "previous content");
    int entries = 0;
    for (boost::filesystem::directory_iterator it(dir.path()), end; it != end; ++it)
        ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file is left behind";
}

TEST_F(HttpClientTest, UploadFileShortenedAfterQueuingIsAborted)
{
    const std::string source = dir.child("shrinking.bin");
    write_file(source, generated_bytes(0, 50000));
    server.set_handler([](const RecordedRequest&) { return ScriptedReply::ok(); });
    http_client client;
    unsigned int id = 0;
    ASSERT_TRUE(client.async_upload_file(id, server.base_url() + "/up", http_client::PUT, nullptr, source));
    boost::filesystem::resize_file(source, 100); // the announced size can no longer be read
    const auto response = run(client, id);
    // 2 and not the 4 of a broken connection: the client itself gave up. Of the 50,000 bytes
    // announced at queuing only 100 are left, and ending the body there would leave the server
    // waiting for the rest.
    EXPECT_EQ(response->result, 2u) << "the read function aborted the transfer";
    EXPECT_EQ(response->http_code, 0u);
}

TEST_F(HttpClientTest, ConnectionsAreReused)
{
    server.set_handler([](const RecordedRequest&) { return ScriptedReply::ok("x"); });
    http_client client;
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(get(client, "/r")->result, 0u);
    EXPECT_EQ(server.connection_count(), 1);
}

TEST_F(HttpClientTest, RequestsWorkWithMoreThan1024OpenDescriptors)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < 4096) {
        limit.rlim_cur = std::min<rlim_t>(4096, limit.rlim_max);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    // 1,100 for the loop plus room for the sockets and files of client and server.
    ASSERT_GE(limit.rlim_cur, 1200u);
    std::vector<int> descriptors;
    // Descriptors are numbered from the lowest free one, so with 1,100 held open the sockets of
    // the client get numbers above 1,023. select and its fd_set cannot handle those on Linux; poll
    // can.
    for (int i = 0; i < 1100; ++i) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        descriptors.push_back(fd);
    }
    server.set_handler([](const RecordedRequest&) { return ScriptedReply::ok("high"); });
    http_client client;
    const auto response = get(client, "/fd");
    for (int fd : descriptors)
        ::close(fd);
    EXPECT_EQ(response->result, 0u);
    EXPECT_EQ(response->body, "high");
}

TEST(HttpClientCallbacks, SeekingAnInMemoryBody)
{
    http_request request(0);
    request.body = std::make_unique<std::vector<char>>(10, 'x');
    request.body_size = 10;
    // With 10 bytes SEEK_SET reaches the positions 0 to 9; 10 is refused with CANTSEEK, which
    // leaves libcurl free to find another way, where FAIL ends the transfer.
    EXPECT_EQ(http_client::seek_callback(&request, 10, SEEK_SET), CURL_SEEKFUNC_CANTSEEK);
    EXPECT_EQ(http_client::seek_callback(&request, 4, SEEK_SET), CURL_SEEKFUNC_OK);
    EXPECT_EQ(request.body_position, 4u);
    // The end is reached this way although SEEK_SET with 10 was refused. No bytes are left there,
    // and returning 0 tells libcurl that the body is complete.
    EXPECT_EQ(http_client::seek_callback(&request, 0, SEEK_END), CURL_SEEKFUNC_OK);
    char buffer[4];
    EXPECT_EQ(http_client::request_callback(buffer, 1, sizeof buffer, &request), 0u);
    EXPECT_EQ(http_client::seek_callback(nullptr, 0, SEEK_SET), CURL_SEEKFUNC_FAIL);
}

TEST(HttpClientSettings, ProxyAndCopies)
{
    http_client client;
    client.set_proxy("proxy.local", 3128, 4, "u", "p");
    // A port of 0 or an empty host makes the whole call do nothing, so the first settings stay,
    // and with them type 4, which the copy shows further down.
    client.set_proxy("other", 0, 1, "", "");
    client.set_proxy("", 8080, 1, "", "");
    EXPECT_EQ(client.get_proxy_host(), "proxy.local");
    EXPECT_EQ(client.get_proxy_port(), 3128u);
    client.set_adaptative_timeout(30, 10, 120);
    client.set_compression(true);
    // Copied after the settings and before no_proxy, so it shows that a copy carries the proxy
    // type, compression and time-outs.
    http_client copy(client);
    EXPECT_EQ(copy.get_proxy_type(), 4);
    EXPECT_TRUE(copy.get_compression());
    unsigned long long t = 0, step = 0;
    long long max = 0;
    copy.get_timeout(&t, &step, &max);
    EXPECT_EQ(t, 30u);
    EXPECT_EQ(step, 10u);
    EXPECT_EQ(max, 120);
    client.no_proxy();
    EXPECT_EQ(client.get_proxy_host(), "");
    EXPECT_EQ(client.get_proxy_type(), 1);
    // Line breaks never reach the proxy's CONNECT line or an authentication answer.
    client.set_proxy("proxy\r\n.local", 3128, 1, "u\r\nX-Evil: 1", "p");
    EXPECT_EQ(client.get_proxy_host(), "proxy.local");
    // Just the CR and LF are taken out and the rest is kept: the user becomes one line, u directly
    // followed by X-Evil: 1, and no header of its own.
    EXPECT_EQ(client.get_proxy_user(), "uX-Evil: 1");
}

} // namespace RUVED_UNITY_ID
