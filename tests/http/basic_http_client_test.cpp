/*
 * Tests the HTTP client against loopback servers that record what arrives: header lines and their
 * order, checks on answers, how a stop request ends a running call, and when a token may be sent.
 * The fixture provides an HTTPS server with its own authority, a client pointed at it, and replies
 * carrying the header the client checks for. `request` and `upload_file` hand back an
 * `http_response` the caller must delete, while `download_file` gives a bool. In the results
 * checked here 0 is success and 3 a refusal. The user name lives in a shared instance, so the
 * constructor sets it anew for each test.
 */
#include "MiscClasses/logger.h"
#include "MiscClasses/threadinterruptions.h"
#include "MiscClasses/tolvaneexception.h"
#include "http/basic_http_client.h"
#include "http/transfertimer.h"
#include "http/trust_store.h"
#include "storage/configurationmanager.h"
#include "tests/support/file_wait.h"
#include "tools/localplatform/https_test_server.h"
#include "tests/support/temp_env.h"
#include "tools/localplatform/test_ca.h"

#include <boost/thread/thread.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;

namespace {

std::string host_name()
{
    // The buffer starts zeroed and one byte is held back from `gethostname`, so the name is
    // terminated even if it was cut off.
    char name[256] = {0};
    gethostname(name, sizeof name - 1);
    return name;
}

// The header lines the request layer is responsible for, in the order received.
std::vector<std::string> ours(const RecordedRequest& request)
{
    // These are in lower case because names are lowered before the lookup; the lines come back in
    // their original spelling. For a JSON request with the body `{}`, `Accept: application/json`
    // is kept and `Content-Length: 2` dropped.
    static const std::set<std::string> names{"x-tolvane-account", "x-caller", "authorization", "accept",
                                             "content-type",      "x-extra",  "token"};
    std::vector<std::string> lines;
    for (const std::string& line : request.header_lines) {
        std::string name = line.substr(0, line.find(':'));
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        if (names.count(name))
            lines.push_back(line);
    }
    return lines;
}

std::list<std::string> trail_of(tolvaneexception& e)
{
    std::list<std::string> trail;
    e.get_data<std::list<std::string>>("ex_call_stack", trail);
    return trail;
}

class BasicHttpClientTest : public ::testing::Test
{
protected:
    BasicHttpClientTest() : server(&ca)
    {
        trust_store::add_test_authority(ca.ca_pem());
        configurationmanager::get_instance()->setUsername("alice");
        // The extra slash is dropped by `set_base_url`, so a request for `/api/a` arrives as that
        // and not as `//api/a`.
        client.set_base_url(server.base_url() + "/");
        // It is the presence of the header that counts: the tests answer with 3.1 or 1, and both
        // pass.
        client.add_header_check("X-Brindlecove-Version", "");
        server.set_handler([](const RecordedRequest&) {
            return ScriptedReply::ok("{}").with_header("X-Brindlecove-Version", "3.1");
        });
    }

    std::string account() const { return "X-Tolvane-Account: alice (" + host_name() + ")"; }

    FakeHome home;
    // Declared before the server, which is given its address: members are destroyed in reverse, so
    // the authority outlives the server.
    TestCertificateAuthority ca;
    LoopbackHttpsServer server;
    basic_http_client client;
    TempDir dir;
};

} // namespace

TEST_F(BasicHttpClientTest, RequestHeaderLinesAndTheirOrder)
{
    client.set_token("tok");
    client.set_additional_headers({"X-Extra: 1"});
    const std::list<std::string> caller{"X-Caller: c"};
    // The caller's lines go in by pointer for this call alone, while the additional headers stay
    // set on the client: `X-Extra` turns up again in the next two requests and `X-Caller` does
    // not.
    std::unique_ptr<http_response> response(
        client.request("/api/a", http_client::POST, &caller, "{\"a\":1}", nullptr, basic_http_client::JSON));
    EXPECT_EQ(response->result, 0u);
    const RecordedRequest request = server.requests().back();
    EXPECT_EQ(request.target, "/api/a");
    // The account comes first, then the caller's lines, the token, the formats, and the additional
    // lines last. The two GETs below have no body and no `Content-Type`.
    const std::vector<std::string> expected{account(),
                                            "X-Caller: c",
                                            "Authorization: Bearer tok",
                                            "Accept: application/json",
                                            "Content-Type: application/json; charset=utf-8",
                                            "X-Extra: 1"};
    EXPECT_EQ(ours(request), expected);

    client.set_token("");
    response.reset(client.request("/api/b", http_client::GET, nullptr, "", nullptr, basic_http_client::FORM));
    EXPECT_EQ(
        ours(server.requests().back()),
        (std::vector<std::string>{account(), "Accept: application/x-www-form-urlencoded", "X-Extra: 1"}));
    response.reset(client.request("/api/c", http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
    EXPECT_EQ(ours(server.requests().back()),
              (std::vector<std::string>{account(), "Accept: application/json", "X-Extra: 1"}));
}

TEST_F(BasicHttpClientTest, EachRequestCarriesItsOwnLinesWholeAndInOrder)
{
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port());
    client.set_token("tok");
    client.set_additional_headers({"X-Extra: 1"});
    const std::list<std::string> range{"Range: bytes=0-9"};
    std::unique_ptr<http_response> response(
        client.request("/api/a?x=1", http_client::POST, &range, "{}", nullptr, basic_http_client::JSON));
    EXPECT_EQ(response->result, 0u);
    RecordedRequest request = server.requests().back();
    EXPECT_EQ(request.method + " " + request.target + " " + request.version, "POST /api/a?x=1 HTTP/1.1");
    // The lines are compared unfiltered here, so one that the code below the request layer adds
    // would be noticed, as `Content-Length: 2` for the body `{}` is.
    EXPECT_EQ(
        request.header_lines,
        (std::vector<std::string>{host, account(), "Range: bytes=0-9", "Authorization: Bearer tok",
                                  "Accept: application/json", "Content-Type: application/json; charset=utf-8",
                                  "X-Extra: 1", "Content-Length: 2"}));
    EXPECT_EQ(request.body, "{}");

    // Another user, token and extra lines: nothing of the first request stays.
    configurationmanager::get_instance()->setUsername("bob");
    client.set_token("other");
    client.set_additional_headers({});
    response.reset(client.request("/api/b", http_client::GET, nullptr, "", nullptr, basic_http_client::FORM));
    EXPECT_EQ(response->result, 0u);
    request = server.requests().back();
    EXPECT_EQ(request.method + " " + request.target + " " + request.version, "GET /api/b HTTP/1.1");
    EXPECT_EQ(request.header_lines,
              (std::vector<std::string>{host, "X-Tolvane-Account: bob (" + host_name() + ")",
                                        "Authorization: Bearer other",
                                        "Accept: application/x-www-form-urlencoded"}));
    EXPECT_EQ(request.body, "");

    client.set_token("");
    response.reset(
        client.request("/api/c", http_client::DELETE, nullptr, "", nullptr, basic_http_client::NONE));
    EXPECT_EQ(response->result, 0u);
    request = server.requests().back();
    EXPECT_EQ(request.method + " " + request.target, "DELETE /api/c");
    EXPECT_EQ(request.header_lines,
              (std::vector<std::string>{host, "Accept: */*", "X-Tolvane-Account: bob (" + host_name() + ")",
                                        "Content-Length: 0"}));
    EXPECT_EQ(server.connection_count(), 1) << "the connection is reused throughout";
}

TEST_F(BasicHttpClientTest, DownloadAndUploadHeaderLines)
{
    client.set_token("tok");
    client.set_additional_headers({"X-Extra: 1"});
    const std::string target = dir.child("picture.png");
    EXPECT_TRUE(client.download_file("/api/picture", target));
    EXPECT_EQ(read_file(target), "{}");
    // A download puts the account line last instead of first and sends a `Content-Type` even
    // without a body. The upload below also ends with the account, but has no `Content-Type`.
    EXPECT_EQ(ours(server.requests().back()),
              (std::vector<std::string>{"Authorization: Bearer tok",
                                        "Content-Type: application/json; charset=utf-8",
                                        "Accept: application/json", "X-Extra: 1", account()}));

    const std::string source = dir.child("up.bin");
    write_file(source, "content");
    const std::list<std::string> caller{"X-Caller: c"};
    std::unique_ptr<http_response> response(client.upload_file("/api/up", http_client::PUT, &caller, source));
    EXPECT_EQ(response->result, 0u);
    EXPECT_EQ(server.requests().back().body, "content");
    EXPECT_EQ(ours(server.requests().back()),
              (std::vector<std::string>{"X-Caller: c", "Authorization: Bearer tok",
                                        "Accept: application/json", "X-Extra: 1", account()}));
}

TEST_F(BasicHttpClientTest, AnswersWithoutThePlatformHeaderAreRejectedWhereSpecified)
{
    // This reply lacks the header the fixture's client checks for, and the three calls treat that
    // differently: the download gives false, the upload result 3, and `request` still succeeds and
    // hands over the body.
    server.set_handler([](const RecordedRequest&) { return ScriptedReply::ok("page"); });
    EXPECT_FALSE(client.download_file("/api/picture", dir.child("p")));
    const std::string source = dir.child("up.bin");
    write_file(source, "x");
    std::unique_ptr<http_response> response(client.upload_file("/api/up", http_client::PUT, nullptr, source));
    EXPECT_EQ(response->result, 3u);
    response.reset(client.request("/api/a", http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
    EXPECT_EQ(response->result, 0u) << "request only logs";
    EXPECT_EQ(response->body, "page");
}

TEST_F(BasicHttpClientTest, FailedCheckIsLoggedWithoutTheQueryOfThePath)
{
    const std::string log_path = dir.child("log.txt");
    // The logger is shared by the process; it is disposed of below so that later tests do not
    // write into this test's folder.
    ASSERT_TRUE(logger::get_instance()->set_logging_to_file(log_path));
    client.set_token("tok-secret");
    server.set_handler([](const RecordedRequest&) { return ScriptedReply::ok("page"); });
    std::unique_ptr<http_response> response(client.request("/api/a?code=code-secret", http_client::GET,
                                                           nullptr, "", nullptr, basic_http_client::JSON));
    EXPECT_EQ(response->result, 0u);
    EXPECT_EQ(server.requests().back().target, "/api/a?code=code-secret") << "the query is sent";
    // Waits for the line rather than reading once, as it may reach the file after `request` has
    // returned. The path is logged only up to the question mark: `/api/a?code=code-secret` becomes
    // `/api/a`. The header name appears in lower case, whatever spelling `add_header_check` was
    // given.
    const std::string log =
        wait_for_content(log_path, "[Mis] basic_http_client::request GET /api/a : erreur, headers manquants: "
                                   "\"x-brindlecove-version\"");
    logger::dispose();
    EXPECT_EQ(log.find("code-secret"), std::string::npos);
    EXPECT_EQ(log.find("tok-secret"), std::string::npos);
}

TEST_F(BasicHttpClientTest, CheckResponseHeadersTexts)
{
    basic_http_client checker;
    checker.add_header_check("X-Brindlecove-Version", "");
    checker.add_header_check("X-Mode", "sync");
    // Header names are compared without regard to case and reported in lower case. HTML is refused
    // even when both required headers are right; the third case, with a charset added and no
    // status line in front, passes. When one header is absent and another wrong, both parts follow
    // a single `erreur`, joined by a semicolon.
    struct Case
    {
        std::list<std::string> headers;
        bool ok;
        std::string error;
    } cases[] = {
        {{"HTTP/1.1 200 OK", "x-brindlecove-version: 1", "X-Mode: sync"}, true, ""},
        {{"HTTP/1.1 200 OK", "Content-Type: text/html", "X-Brindlecove-Version: 1", "X-Mode: sync"},
         false,
         "erreur, reponse dans un format inattendu (HTML)"},
        {{"Content-Type: text/html; charset=utf-8", "X-Brindlecove-Version: 1", "X-Mode: sync"}, true, ""},
        {{"HTTP/1.1 200 OK", "X-Mode: sync"}, false, "erreur, headers manquants: \"x-brindlecove-version\""},
        {{"X-Brindlecove-Version: 1", "X-Mode: full"},
         false,
         "erreur, headers invalides: \"x-mode\"=\"full\" (\"sync\" attendu)"},
        {{"X-Mode: full"},
         false,
         "erreur, headers manquants: \"x-brindlecove-version\"; headers invalides: \"x-mode\"=\"full\" "
         "(\"sync\" "
         "attendu)"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(checker.check_response_headers(c.headers, &error), c.ok);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(checker.check_response_headers(c.headers, nullptr), c.ok);
    }
}

TEST_F(BasicHttpClientTest, PlatformErrorTextFromJson)
{
    struct Case
    {
        std::string body;
        std::string error;
    } cases[] = {
        {"{\"error\":\"quota depasse\",\"code\":7}", "quota depasse"},
        {" {\"error\":\"x\"}", ""},
        {"{\"Error\":\"x\"}", ""},
        {"{\"error\":\"unterminated", ""},
    };
    for (const Case& c : cases) {
        // One reply is queued for one request, so each round gets its own body. The replies are
        // all sent as `ok`, so the error text comes from the JSON body and not from the status.
        // Besides the well-formed case, the bodies start with a space, spell the key `Error`, or
        // break off inside the string.
        server.push_reply(ScriptedReply::ok(c.body).with_header("X-Brindlecove-Version", "1"));
        std::unique_ptr<http_response> response(
            client.request("/api/e", http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
        EXPECT_EQ(response->error, c.error) << c.body;
    }
}

TEST_F(BasicHttpClientTest, StopRequestIsThrownOnceAtTheEndOfTheCall)
{
    client.set_interruptions(true);
    // A stop is addressed to a thread by its boost id, so the id is taken here, on the thread that
    // makes the call, before the other thread starts.
    const boost::thread::id me = boost::this_thread::get_id();
    // The server asks for the stop while the request is running.
    server.push_reply([&] {
        ScriptedReply r = ScriptedReply::ok("{}").with_header("X-Brindlecove-Version", "1");
        // The delay holds the answer back long enough for the stop to arrive while the call is
        // still running.
        r.delay_ms = 1500;
        return r;
    }());
    std::thread stopper([&] {
        // Waits until the server has counted the request; an earlier stop would not test a running
        // call.
        while (server.request_count() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        threadinterruptions::get_instance()->interrupt_thread(me, "InterruptDownload");
    });
    try {
        std::unique_ptr<http_response> response(
            client.request("/api/a", http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
        // Joined on both paths, because destroying a `std::thread` that is still joinable ends the
        // program. The join comes before `FAIL`, which returns from the test.
        stopper.join();
        FAIL() << "the stop request was not thrown";
    } catch (tolvaneexception& e) {
        stopper.join();
        EXPECT_EQ(e.get_type(), 5);
        EXPECT_EQ(e.get_msg(), "InterruptDownload");
        EXPECT_EQ(trail_of(e).back(), "basic_http_client::request()");
    }
    // Nothing leaks into the next request.
    std::unique_ptr<http_response> response(
        client.request("/api/b", http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
    EXPECT_EQ(response->result, 0u);
}

TEST_F(BasicHttpClientTest, StopDuringAFileDownloadOrUploadIsThrownOnce)
{
    client.set_interruptions(true);
    const boost::thread::id me = boost::this_thread::get_id();
    server.set_handler([me](const RecordedRequest&) {
        // The handler runs only once a request has come in, so the stop falls within the call
        // without a second thread in the test; the delay keeps the answer from arriving first.
        threadinterruptions::get_instance()->interrupt_thread(me, "InterruptUpload");
        ScriptedReply r = ScriptedReply::ok("{}").with_header("X-Brindlecove-Version", "1");
        r.delay_ms = 1200;
        return r;
    });
    const std::string source = dir.child("up.bin");
    write_file(source, "payload");
    struct Call
    {
        std::function<void()> run;
        const char* function;
    } calls[] = {
        {[&] { client.download_file("/api/picture", dir.child("p.png")); },
         "basic_http_client::download_file()"},
        {[&] {
             std::unique_ptr<http_response>(client.upload_file("/api/up", http_client::PUT, nullptr, source));
         },
         "basic_http_client::upload_file()"},
    };
    for (const Call& call : calls) {
        try {
            call.run();
            ADD_FAILURE() << call.function << " did not throw";
        } catch (tolvaneexception& e) {
            EXPECT_EQ(e.get_type(), 5);
            EXPECT_EQ(trail_of(e).back(), call.function);
        }
    }
    // Replaces the handler that asks for stops, so a stop thrown from here on could only be one
    // left over.
    server.set_handler([](const RecordedRequest&) {
        return ScriptedReply::ok("{}").with_header("X-Brindlecove-Version", "1");
    });
    EXPECT_TRUE(client.download_file("/api/picture", dir.child("p.png"))) << "nothing carried over";
}

TEST_F(BasicHttpClientTest, StopDuringADownloadWithTimerAbortsIt)
{
    client.set_interruptions(true);
    const boost::thread::id me = boost::this_thread::get_id();
    server.set_handler([me](const RecordedRequest&) {
        threadinterruptions::get_instance()->interrupt_thread(me, "TaskDeleted");
        ScriptedReply r;
        r.generated = true;
        // The server generates 200 MiB for the body, so the transfer is still running when the
        // stop is noticed.
        r.generated_size = 200u * 1024 * 1024;
        r.headers.emplace_back("X-Brindlecove-Version", "1");
        return r;
    });
    transfertimer timer(1, dir.child("big"), 200u * 1024 * 1024, 0);
    timer.start();
    // `EXPECT_THROW` checks only the type, so the inner try looks at the message first and then
    // throws the same exception on.
    EXPECT_THROW(
        {
            try {
                std::unique_ptr<http_response> r(client.request("/api/part", http_client::GET, nullptr, "",
                                                                &timer, basic_http_client::JSON));
            } catch (tolvaneexception& e) {
                EXPECT_EQ(e.get_msg(), "TaskDeleted");
                throw;
            }
        },
        tolvaneexception);
    server.set_handler([](const RecordedRequest&) { return ScriptedReply::ok("{}"); });
    std::unique_ptr<http_response> after(
        client.request("/api/next", http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
    EXPECT_EQ(after->result, 0u);
}

TEST_F(BasicHttpClientTest, TokensNeverTravelWithoutTlsExceptToThisMachine)
{
    std::unique_ptr<http_response> response;
    // Names that merely look like this machine are remote hosts too.
    for (const char* base : {"http://platform.example.invalid", "http://127.example.invalid",
                             "http://127.0.0.1.example.invalid:8080", "http://localhost.example.invalid"}) {
        // These names start like a loopback address or `localhost` but end in `.invalid`, which is
        // reserved and does not resolve, so the token has no real host to reach from here. The
        // host has to be judged as a whole, not by its beginning.
        basic_http_client remote;
        remote.set_base_url(base);
        remote.set_token("secret");
        response.reset(
            remote.request("/api/a", http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
        EXPECT_EQ(response->result, 3u) << base;
        EXPECT_FALSE(remote.download_file("/api/p", dir.child("p"))) << base;
        response.reset(remote.upload_file("/api/u", http_client::PUT, nullptr, dir.child("p")));
        EXPECT_EQ(response->result, 3u) << base;
    }

    LoopbackHttpsServer plain(nullptr);
    plain.set_handler([](const RecordedRequest&) { return ScriptedReply::ok("{}"); });
    for (const char* host : {"127.0.0.1", "localhost"}) {
        basic_http_client local;
        local.set_base_url(plain.base_url(host));
        local.set_token("secret");
        response.reset(
            local.request("/api/a", http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
        EXPECT_EQ(response->result, 0u) << host;
        EXPECT_EQ(plain.requests().back().header("Authorization"), "Bearer secret") << host;
    }
}

TEST_F(BasicHttpClientTest, LineBreaksCannotAddHeaders)
{
    // The token, the additional line and the user name each carry a line break. Only the break is
    // dropped and the rest stays in the same value: `abc`, a break and `X-Evil: 1` arrive as the
    // single line `Authorization: Bearer abcX-Evil: 1`.
    client.set_token("abc\r\nX-Evil: 1");
    client.set_additional_headers({"X-Extra: 1\r\nX-Evil: 2"});
    configurationmanager::get_instance()->setUsername("bob\r\nX-Evil: 3");
    std::unique_ptr<http_response> response(
        client.request("/api/a", http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
    EXPECT_EQ(response->result, 0u);
    const RecordedRequest request = server.requests().back();
    EXPECT_FALSE(request.has_header("X-Evil"));
    EXPECT_EQ(request.header("Authorization"), "Bearer abcX-Evil: 1");
}

TEST_F(BasicHttpClientTest, ANewBaseUrlIsReadAgainAndCopiesKeepTheirOwn)
{
    LoopbackHttpsServer other(nullptr);
    other.set_handler([](const RecordedRequest&) { return ScriptedReply::ok("{}"); });
    const basic_http_client before(client);
    basic_http_client assigned;
    assigned = client;
    // One slash is cut from the end, then the path is appended with its query: `/v2` and
    // `/api/a?q=1` give `/v2/api/a?q=1`.
    client.set_base_url(other.base_url() + "/v2/");
    std::unique_ptr<http_response> response(
        client.request("/api/a?q=1", http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
    EXPECT_EQ(response->result, 0u);
    ASSERT_EQ(other.request_count(), 1u);
    EXPECT_EQ(other.requests().back().target, "/v2/api/a?q=1");
    EXPECT_EQ(server.request_count(), 0u);

    for (basic_http_client* copy : {const_cast<basic_http_client*>(&before), &assigned}) {
        response.reset(
            copy->request("/api/b", http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
        EXPECT_EQ(response->result, 0u);
    }
    EXPECT_EQ(server.request_count(), 2u) << "copies go on using the base they were made with";
    EXPECT_EQ(server.requests().back().target, "/api/b");

    // A `file` address is refused before anything is sent: the result is 3, and both servers keep
    // their counts.
    client.set_base_url("file:///etc");
    response.reset(
        client.request("/passwd", http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
    EXPECT_EQ(response->result, 3u);
    EXPECT_EQ(other.request_count(), 1u);
    EXPECT_EQ(server.request_count(), 2u);
}

TEST(BasicHttpClientSettings, BaseUrlLosesOneTrailingSlash)
{
    basic_http_client client;
    client.set_base_url("https://h.example/");
    EXPECT_EQ(client.get_base_url(), "https://h.example");
    client.set_base_url("https://h.example//");
    EXPECT_EQ(client.get_base_url(), "https://h.example/");
    client.set_base_url("https://h.example");
    EXPECT_EQ(client.get_base_url(), "https://h.example");
}

} // namespace RUVED_UNITY_ID
