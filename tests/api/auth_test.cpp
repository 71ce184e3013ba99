/*
 * Drives the client's sign-in, token renewal and sign-out against a fake platform, checking both
 * the requests sent and the state left behind. A test either lets the fake answer from its own
 * accounts or scripts the next answers for a path, then reads the recorded request, the bearer
 * token and sometimes the log. When the fake answers for itself, a code or refresh token has to be
 * registered before the call that spends it. Calls report a number, 0 for success, and the tables
 * pin which answers turn into 1, 2, 3 or 5.
 */
#include "api/tokenform.h"
#include "http/httpmethods.h"
#include "tests/api/api_fixture.h"
#include "tools/localplatform/authorization_visit.h"
#include "tools/localplatform/platform_accounts.h"

#include <QUrl>
#include <QUrlQuery>

namespace RUVED_UNITY_ID {

using namespace apitest;

namespace {

// Holds only letters, digits and hyphens, which form encoding leaves as they are, so an expected
// body can contain it raw. Its 48 characters also fit the 43 to 128 that PKCE allows.
const std::string verifier = "verifier-0123456789-0123456789-0123456789-abcdef";

// A code the platform handed out for `account_id` against the verifier's challenge.
void give_code(FakePlatform& platform, const std::string& code, const std::string& account_id)
{
    // The challenge is derived from the verifier the tests send later, which ties the code to it.
    // The redirect URI is the same one the client repeats in its token request.
    PendingCode pending;
    pending.account_id = account_id;
    pending.challenge = PlatformAccounts::s256(verifier);
    pending.method = "S256";
    pending.redirect_uri = "bc-drive://oauth";
    platform.accounts().add_code(code, pending);
}

// One authorisation code in two forms: raw as the platform registers it, and percent-encoded as it
// must appear in the request body.
struct FormCase
{
    std::string name;
    std::string code;
    std::string encoded;
};
API_CASE_PRINTER(FormCase)

class TokenFormTest : public PlatformTest, public ::testing::WithParamInterface<FormCase>
{
};

} // namespace

// Covers both directions: the exchange succeeds only if the platform decodes the body back to the
// registered code, and the recorded body shows the exact bytes that travelled.
TEST_P(TokenFormTest, EncodedInOrderAndReadBackExactly)
{
    const FormCase& c = GetParam();
    give_code(platform, c.code, account.id);
    api->set_token("");
    QString access, refresh;
    ASSERT_EQ(
        api->oauthConnect(QString::fromStdString(c.code), QString::fromStdString(verifier), access, refresh),
        0);
    const RecordedRequest request = platform.requests_to("/oauth2/token").back();
    // Comparing the whole string pins the field order as well as the encoding. The redirect URI
    // keeps its colon and slashes, in line with the ColonAndSlashStay case.
    EXPECT_EQ(request.body, "client_id=" + runtimecontext::default_oauth_client_id() +
                                "&grant_type=authorization_code&code=" + c.encoded +
                                "&code_verifier=" + verifier + "&redirect_uri=bc-drive://oauth");
    EXPECT_EQ(tokenform::encode_component(c.code), c.encoded);
}

// A percent sign is escaped like other reserved characters, so text that already looks encoded
// survives: "a%2B" travels as "a%252B" and decodes once to "a%2B". Non-ASCII text is escaped per
// UTF-8 byte, which makes two escapes of the one letter é.
INSTANTIATE_TEST_SUITE_P(
    Codes, TokenFormTest,
    ::testing::Values(FormCase{"Plain", "abc-DEF_1.2~", "abc-DEF_1.2~"},
                      FormCase{"Ampersand", "a&b", "a%26b"}, FormCase{"Equals", "a=b==", "a%3Db%3D%3D"},
                      FormCase{"Plus", "a+b", "a%2Bb"}, FormCase{"Space", "a b", "a%20b"},
                      FormCase{"Hash", "a#b", "a%23b"}, FormCase{"Percent", "a%2B", "a%252B"},
                      FormCase{"NonAscii", "clé", "cl%C3%A9"}, FormCase{"ColonAndSlashStay", "x:/y", "x:/y"}),
    API_CASE_NAMES);

// Checks the field lists without any request. In the refresh token "r+1 &=" the plus, space,
// ampersand and equals sign become %2B, %20, %26 and %3D, so none of them can split or alter a
// field.
TEST(TokenForm, RefreshGrantFieldsInOrder)
{
    EXPECT_EQ(tokenform::encode(tokenform::refresh_grant("id", "r+1 &=")),
              "client_id=id&grant_type=refresh_token&refresh_token=r%2B1%20%26%3D");
    const tokenform::fields code = tokenform::authorization_code_grant("id", "c", "v");
    // Must stop the test on a mismatch, because the lines below index up to element 4.
    ASSERT_EQ(code.size(), 5u);
    EXPECT_EQ(code[0].first, "client_id");
    EXPECT_EQ(code[1].first, "grant_type");
    EXPECT_EQ(code[2].first, "code");
    EXPECT_EQ(code[3].first, "code_verifier");
    EXPECT_EQ(code[4].first, "redirect_uri");
}

// Follows one successful exchange through the places that need the token: the output arguments,
// the API object, the transfer client and the stored configuration. Updating only some of them
// would leave requests or a later start with a stale token.
TEST_F(PlatformTest, CodeGrantStoresTheTokensAndSetsTheBearer)
{
    give_code(platform, "the-code", account.id);
    api->set_token("");
    QString access, refresh;
    ASSERT_EQ(api->oauthConnect("the-code", QString::fromStdString(verifier), access, refresh), 0);
    EXPECT_FALSE(access.isEmpty());
    EXPECT_FALSE(refresh.isEmpty());
    EXPECT_EQ(api->get_token(), access.toStdString());
    EXPECT_EQ(api->get_transfer_client().token(), access.toStdString());
    const userconfig config = configurationmanager::get_instance()->get_config();
    EXPECT_EQ(config.access_token, access.toStdString());
    EXPECT_EQ(config.refresh_token, refresh.toStdString());
    // The first member of the returned pair is a raw pointer that the caller owns, hence the
    // unique_ptr. A null here means the platform did not accept the new token.
    std::unique_ptr<accountinfos> read(api->get_account_infos().first);
    ASSERT_TRUE(read) << "the new token is accepted on /api";
    EXPECT_EQ(read->id, account.id);
}

TEST_F(PlatformTest, BrowserSignInWithPkceAndState)
{
    // What the browser does: open the authorisation page, post its form with
    // the platform's password, follow the redirect.
    const std::string challenge = PlatformAccounts::s256(verifier);
    // The redirect URI and state are already percent-encoded because they sit in a query string.
    // The state stands for "st+ate 1", chosen so that a plus or space decoded wrongly on the way
    // back shows up.
    const std::string page =
        "/oauth2/authorize?response_type=code&client_id=" + runtimecontext::default_oauth_client_id() +
        "&redirect_uri=bc-drive%3A%2F%2Foauth&code_challenge=" + challenge +
        "&code_challenge_method=S256&state=st%2Bate%201";
    // A separate client object plays the browser, so its requests carry no bearer from the
    // signed-in session.
    basic_http_client browser = api->get_api_client();
    browser.set_token("");
    const ruvedtest::AuthorizationVisit visit =
        ruvedtest::authorization_visit(page, platform.authorization_password());
    std::unique_ptr<http_response> answer(browser.request(visit.target, http_client::POST, nullptr,
                                                          visit.body, nullptr, basic_http_client::FORM));
    // The redirect has to come back to the caller unfollowed: its target uses the bc-drive scheme,
    // which HTTP cannot fetch, and the code is read from its Location header.
    ASSERT_EQ(answer->http_code, 302u);
    std::string location;
    ASSERT_TRUE(httpmethods::get_header(answer->headers, "Location", &location));
    const QUrl url(QString::fromStdString(location));
    EXPECT_EQ(url.scheme(), QStringLiteral("bc-drive"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue("state", QUrl::FullyDecoded), QStringLiteral("st+ate 1"))
        << "state as given";
    const QString code = query.queryItemValue("code", QUrl::FullyDecoded);
    ASSERT_FALSE(code.isEmpty());

    api->set_token("");
    QString access, refresh;
    // The code is genuine but the verifier does not hash to the challenge sent with the page, so
    // the exchange ends in 5 and no token is handed out or set.
    EXPECT_EQ(api->oauthConnect(code, "wrong-verifier-0123456789-0123456789-0123", access, refresh), 5)
        << "S256 of another verifier";
    EXPECT_TRUE(access.isEmpty());
    EXPECT_EQ(api->get_token(), "");
    EXPECT_EQ(api->oauthConnect(code, QString::fromStdString(verifier), access, refresh), 5)
        << "a code serves once, even after a failed exchange";
}

// Sends the verifier itself as the challenge, which is what the plain method means in PKCE. The
// platform has to answer 400 at the page, before any code exists.
TEST_F(PlatformTest, AuthorisationPageRefusesAnotherChallengeMethod)
{
    basic_http_client browser = api->get_api_client();
    std::unique_ptr<http_response> answer(browser.request(
        "/oauth2/authorize?response_type=code&client_id=" + runtimecontext::default_oauth_client_id() +
            "&redirect_uri=bc-drive%3A%2F%2Foauth&code_challenge=" + verifier +
            "&code_challenge_method=plain",
        http_client::GET, nullptr, "", nullptr, basic_http_client::NONE));
    EXPECT_EQ(answer->http_code, 400u);
}

namespace {

// Expected results are kept per call because the two grants read some answers differently. A 400
// gives 5 for a code but 1 for a renewal, and an answer with only an access token fails the code
// grant with 5 yet completes a renewal with 0.
struct GrantCase
{
    std::string name;
    int status;
    std::string body;
    int code_result;
    int refresh_result;
};
API_CASE_PRINTER(GrantCase)

class GrantStatusTest : public PlatformTest, public ::testing::WithParamInterface<GrantCase>
{
};

} // namespace

TEST_P(GrantStatusTest, CodeGrant)
{
    const GrantCase& c = GetParam();
    platform.script("POST", "/oauth2/token", {FaultStep::answer(c.status, c.body)});
    // Recognisable old values, so that a failed exchange which overwrites its output arguments is
    // caught.
    QString access = "old-access", refresh = "old-refresh";
    EXPECT_EQ(api->oauthConnect("code", "verifier", access, refresh), c.code_result);
    if (c.code_result != 0) {
        EXPECT_EQ(access, QStringLiteral("old-access"));
        EXPECT_EQ(api->get_token(), token) << "the bearer stays";
    }
}

// Runs the same answers through the renewal. The bearer is compared even in the successful rows:
// refreshTokens only returns the new tokens, and putting them to use is left to its caller.
TEST_P(GrantStatusTest, RefreshGrant)
{
    const GrantCase& c = GetParam();
    platform.script("POST", "/oauth2/token", {FaultStep::answer(c.status, c.body)});
    QString access = "old-access", refresh = "old-refresh";
    EXPECT_EQ(api->refreshTokens(access, refresh), c.refresh_result);
    EXPECT_EQ(api->get_token(), token) << "a renewal sets no bearer";
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, GrantStatusTest,
    ::testing::Values(GrantCase{"BothTokens200", 200, "{\"access_token\":\"a2\",\"refresh_token\":\"r2\"}", 0,
                                0},
                      GrantCase{"NoTokens200", 200, "{}", 5, 5},
                      GrantCase{"OnlyRefresh200", 200, "{\"refresh_token\":\"r2\"}", 5, 5},
                      GrantCase{"OnlyAccess200", 200, "{\"access_token\":\"a2\"}", 5, 0},
                      GrantCase{"NotJson200", 200, "<html>", 5, 5}, GrantCase{"BadRequest400", 400, "", 5, 1},
                      GrantCase{"Unauthorized401", 401, "", 1, 1}, GrantCase{"Payment402", 402, "", 3, 3},
                      GrantCase{"UserDeleted410", 410, "", 2, 2}, GrantCase{"ServerError500", 500, "", 5, 5}),
    API_CASE_NAMES);

// Uses a refresh token really issued by the fake, so both the replacement and the single use are
// checked against its accounts.
TEST_F(PlatformTest, RefreshReplacesBothTokens)
{
    const std::string issued = platform.accounts().issue_refresh_token(account.id);
    QString access, refresh = QString::fromStdString(issued);
    ASSERT_EQ(api->refreshTokens(access, refresh), 0);
    EXPECT_NE(refresh.toStdString(), issued);
    EXPECT_EQ(platform.accounts().account_of_access(access.toStdString()), account.id);
    // The first call overwrote its refresh argument with the new token, so the spent one has to be
    // taken again from the saved copy.
    QString reused = QString::fromStdString(issued);
    EXPECT_EQ(api->refreshTokens(access, reused), 1) << "a used refresh token is refused (400)";
}

// A renewal may omit the refresh token. The caller's r1 must then survive, or the next renewal
// would have nothing to present.
TEST_F(PlatformTest, RefreshWithoutNewRefreshTokenKeepsTheOldOne)
{
    platform.script("POST", "/oauth2/token", {FaultStep::malformed("{\"access_token\":\"a3\"}")});
    QString access = "a1", refresh = "r1";
    ASSERT_EQ(api->refreshTokens(access, refresh), 0);
    EXPECT_EQ(access, QStringLiteral("a3"));
    EXPECT_EQ(refresh, QStringLiteral("r1"));
}

// The answer does carry a refresh token, r9, but without an access token the renewal fails as a
// whole: neither argument may change, so the caller is not left with a mixed pair.
TEST_F(PlatformTest, RefreshWithoutAccessTokenFails)
{
    LogFile log;
    platform.script("POST", "/oauth2/token", {FaultStep::malformed("{\"refresh_token\":\"r9\"}")});
    QString access = "a1", refresh = "r1";
    EXPECT_EQ(api->refreshTokens(access, refresh), 5);
    EXPECT_EQ(access, QStringLiteral("a1"));
    EXPECT_EQ(refresh, QStringLiteral("r1"));
    EXPECT_NE(log.text().find("[API] jsonparsing::tokens : membre \"access_token\" absent"),
              std::string::npos);
}

namespace {

// The log_line is searched for as a part of the log, so a row may give just the distinctive piece
// of a message.
struct PasswordCase
{
    std::string name;
    int status; // 0 : the platform answers for itself
    std::string body;
    int expected;
    std::string log_line;
};
API_CASE_PRINTER(PasswordCase)

class PasswordStatusTest : public PlatformTest, public ::testing::WithParamInterface<PasswordCase>
{
};

} // namespace

TEST_P(PasswordStatusTest, Authenticate)
{
    const PasswordCase& c = GetParam();
    // Has to exist before the call, since the log is read back from it afterwards.
    LogFile log;
    if (c.status != 0)
        platform.script("POST", "/api/auth", {FaultStep::answer(c.status, c.body)});
    api->set_token("");
    EXPECT_EQ(api->authenticate("", "alice", "s3cret pass"), c.expected);
    if (c.expected == 0) {
        EXPECT_EQ(platform.accounts().account_of_access(api->get_token()), account.id);
        EXPECT_EQ(api->get_transfer_client().token(), api->get_token());
    } else {
        EXPECT_EQ(api->get_token(), "");
    }
    const std::string text = log.text();
    EXPECT_NE(text.find(c.log_line), std::string::npos) << c.log_line;
    // Searches for the part before the space, so a password written with its space encoded would
    // be found too.
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << "the password is never logged";
}

// A 200 is not enough for success: a token that is a number, or an answer that is an array instead
// of an object, ends in 5 like a server error.
INSTANTIATE_TEST_SUITE_P(
    Statuses, PasswordStatusTest,
    ::testing::Values(
        PasswordCase{"Accepted", 0, "", 0, "[API] Le token est valide"},
        PasswordCase{
            "TokenAsNumber", 200, "{\"token\":12}", 5,
            "[API] Impossible de se connecter : impossible de récupérer le token d'authentification"},
        PasswordCase{"AnswerIsArray", 200, "[\"token\"]", 5, "impossible de récupérer le token"},
        PasswordCase{"EmptyToken", 200, "{\"token\":\"\"}", 5, "impossible de récupérer le token"},
        PasswordCase{"Refused401", 401, "", 1,
                     "[API] (401) Le token, le login ou le mot de passe est incorrect"},
        PasswordCase{"Payment402", 402, "", 3, "[API] Erreur 402 reçue."},
        PasswordCase{"UserDeleted410", 410, "", 2, "[API] (410) L'utilisateur a ete supprime"},
        PasswordCase{"ServerError500", 500, "", 5, ""}),
    API_CASE_NAMES);

// The id field is added last, and only when the caller gives one. Each body is read straight after
// its call because last_request moves on with the next.
TEST_F(PlatformTest, PasswordBodyWithAndWithoutId)
{
    api->set_token("");
    EXPECT_EQ(api->authenticate("", "alice", "wrong"), 1) << "the fake checks the password";
    EXPECT_EQ(last_request().body, "{\"user\":\"alice\",\"password\":\"wrong\"}");
    EXPECT_EQ(api->authenticate(account.id, "alice", "s3cret pass"), 0);
    EXPECT_EQ(last_request().body,
              "{\"user\":\"alice\",\"password\":\"s3cret pass\",\"id\":\"" + account.id + "\"}");
    EXPECT_EQ(last_request().header("Content-Type"), "application/json; charset=utf-8");
}

TEST_F(PlatformTest, SignOutClearsTheTokenOnlyOnSuccess)
{
    // An answer lost on the way (the platform kept the token), then 204 and 500.
    // The cut comes first, on a fresh connection, which a client does not retry.
    FaultStep lost = FaultStep::answer(200, "{}");
    // Breaks the answer off after 5 bytes, so the client cannot tell whether the sign-out took
    // effect.
    lost.cut_after = 5;
    platform.script("DELETE", "/api/auth", {lost, FaultStep::answer(204), FaultStep::answer(500)});
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(api->deauthenticate());
        EXPECT_EQ(api->get_token(), token);
    }
    // Three calls made exactly three requests, so neither the cut answer nor the 500 was retried
    // behind the caller's back.
    EXPECT_EQ(platform.requests_to("/api/auth").size(), 3u);

    // The three scripted answers are used up, so this time the fake handles the request itself and
    // really withdraws the token.
    EXPECT_TRUE(api->deauthenticate());
    EXPECT_EQ(api->get_token(), "");
    EXPECT_EQ(api->get_transfer_client().token(), "");
    EXPECT_EQ(platform.accounts().account_of_access(token), "") << "the platform withdrew the token";
    // Puts the old token back into the client to show that it is dead on the platform, not merely
    // forgotten locally.
    api->set_token(token);
    EXPECT_EQ(api->ping(), accountreturntype::InvalidToken);
}

TEST_F(PlatformTest, ClientIdIsASetting)
{
    runtimecontext::set_oauth_client_id("another-client");
    QString access, refresh = "r1";
    EXPECT_EQ(api->refreshTokens(access, refresh), 1) << "the platform refuses an unknown client (401)";
    EXPECT_EQ(platform.requests_to("/oauth2/token").back().body,
              "client_id=another-client&grant_type=refresh_token&refresh_token=r1");
    // The client id is held outside the api object, so the test puts it back to the default
    // instead of leaking it into later tests.
    runtimecontext::set_oauth_client_id("");
    EXPECT_EQ(runtimecontext::oauth_client_id(), runtimecontext::default_oauth_client_id());
}

} // namespace RUVED_UNITY_ID
