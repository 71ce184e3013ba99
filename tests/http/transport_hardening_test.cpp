/*
 * Runs the HTTP clients against loopback servers and proxies to pin down where a request may go
 * and what a reply may do. The first half covers URLs: a request path must not change the server
 * named by the base, and request_url is compared with an independent reading through QUrl. The
 * rest covers proxy choice and settings, the modes of downloaded files, very long headers and
 * deeply nested JSON. With the http_client interface a request is queued by async_request, carried
 * out by process_requests and then collected by id with get_response.
 */
#include "MiscClasses/jsonmethods.h"
#include "MiscClasses/logger.h"
#include "http/basic_http_client.h"
#include "http/http_client.h"
#include "http/httpmethods.h"
#include "http/request_url.h"
#include "http/trust_store.h"
#include "storage/configurationmanager.h"
#include "tests/support/file_mode.h"
#include "tests/support/file_wait.h"
#include "tools/localplatform/https_test_server.h"
#include "tests/support/loopback_proxy.h"
#include "tests/support/temp_env.h"
#include "tools/localplatform/test_ca.h"

#include <QUrl>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;

namespace {

std::string with_port(std::string text, unsigned short port)
{
    // Replaces the first marker only; 3 is the length of "{P}". Text without a marker comes back
    // unchanged, which lets a case leave the port out of its base.
    const std::string::size_type at = text.find("{P}");
    if (at != std::string::npos)
        text.replace(at, 3, std::to_string(port));
    return text;
}

// A request path that would move a token to another server.
struct PathCase
{
    const char* name;
    const char* base; // "{P}" stands for the honest server's port
    const char* path; // "{P}" stands for the other server's port
};

class RequestPathTest : public ::testing::TestWithParam<PathCase>
{
protected:
    RequestPathTest() : honest(nullptr), other(nullptr)
    {
        configurationmanager::get_instance()->setUsername("alice");
        // Both servers would answer with success, so a request sent to the wrong place shows up as
        // a count and a zero result instead of being hidden by a failed reply.
        for (LoopbackHttpsServer* server : {&honest, &other})
            server->set_handler([](const RecordedRequest&) { return ScriptedReply::ok("{}"); });
    }

    FakeHome home;
    LoopbackHttpsServer honest;
    LoopbackHttpsServer other;
    TempDir dir;
};

} // namespace

// The same path goes through request, download_file and upload_file, because each of them has to
// refuse it. Refusal means an error result and no contact with either server, so both counters
// must stay at zero.
TEST_P(RequestPathTest, TokenNeverReachesAnotherServer)
{
    basic_http_client client;
    client.set_base_url(with_port(GetParam().base, honest.port()));
    client.set_token("secret");
    const std::string path = with_port(GetParam().path, other.port());
    std::unique_ptr<http_response> response(
        client.request(path, http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
    EXPECT_NE(response->result, 0u);
    EXPECT_FALSE(client.download_file(path, dir.child("d")));
    // The file to upload has to exist, otherwise the upload could fail for lack of a source and
    // prove nothing about the path.
    write_file(dir.child("u"), "up");
    response.reset(client.upload_file(path, http_client::PUT, nullptr, dir.child("u")));
    EXPECT_NE(response->result, 0u);
    EXPECT_EQ(other.request_count(), 0u) << "the token went to the other server";
    EXPECT_EQ(honest.request_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RequestPathTest,
    ::testing::Values(PathCase{"ColonChangesThePort", "http://localhost", ":{P}/api/x"},
                      PathCase{"AtSignMakesTheBaseAUserName", "http://localhost:{P}", "@127.0.0.1:{P}/api/x"},
                      PathCase{"DotExtendsTheHost", "http://localhost", ".localhost:{P}/api/x"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// The counterpart of the refusals above: without it, a client that refused everything would pass
// them. The base ends in a slash and the path begins with one, yet the server must see a single
// slash, the query intact and the token in the Authorization header.
TEST(RequestPathTestControl, PathBeginningWithSlashKeepsTheTokenOnTheBase)
{
    FakeHome home;
    LoopbackHttpsServer server(nullptr);
    server.set_handler([](const RecordedRequest&) { return ScriptedReply::ok("{}"); });
    basic_http_client client;
    client.set_base_url(server.base_url("localhost") + "/");
    client.set_token("secret");
    std::unique_ptr<http_response> response(
        client.request("/api/x?q=1", http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
    EXPECT_EQ(response->result, 0u);
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests().back().target, "/api/x?q=1");
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer secret");
}

namespace {

struct UrlCase
{
    const char* name;
    const char* base;
    // A std::string and not a char pointer, because one case holds a NUL byte that would end a C
    // string early.
    std::string path;
    const char* expected; // "" when refused
};

class RequestUrlBuild : public ::testing::TestWithParam<UrlCase>
{
};

} // namespace

TEST_P(RequestUrlBuild, OnlyPathAndQueryComeFromTheRequest)
{
    // A refusal arrives as an empty optional and value_or turns it into "", the value that the
    // table uses for refused cases.
    const std::optional<std::string> url = request_url::build(GetParam().base, GetParam().path);
    EXPECT_EQ(url.value_or(""), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, RequestUrlBuild,
    ::testing::Values(UrlCase{"PathAndQuery", "https://h.example", "/api/x?a=1",
                              "https://h.example/api/x?a=1"},
                      UrlCase{"BasePathKept", "https://h.example/v2/", "/x", "https://h.example/v2/x"},
                      UrlCase{"PortKept", "http://127.0.0.1:8080", "/x", "http://127.0.0.1:8080/x"},
                      UrlCase{"NoLeadingSlash", "https://h.example", "api/x", ""},
                      UrlCase{"DotHost", "https://h.example", ".attacker.example/api/x", ""},
                      UrlCase{"AtHost", "https://h.example", "@attacker.example/api/x", ""},
                      UrlCase{"Empty", "https://h.example", "", ""},
                      UrlCase{"Fragment", "https://h.example", "/x#y", ""},
                      UrlCase{"Nul", "https://h.example", std::string("/x\0/y", 5), ""},
                      UrlCase{"LineBreak", "https://h.example", "/x\r\nHost: y", ""},
                      UrlCase{"FileScheme", "file:///etc", "/passwd", ""},
                      UrlCase{"BaseWithUser", "https://u@h.example", "/x", ""}),
    [](const ::testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

namespace {

struct DestinationCase
{
    const char* name;
    const char* url;
    bool https_or_loopback;
};

class RequestUrlDestination : public ::testing::TestWithParam<DestinationCase>
{
};

} // namespace

TEST_P(RequestUrlDestination, HttpsOrThisMachineReadOnce)
{
    const std::string url = GetParam().url;
    EXPECT_EQ(request_url::is_https_or_loopback(url), GetParam().https_or_loopback);
    // The combined question must give the same answer as the two separate ones, so a change to one
    // of the three functions has to be carried over to the others.
    EXPECT_EQ(request_url::is_https_or_loopback(url),
              request_url::is_https(url) || request_url::is_loopback(url));
}

// The negative cases guard against matching on text: "127.example.invalid" starts like a loopback
// address and "localhost.example.invalid" starts with localhost, but both are names of other
// hosts. Text that isn't a URL counts as neither https nor loopback.
INSTANTIATE_TEST_SUITE_P(
    Urls, RequestUrlDestination,
    ::testing::Values(DestinationCase{"Https", "https://h.example/api/x", true},
                      DestinationCase{"PlainRemote", "http://h.example/api/x", false},
                      DestinationCase{"PlainLoopbackAddress", "http://127.0.0.1:8080/api/x", true},
                      DestinationCase{"PlainLocalhostAnyCase", "http://LocalHost:8080/api/x", true},
                      DestinationCase{"PlainIpv6Loopback", "http://[::1]:8080/api/x", true},
                      DestinationCase{"NameLookingLikeLoopback", "http://127.example.invalid/api/x", false},
                      DestinationCase{"LocalhostAsASubdomain", "http://localhost.example.invalid/x", false},
                      DestinationCase{"NotAUrl", "no url at all", false}),
    [](const ::testing::TestParamInfo<DestinationCase>& info) { return std::string(info.param.name); });

namespace {

// The reading every request made before plain paths were recognised: the URL
// built is parsed again and must name the base's server; its destination is
// read from it.
std::optional<std::string> reread_build(const std::string& base_text, const std::string& path,
                                        bool& https_or_loopback)
{
    // The base is parsed separately from build, so the comparison below has something to hold the
    // built URL against.
    const QUrl base(QString::fromStdString(base_text), QUrl::StrictMode);
    const std::optional<std::string> url = request_url::build(base_text, path);
    if (!url)
        return url;
    // Scheme, host, port and the absence of user information are compared as parsed. QUrl reports
    // -1 for a port that isn't written, so two URLs without one compare equal.
    const QUrl result(QString::fromStdString(*url), QUrl::TolerantMode);
    if (!result.isValid() || result.scheme() != base.scheme() || result.host() != base.host() ||
        result.port() != base.port() || !result.userInfo().isEmpty())
        return std::nullopt;
    // Set only when a URL is returned; on the earlier returns the caller's value is left as it
    // was.
    https_or_loopback = request_url::is_https_or_loopback(*url);
    return url;
}

} // namespace

// Crosses each base with each path and requires request_url::base to give the result of
// reread_build, refusals included. A path that is treated as plain by mistake would show up here
// as a difference.
TEST(RequestUrlPlainPaths, BuildAndDestinationAgreeWithAReadingOfTheUrlBuilt)
{
    // The host with the non-ASCII letter is split into two literals because the "c" that follows
    // is a hexadecimal digit and would otherwise be read as part of the \xbc escape.
    const char* const bases[] = {"https://h.example",
                                 "http://h.example:8080/v2/",
                                 "http://127.0.0.1:8080",
                                 "http://LocalHost:8080/a",
                                 "http://[::1]:8080",
                                 "http://127.example.invalid",
                                 "https://b\xc3\xbc"
                                 "cher.example"};
    const struct
    {
        const char* name;
        std::string path;
    } paths[] = {
        {"plain", "/api/file/42/download"},
        {"query", "/api/x?a=1&b=two;c=%41"},
        {"every plain mark", "/a-b._~!$&'()*+,;=:@/c?d=/e?"},
        {"double slash", "//h.attacker.example/x"},
        {"at sign", "/@attacker.example/x"},
        {"colon and port", "/:99/x"},
        {"encoded byte", "/a%2Fb%2e"},
        {"lone percent", "/a%zz"},
        {"short percent", "/a%4"},
        {"percent at end", "/a%"},
        {"blank", "/a b"},
        {"backslash", "/\\attacker.example/x"},
        {"brackets", "/[::1]/x"},
        {"braces and bar", "/a{b}|c"},
        {"quote and angle", "/a\"<b>"},
        {"non-ASCII", "/caf\xc3\xa9"},
        {"invalid UTF-8", "/a\xff"},
        {"tab", "/a\tb"},
        {"delete", "/a\x7f"},
        {"caret and grave", "/a^b`c"},
        {"fragment", "/a#b"},
        {"no leading slash", "a/b"},
        {"slash alone", "/"},
    };
    for (const char* base_text : bases) {
        // One base object serves all the paths, so anything left over from one build that affected
        // the next would show.
        const request_url::base base(base_text);
        for (const auto& p : paths) {
            bool expected_destination = false;
            const std::optional<std::string> expected = reread_build(base_text, p.path, expected_destination);
            // Starts as the opposite of the expected answer. If build returned a URL without
            // setting the flag, the comparison below would fail instead of passing by luck.
            bool destination = !expected_destination;
            const std::optional<std::string> url = base.build(p.path, destination);
            EXPECT_EQ(url, expected) << base_text << " " << p.name;
            EXPECT_EQ(base.build(p.path), expected) << base_text << " " << p.name;
            // The destination has a meaning only when a URL was built; for a refused path just the
            // two refusals are compared.
            if (url && expected) {
                EXPECT_EQ(destination, expected_destination) << base_text << " " << p.name;
            }
        }
    }
}

TEST(HttpClientUrl, NulByteIsRefusedNotCut)
{
    LoopbackHttpsServer server(nullptr);
    server.set_handler([](const RecordedRequest&) { return ScriptedReply::ok("{}"); });
    http_client client;
    unsigned int id = 0;
    // The length 5 keeps the NUL and "/b" in the string. Cut at the NUL, the URL would be a valid
    // request for "/a", which the server would count.
    const std::string url = server.base_url() + std::string("/a\0/b", 5);
    EXPECT_FALSE(client.async_request(id, url, http_client::GET, nullptr, std::string()));
    // Run in spite of the refusal, to show that the refused request wasn't left in the queue.
    client.process_requests();
    EXPECT_EQ(server.request_count(), 0u);
}

namespace {

// A proxy variable of the environment, which only the "system" choice reads.
struct EnvironmentCase
{
    const char* name;
    const char* variable;
    bool configured_proxy; // a saved proxy is set on the client
};

class EnvironmentProxyTest : public ::testing::TestWithParam<EnvironmentCase>
{
protected:
    EnvironmentProxyTest()
        : server(nullptr), http_proxy("http_proxy", std::nullopt), https_proxy("https_proxy", std::nullopt),
          all_proxy("all_proxy", std::nullopt), no_proxy("no_proxy", std::nullopt),
          upper_no_proxy("NO_PROXY", std::nullopt)
    {
        server.set_handler([](const RecordedRequest&) { return ScriptedReply::ok("{}"); });
    }

    LoopbackHttpsServer server;
    LoopbackHttpProxy proxy;
    ScopedEnv http_proxy, https_proxy, all_proxy, no_proxy, upper_no_proxy;
};

} // namespace

TEST_P(EnvironmentProxyTest, PlainLoopbackRequestNeverGoesThroughAProxy)
{
    // Local to the test, so it is set after the fixture's variables and destroyed before them,
    // which matters because both may concern the same name.
    const ScopedEnv variable(GetParam().variable, "http://127.0.0.1:" + std::to_string(proxy.port()));
    http_client client;
    if (GetParam().configured_proxy)
        client.set_proxy("127.0.0.1", proxy.port(), 1, "", "");
    unsigned int id = 0;
    const std::list<std::string> headers{"Authorization: Bearer secret"};
    ASSERT_TRUE(client.async_request(id, server.base_url() + "/api/x", http_client::GET, &headers, ""));
    client.process_requests();
    std::unique_ptr<http_response> response(client.get_response(id));
    EXPECT_EQ(response->result, 0u);
    // Two observations are needed: the server got the request, and the proxy saw no request line.
    // The second alone would also hold if nothing had been sent.
    EXPECT_EQ(server.request_count(), 1u);
    // GoogleTest evaluates the streamed message only when the check fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(proxy.request_lines().empty()) << proxy.request_lines().front();
}

INSTANTIATE_TEST_SUITE_P(Variables, EnvironmentProxyTest,
                         ::testing::Values(EnvironmentCase{"HttpProxy", "http_proxy", false},
                                           EnvironmentCase{"AllProxy", "all_proxy", false},
                                           EnvironmentCase{"SavedProxy", "all_proxy", true}),
                         [](const ::testing::TestParamInfo<EnvironmentCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(HttpClientProxy, PortAboveSixteenBitsAndLineBreaksInThePasswordAreRefused)
{
    http_client client;
    // 70000 is above 65535 and would become 4464 if cut to 16 bits. The whole setting is refused,
    // so the host stays empty too.
    client.set_proxy("proxy.local", 70000, 1, "u", "p");
    EXPECT_EQ(client.get_proxy_host(), "");
    // Here the setting is accepted and the line break removed: "p\r\nX-Evil: 1" becomes "pX-Evil:
    // 1", the password that the proxy below is told to require. Left in, the break could start a
    // header line of its own.
    client.set_proxy("proxy.local", 3128, 1, "u", "p\r\nX-Evil: 1");
    EXPECT_EQ(client.get_proxy_port(), 3128u);
    // The password is only readable through a copy's behaviour: the Basic
    // answer the proxy receives.
    LoopbackHttpProxy proxy;
    proxy.require_credentials("u", "pX-Evil: 1");
    TestCertificateAuthority ca;
    // The server's certificate comes from an authority made for this test, so it has to be added
    // to the trust store before the client connects.
    trust_store::add_test_authority(ca.ca_pem());
    LoopbackHttpsServer server(&ca);
    server.set_handler([](const RecordedRequest&) { return ScriptedReply::ok("{}"); });
    http_client through;
    through.set_proxy("127.0.0.1", proxy.port(), 1, "u", "p\r\nX-Evil: 1");
    unsigned int id = 0;
    ASSERT_TRUE(through.async_request(id, server.base_url() + "/x", http_client::GET, nullptr, ""));
    through.process_requests();
    std::unique_ptr<http_response> response(through.get_response(id));
    EXPECT_EQ(response->result, 0u);
    EXPECT_EQ(server.request_count(), 1u) << "the proxy took the password without its line break";
}

namespace {

class DownloadModeTest : public ::testing::Test
{
protected:
    // With a umask of 0 no permission bits are taken away, so a mode of 0600 can only come from
    // the client's own choice. The umask belongs to the whole process, hence the saved value and
    // its return in the destructor. It is changed before dir is built, because members are
    // initialised in the order of their declaration.
    DownloadModeTest() : server(nullptr), previous(::umask(0)) {}
    ~DownloadModeTest() override { ::umask(previous); }

    LoopbackHttpsServer server;
    mode_t previous;
    TempDir dir;
};

} // namespace

TEST_F(DownloadModeTest, PartFileIsPrivateAndTheResultGetsTheFolderMode)
{
    // Filled by the server's handler during the transfer and read after process_requests has
    // returned.
    std::vector<mode_t> seen;
    const std::string folder = dir.path();
    server.set_handler([&](const RecordedRequest&) {
        // While the answer is on its way the temporary file exists.
        for (boost::filesystem::directory_iterator it(folder), end; it != end; ++it)
            if (it->path().extension() == ".part")
                seen.push_back(mode_of(it->path().string()));
        return ScriptedReply::ok(std::string(300000, 'x'));
    });
    http_client client;
    unsigned int id = 0;
    const std::string target = dir.child("file.bin");
    ASSERT_TRUE(
        client.async_download_file(id, server.base_url() + "/f", http_client::GET, nullptr, "", target));
    client.process_requests();
    std::unique_ptr<http_response> response(client.get_response(id));
    EXPECT_EQ(response->result, 0u);
    // One entry means that the handler ran and found exactly one temporary file. It is an ASSERT
    // because front() below needs an element.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front(), 0600u);
    // The finished file must not keep the 0600 of the temporary one.
    EXPECT_EQ(mode_of(target), 0666u) << "0666 less the umask (000 here)";
}

TEST(ResponseHeaders, LongLineIsReadLikeAnyOther)
{
    const std::string value(100000, 'a');
    // The trailing blank must be trimmed, since the value is compared without it. The lookup also
    // has to ignore case: the line says "X-Long" and the search "x-long".
    const std::list<std::string> lines{"HTTP/1.1 200 OK", "X-Long: " + value + " ",
                                       "Content-Type: text/html"};
    std::string found;
    EXPECT_TRUE(httpmethods::get_header(lines, "x-long", &found));
    EXPECT_EQ(found, value);
    EXPECT_TRUE(httpmethods::get_header(lines, "Content-Type", &found));
    EXPECT_EQ(found, "text/html");

    basic_http_client client;
    std::string error;
    // The Content-Type line comes after the long one, so the HTML answer is noticed only if
    // reading carries on past 100000 characters.
    EXPECT_FALSE(client.check_response_headers(lines, &error)) << "the HTML answer is still seen";
    EXPECT_EQ(error, "erreur, reponse dans un format inattendu (HTML)");
}

TEST(ResponseHeaders, LongHeaderFromTheServerDoesNotStopTheProgram)
{
    FakeHome home;
    TestCertificateAuthority ca;
    trust_store::add_test_authority(ca.ca_pem());
    LoopbackHttpsServer server(&ca);
    server.set_handler([](const RecordedRequest&) {
        // The long value is 20000 blanks followed by 20000 letters, which makes both the trimming
        // and the copying work on a large input. The header that the client checks is added after
        // it and must still be found.
        return ScriptedReply::ok("{}")
            .with_header("X-Long", std::string(20000, ' ') + std::string(20000, 'b'))
            .with_header("X-Brindlecove-Version", "3");
    });
    basic_http_client client;
    client.set_base_url(server.base_url());
    client.add_header_check("X-Brindlecove-Version", "3");
    std::unique_ptr<http_response> response(
        client.request("/api/x", http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
    EXPECT_EQ(response->result, 0u);
    EXPECT_TRUE(client.check_response_headers(response->headers, nullptr));
}

TEST(DeepJson, NestingDoesNotExhaustTheStack)
{
    // 200000 open brackets: a parser or a destructor that calls itself once per level would need
    // that many stack frames.
    const std::string deep(200000, '[');
    const char* names[] = {"a"};
    const int types[] = {jsontype::String};
    // Never closed, so it isn't valid JSON and must be rejected by a normal return.
    EXPECT_FALSE(jsonmethods::verify_json_data(deep, names, types, 1));
    // The same depth, properly closed, under a key that isn't asked for. The check must pass
    // because "a" is there as a string; depth by itself is no reason to refuse.
    const std::string closed = "{\"a\":\"x\",\"b\":" + deep + std::string(200000, ']') + "}";
    EXPECT_TRUE(jsonmethods::verify_json_data(closed, names, types, 1));

    FakeHome home;
    TestCertificateAuthority ca;
    trust_store::add_test_authority(ca.ca_pem());
    LoopbackHttpsServer server(&ca);
    // The body starts with an error field but its brackets are never closed. The request still
    // succeeds, and the error stays empty instead of becoming "e".
    server.set_handler(
        [&](const RecordedRequest&) { return ScriptedReply::ok("{\"error\":\"e\",\"x\":" + deep); });
    basic_http_client client;
    client.set_base_url(server.base_url());
    std::unique_ptr<http_response> response(
        client.request("/api/x", http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
    EXPECT_EQ(response->result, 0u);
    EXPECT_EQ(response->error, "");
}

} // namespace RUVED_UNITY_ID
