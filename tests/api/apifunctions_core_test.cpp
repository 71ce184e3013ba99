/*
 * Pins down what the API client puts on the wire and how it is set up: request lines, headers and
 * bodies, base URLs, timeouts, token sharing, user agent and language, plus the JSON writer and
 * the mapping from status to result. The client holds two HTTP clients, one for API calls and one
 * for transfers, which share the address and token but differ in timeouts and compression. Wire
 * tests make a call and then inspect the last request the fake platform recorded; the others need
 * no platform at all.
 */
#include "api/apiresponse.h"
#include "api/jsonwriter.h"
#include "tests/api/api_fixture.h"

#include <set>

namespace RUVED_UNITY_ID {

using namespace apitest;

namespace {

// The header lines the client is responsible for, in the order received.
std::vector<std::string> ours(const RecordedRequest& request)
{
    // Kept in lower case to match the folded names below. Lines not listed, such as Host, are left
    // out of the comparison.
    static const std::set<std::string> names{"x-tolvane-account", "authorization",   "accept",
                                             "content-type",      "accept-language", "user-agent",
                                             "accept-encoding"};
    std::vector<std::string> lines;
    for (const std::string& line : request.header_lines) {
        std::string name = line.substr(0, line.find(':'));
        // Header names ignore case, so only this lookup key is folded. The line itself is returned
        // as received, which means the tests also fix its spelling.
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        if (names.count(name))
            lines.push_back(line);
    }
    return lines;
}

// The user agent expected from a client that does not run as a service on the machine running the
// tests.
std::string agent()
{
    return apifunctions::user_agent_for(false, QSysInfo::prettyProductName().toStdString());
}

struct RequestKindCase
{
    std::string name;
    // Makes the request under test. It has to be the last one the call sends, since only the last
    // recorded request is examined, and it must free any raw pointer it gets back.
    std::function<void(apifunctions&)> call;
    std::string method;
    std::string target;
    bool bearer;
    std::vector<std::string> content_lines; // after the bearer line
    std::string body;
};
API_CASE_PRINTER(RequestKindCase)

class RequestKindTest : public PlatformTest, public ::testing::WithParamInterface<RequestKindCase>
{
};

} // namespace

TEST_P(RequestKindTest, RequestLineAndHeaders)
{
    const RequestKindCase& c = GetParam();
    c.call(*api);
    const RecordedRequest request = last_request();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.target, c.target);
    EXPECT_EQ(request.version, "HTTP/1.1");
    // The expected lines are built in the order they are sent: account, language where there is
    // one, bearer, then the accept and content lines.
    std::vector<std::string> expected{"X-Tolvane-Account: alice (" + host_name() + ")"};
    // Only the language request carries this line; fr is the code its table row passes to
    // get_langs.
    if (c.method == "GET" && c.target == "/api/lang")
        expected.push_back("Accept-Language: fr");
    if (c.bearer)
        expected.push_back("Authorization: Bearer " + token);
    expected.insert(expected.end(), c.content_lines.begin(), c.content_lines.end());
    std::vector<std::string> got = ours(request);
    // libcurl puts its own lines (User-Agent, Accept-Encoding) first.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], "User-Agent: " + agent());
    EXPECT_EQ(got[1], "Accept-Encoding: deflate,gzip");
    // With libcurl's two lines gone, the rest must match exactly, so a missing, extra, repeated or
    // reordered line fails the test.
    got.erase(got.begin(), got.begin() + 2);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(request.body, c.body);
}

// Each row expects the bearer line, even for sign-in, token refresh and the public configuration,
// because the fixture's client already holds a token. The ping asks for account.id only, through
// _query. Both POST rows name their body's type in Content-Type, and the token request uses the
// form type for Accept as well.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RequestKindTest,
    ::testing::Values(RequestKindCase{"AccountGet",
                                      [](apifunctions& a) { delete a.get_account_infos().first; },
                                      "GET",
                                      "/api/account",
                                      true,
                                      {"Accept: application/json"},
                                      ""},
                      RequestKindCase{"PingHead",
                                      [](apifunctions& a) { a.ping(); },
                                      "HEAD",
                                      "/api/account?_query=account.id",
                                      true,
                                      {"Accept: application/json"},
                                      ""},
                      RequestKindCase{"PublicConfigGet",
                                      [](apifunctions& a) { delete a.get_server_config(); },
                                      "GET",
                                      "/api/publicconfig",
                                      true,
                                      {"Accept: application/json"},
                                      ""},
                      RequestKindCase{"LangsGet",
                                      [](apifunctions& a) { a.get_langs("fr"); },
                                      "GET",
                                      "/api/lang",
                                      true,
                                      {"Accept: application/json"},
                                      ""},
                      RequestKindCase{
                          "PasswordPostJson",
                          [](apifunctions& a) { a.authenticate("", "alice", "pw"); },
                          "POST",
                          "/api/auth",
                          true,
                          {"Accept: application/json", "Content-Type: application/json; charset=utf-8"},
                          "{\"user\":\"alice\",\"password\":\"pw\"}"},
                      RequestKindCase{"SignOutDelete",
                                      [](apifunctions& a) { a.deauthenticate(); },
                                      "DELETE",
                                      "/api/auth",
                                      true,
                                      {"Accept: application/json"},
                                      ""},
                      RequestKindCase{"TokenPostForm",
                                      [](apifunctions& a) {
                                          // Whether the refresh succeeds is not checked; r1 only
                                          // has to arrive in the form body.
                                          QString access, refresh = "r1";
                                          a.refreshTokens(access, refresh);
                                      },
                                      "POST",
                                      "/oauth2/token",
                                      true,
                                      {"Accept: application/x-www-form-urlencoded",
                                       "Content-Type: application/x-www-form-urlencoded"},
                                      "client_id=" + runtimecontext::default_oauth_client_id() +
                                          "&grant_type=refresh_token&refresh_token=r1"}),
    API_CASE_NAMES);

namespace {

struct BaseUrlCase
{
    std::string name;
    bool https;
    unsigned int port;
    std::string expected;
};
API_CASE_PRINTER(BaseUrlCase)

class BaseUrlTest : public ::testing::TestWithParam<BaseUrlCase>
{
};

} // namespace

TEST_P(BaseUrlTest, SchemeHostAndPort)
{
    const BaseUrlCase& c = GetParam();
    EXPECT_EQ(apifunctions::base_url_for(c.https, "drive.example.invalid", c.port), c.expected);
    // The address a constructed client uses must agree with the static helper, for the API client
    // and the transfer client alike.
    const apifunctions api(c.https, "drive.example.invalid", c.port);
    EXPECT_EQ(api.get_api_client().get_base_url(), c.expected);
    EXPECT_EQ(api.get_transfer_client().get_base_url(), c.expected);
}

// The port is left out only when it is the default of the scheme in use: 443 for https and 80 for
// http. Swapping them, as in PlainPort443 and TlsPort80, makes the port appear.
INSTANTIATE_TEST_SUITE_P(
    Urls, BaseUrlTest,
    ::testing::Values(BaseUrlCase{"TlsDefaultPort", true, 443, "https://drive.example.invalid"},
                      BaseUrlCase{"TlsOtherPort", true, 8443, "https://drive.example.invalid:8443"},
                      BaseUrlCase{"PlainDefaultPort", false, 80, "http://drive.example.invalid"},
                      BaseUrlCase{"PlainPort443", false, 443, "http://drive.example.invalid:443"},
                      BaseUrlCase{"TlsPort80", true, 80, "https://drive.example.invalid:80"}),
    API_CASE_NAMES);

namespace {

class PlainPlatformTest : public PlatformTest
{
protected:
    // Passing false starts the fake platform without TLS; sign-in and the client's setup then run
    // as in the base fixture.
    PlainPlatformTest() : PlatformTest(false) {}
};

} // namespace

TEST_F(PlatformTest, TlsClientReachesTheFakeOnItsPort)
{
    EXPECT_EQ(api->get_api_client().get_base_url(), "https://127.0.0.1:" + std::to_string(platform.port()));
    std::unique_ptr<accountinfos> read(api->get_account_infos().first);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->login, "alice");
    // The Host header has to name the port too, because the fake does not listen on the scheme's
    // default one.
    EXPECT_EQ(last_request().header("Host"), "127.0.0.1:" + std::to_string(platform.port()));
}

TEST_F(PlainPlatformTest, PlainClientReachesTheFakeOnItsPort)
{
    EXPECT_EQ(api->get_api_client().get_base_url(), "http://127.0.0.1:" + std::to_string(platform.port()));
    EXPECT_EQ(api->ping(), accountreturntype::Ok);
    EXPECT_EQ(last_request().target, "/api/account?_query=account.id");
}

// Without a host both base URLs stay empty rather than becoming a scheme with no host. The other
// settings already have usable defaults: English, trash on and a listing timeout of 300.
TEST(ApiFunctions, DefaultConstructionHasNoPlatformAddress)
{
    const apifunctions api;
    EXPECT_EQ(api.get_api_client().get_base_url(), "");
    EXPECT_EQ(api.get_transfer_client().get_base_url(), "");
    EXPECT_EQ(api.get_language(), "en");
    EXPECT_TRUE(api.get_trash());
    EXPECT_EQ(api.get_listing_timeout(), 300u);
}

TEST(ApiFunctions, ClientSettings)
{
    const apifunctions api(true, "h", 443);
    // get_timeout fills all three through pointers. The maximum is signed while the other two are
    // not, so the types must match the call.
    unsigned long long current = 0, step = 0;
    long long maximum = 0;
    api.get_api_client().get_client().get_timeout(&current, &step, &maximum);
    EXPECT_EQ(current, 30u);
    EXPECT_EQ(step, 10u);
    EXPECT_EQ(maximum, 120);
    // The transfer client starts at 300 and its step is 0, so its timeout does not grow, whereas
    // the API client starts at 30 with steps of 10 and a maximum of 120. The transfer client's
    // maximum is read but not compared.
    api.get_transfer_client().get_client().get_timeout(&current, &step, &maximum);
    EXPECT_EQ(current, 300u);
    EXPECT_EQ(step, 0u);
    // Compression is on for API calls, which fits the Accept-Encoding line expected in the request
    // tests, and off for transfers.
    EXPECT_TRUE(api.get_api_client().get_client().get_compression());
    EXPECT_FALSE(api.get_transfer_client().get_client().get_compression());
}

// One set_token call has to reach both HTTP clients, and copying the object has to carry the token
// and the base URL along. Otherwise uploads and downloads, or work done through a copy, would go
// out without a token.
TEST(ApiFunctions, TokenGoesToBothClientsAndCopiesCarryIt)
{
    apifunctions api(true, "h", 443);
    api.set_token("tok");
    EXPECT_EQ(api.get_token(), "tok");
    EXPECT_EQ(api.get_transfer_client().token(), "tok");
    const apifunctions copy(api);
    EXPECT_EQ(copy.get_token(), "tok");
    EXPECT_EQ(copy.get_transfer_client().token(), "tok");
    EXPECT_EQ(copy.get_api_client().get_base_url(), "https://h");
}

// Assignment keeps the larger of the two listing timeouts instead of copying the source's. The
// worker has 420 and shared has 300, so after the first assignment the worker still has 420; once
// shared is raised to 600, the next assignment gives 600. Copy construction has no earlier value
// to keep and takes the source's as it is, 420 or 300.
TEST(ApiFunctions, AssignmentKeepsTheLongerLearntListingTimeout)
{
    apifunctions shared(true, "h", 443);
    apifunctions worker(true, "h", 443);
    worker.set_listing_timeout(420);
    worker = shared;
    EXPECT_EQ(worker.get_listing_timeout(), 420u);
    const apifunctions fresh(worker);
    EXPECT_EQ(fresh.get_listing_timeout(), 420u);
    const apifunctions from_shared(shared);
    EXPECT_EQ(from_shared.get_listing_timeout(), 300u);
    shared.set_listing_timeout(600);
    worker = shared;
    EXPECT_EQ(worker.get_listing_timeout(), 600u);
}

namespace {

struct AgentCase
{
    std::string name;
    bool service;
    std::string os;
    std::string expected;
};
API_CASE_PRINTER(AgentCase)

class UserAgentTest : public ::testing::TestWithParam<AgentCase>
{
};

} // namespace

TEST_P(UserAgentTest, FromTheSystemName)
{
    EXPECT_EQ(apifunctions::user_agent_for(GetParam().service, GetParam().os), GetParam().expected);
}

// Parentheses inside the system name are dropped because the agent puts the whole name in its own
// pair: "macOS Sonoma (14.2)" ends up as "(macOS Sonoma 14.2)". A leading "OS X" turns into
// "macOS", and a service uses a different product name. Control characters are removed rather than
// replaced, which joins the text on either side and keeps the agent on one line. The agent's
// version is written out in each row, so changing it means changing the rows.
INSTANTIATE_TEST_SUITE_P(Names, UserAgentTest,
                         ::testing::Values(AgentCase{"OsXBecomesMacOs", false, "OS X El Capitan (10.11)",
                                                     "Tolvane/2.1.25.0 (macOS El Capitan 10.11)"},
                                           AgentCase{"MacOsKept", false, "macOS Sonoma (14.2)",
                                                     "Tolvane/2.1.25.0 (macOS Sonoma 14.2)"},
                                           AgentCase{
                                               "ServicePrefix", true, "Debian GNU/Linux 12 (bookworm)",
                                               "Tolvane Serveur/2.1.25.0 (Debian GNU/Linux 12 bookworm)"},
                                           AgentCase{"ControlCharactersDropped", false, "Linux\r\nX-Evil: 1",
                                                     "Tolvane/2.1.25.0 (LinuxX-Evil: 1)"}),
                         API_CASE_NAMES);

TEST_F(PlatformTest, AccountHeaderValuesLoseControlCharacters)
{
    // The carriage return, line feed and tab must go while the ordinary space stays, giving
    // "bobX-Evil: 1". If the line break survived, the rest of the name would be sent as a header
    // of its own.
    configurationmanager::get_instance()->setUsername("bob\r\nX-Evil: 1\t");
    EXPECT_EQ(api->ping(), accountreturntype::Ok);
    const RecordedRequest request = last_request();
    EXPECT_EQ(request.header("X-Tolvane-Account"), "bobX-Evil: 1 (" + host_name() + ")");
    EXPECT_FALSE(request.has_header("X-Evil"));
    // The configuration manager is a single shared instance, so the name must be put back for
    // later tests that expect alice. The checks above are EXPECTs, which do not end the test
    // early, so this line is reached even when one of them fails.
    configurationmanager::get_instance()->setUsername("alice");
}

namespace {

struct LanguageCase
{
    std::string name;
    std::string code;
    std::string header;
};
API_CASE_PRINTER(LanguageCase)

class LanguageHeaderTest : public PlatformTest, public ::testing::WithParamInterface<LanguageCase>
{
};

} // namespace

TEST_P(LanguageHeaderTest, OnlyKnownCodesTravel)
{
    api->get_langs(GetParam().code);
    EXPECT_EQ(last_request().header("Accept-Language"), GetParam().header);
    // The static helper returns the whole header line and has to agree with what was actually
    // sent.
    EXPECT_EQ(apifunctions::language_header(GetParam().code), "Accept-Language: " + GetParam().header);
}

// A code has to match a known one as a whole. "de" gives English, and so does a value that starts
// with "fr" but goes on after a line break: it is not shortened to the known part.
INSTANTIATE_TEST_SUITE_P(Codes, LanguageHeaderTest,
                         ::testing::Values(LanguageCase{"French", "fr", "fr"},
                                           LanguageCase{"Chinese", "cn", "cn"},
                                           LanguageCase{"Portuguese", "pt", "pt"},
                                           LanguageCase{"UnknownGivesEnglish", "de", "en"},
                                           LanguageCase{"InjectionGivesEnglish", "fr\r\nX-Evil: 1", "en"}),
                         API_CASE_NAMES);

// An empty code is not treated as an unknown one: it falls back to the language set on the client,
// here es, and not to English.
TEST_F(PlatformTest, EmptyLanguageUsesTheClientLanguage)
{
    api->set_language("es");
    api->get_langs("");
    EXPECT_EQ(last_request().header("Accept-Language"), "es");
}

TEST(JsonWriter, CompactObjectWithEscapedQuote)
{
    jsonwriter writer(true);
    std::string name = "say \"hi\"";
    writer.add_string("name", name);
    name.clear(); // the writer holds its own copy
    writer.add_uint("parent_id", 12);
    // Members appear in the order they were added, with no blanks between them, and quotes inside
    // a text are escaped with a backslash.
    EXPECT_EQ(writer.get_json(), "{\"name\":\"say \\\"hi\\\"\",\"parent_id\":12}");
}

// 18446744073709551615 is 2^64 - 1, the largest value add_uint has to write without loss, and
// 2147483648 no longer fits a signed 32-bit integer. The writer does not look for earlier keys:
// adding id twice writes both members, so callers must add a key once if they want it once.
TEST(JsonWriter, SixtyFourBitNumbersAndRepeatedKeys)
{
    jsonwriter writer(true);
    writer.add_uint("id", 18446744073709551615ull);
    writer.add_uint("id", 2147483648ull);
    EXPECT_EQ(writer.get_json(), "{\"id\":18446744073709551615,\"id\":2147483648}");
}

namespace {

struct StatusCase
{
    std::string name;
    unsigned int status;
    ApiResponse expected;
};
API_CASE_PRINTER(StatusCase)

class ApiResponseTest : public ::testing::TestWithParam<StatusCase>
{
};

} // namespace

TEST_P(ApiResponseTest, StandardMapping)
{
    EXPECT_EQ(api_response_for_status(GetParam().status), GetParam().expected);
}

// This general mapping differs from the account read's own: there a 403 without the special text
// means InvalidToken and a 302 means PlatformDeleted, while here they give Forbidden and
// OtherError. A status of 0 stands for a request that got no answer and must stay apart from
// OtherError. Codes without a result of their own, such as 500, end up in OtherError.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ApiResponseTest,
    ::testing::Values(StatusCase{"Ok200", 200, Ok}, StatusCase{"Created201", 201, Ok},
                      StatusCase{"NoContent204", 204, Ok}, StatusCase{"NotFound404", 404, NotFound},
                      StatusCase{"Forbidden403", 403, Forbidden}, StatusCase{"Locked423", 423, Locked},
                      StatusCase{"Storage507", 507, InsufficientStorage},
                      StatusCase{"InvalidName422", 422, InvalidName},
                      StatusCase{"Payment402", 402, PaymentRequired},
                      StatusCase{"Token401", 401, InvalidToken}, StatusCase{"NoAnswer0", 0, NoAnswer},
                      StatusCase{"Server500", 500, OtherError}, StatusCase{"Redirect302", 302, OtherError}),
    API_CASE_NAMES);

} // namespace RUVED_UNITY_ID
