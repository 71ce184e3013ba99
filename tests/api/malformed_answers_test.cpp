// Answers the platform should never send: each gives the operation's failure
// result and a log line, never a crash. Also run under AddressSanitizer.
#include "tests/api/api_fixture.h"

namespace RUVED_UNITY_ID {

using namespace apitest;

namespace {

// Builds a complete account answer with one member replaced, so that a refusal can be traced to
// that member. The values are raw JSON text: account_with("quota", "-1") gives "quota":-1, and a
// string value has to bring its own quotes.
std::string account_with(const std::string& member, const std::string& value)
{
    std::map<std::string, std::string> members{
        {"id", "\"1001\""},    {"lastname", "\"M\""},  {"firstname", "\"A\""},   {"login", "\"alice\""},
        {"email", "\"a@x\""},  {"roots", "[1]"},       {"organization", "\"\""}, {"phone", "\"\""},
        {"active", "true"},    {"language", "\"fr\""}, {"quota", "null"},        {"expire", "null"},
        {"can_admin", "false"}};
    // Replaces the default of a known member; a name not listed above would be added instead.
    members[member] = value;
    std::string json = "{";
    // The text is longer than its opening brace from the second member on, which is when a comma
    // is needed.
    for (const auto& pair : members)
        json += (json.size() > 1 ? "," : "") + ("\"" + pair.first + "\":" + pair.second);
    return json + "}";
}

// Balanced brackets, so depth 2 gives [[]]. The text is well-formed JSON, and what it tests is the
// depth: a parser that recurses once per level can run out of stack.
std::string deep_nesting(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// Selects the client call that failed() makes and the endpoint that route() scripts; a new value
// needs a case in both.
enum class Operation
{
    Account,
    PublicConfig,
    Password,
    CodeGrant,
    RefreshGrant
};

struct MalformedCase
{
    std::string name;
    Operation operation;
    std::string body;
    // Part of the expected log text, searched as a substring; some cases include the [API] prefix
    // and others leave it out.
    std::string log_line;
};
API_CASE_PRINTER(MalformedCase)

class MalformedAnswerTest : public PlatformTest, public ::testing::WithParamInterface<MalformedCase>
{
protected:
    // True when the operation reported its failure result.
    bool failed()
    {
        // Failure means more than an error code: each case also checks that nothing half-read
        // reaches the caller, whether as an object, a new token or a changed argument.
        switch (GetParam().operation) {
        case Operation::Account: {
            const auto result = api->get_account_infos();
            // Takes ownership first, so an account returned by mistake is still freed.
            std::unique_ptr<accountinfos> account(result.first);
            return !account && result.second == accountreturntype::OtherError;
        }
        case Operation::PublicConfig: {
            std::unique_ptr<serverconfig> config(api->get_server_config());
            return !config;
        }
        case Operation::Password:
            // 5 is the failure code expected here, and the token held before the call must still
            // be in place.
            return api->authenticate("", "alice", "s3cret pass") == 5 && api->get_token() == token;
        case Operation::CodeGrant: {
            // Marker values: a failed grant must leave both as they were, since the caller would
            // otherwise lose working tokens.
            QString access = "a0", refresh = "r0";
            return api->oauthConnect("code", "verifier", access, refresh) == 5 && access == "a0" &&
                   refresh == "r0" && api->get_token() == token;
        }
        case Operation::RefreshGrant: {
            QString access = "a0", refresh = "r0";
            return api->refreshTokens(access, refresh) == 5 && access == "a0" && refresh == "r0";
        }
        }
        // Reached only with a value outside the enum, and then the test fails.
        return false;
    }

    // Method and path that the operation requests. They must match what failed() calls, or the
    // scripted answer would not be served.
    static std::pair<std::string, std::string> route(Operation operation)
    {
        switch (operation) {
        case Operation::Account:
            return {"GET", "/api/account"};
        case Operation::PublicConfig:
            return {"GET", "/api/publicconfig"};
        case Operation::Password:
            return {"POST", "/api/auth"};
        // Both grants, by code and by refresh token, go to the same endpoint.
        default:
            return {"POST", "/oauth2/token"};
        }
    }
};

} // namespace

// Scripts the bad body on the operation's route, runs the operation once through failed(), then
// looks for the log line. The log is set up first so that it is there when the message is written.
TEST_P(MalformedAnswerTest, FailureWithALogLine)
{
    const MalformedCase& c = GetParam();
    LogFile log;
    const auto where = route(c.operation);
    platform.script(where.first, where.second, {FaultStep::malformed(c.body)});
    EXPECT_TRUE(failed());
    EXPECT_NE(log.text().find(c.log_line), std::string::npos) << c.log_line;
}

// The bodies fall into three groups: text cut short or empty, valid JSON nested too deeply or of
// the wrong shape, and a single member with a wrong type or range. Numbers sit just past a limit:
// 2147483648 is 2^31, one more than a signed 32-bit integer holds, and 9223372036854775808 is
// 2^63, one more than a signed 64-bit integer holds. A null login is reported with the same
// message as an absent one.
INSTANTIATE_TEST_SUITE_P(
    Answers, MalformedAnswerTest,
    ::testing::Values(
        MalformedCase{"AccountTruncated", Operation::Account, "{\"id\":\"1001\",\"lastname\":\"Mar",
                      "[API] jsonparsing::get_account_infos : document JSON illisible"},
        MalformedCase{"AccountEmptyBody", Operation::Account, "",
                      "get_account_infos : document JSON illisible"},
        MalformedCase{"AccountIsAnArray", Operation::Account, "[1,2]",
                      "get_account_infos : document JSON illisible"},
        MalformedCase{"AccountDeepNesting", Operation::Account, deep_nesting(200000),
                      "get_account_infos : document JSON illisible"},
        MalformedCase{"AccountIdAbove2Pow31AsNumber", Operation::Account, account_with("id", "2147483648"),
                      "membre \"id\" absent ou de type invalide"},
        MalformedCase{"AccountMissingLogin", Operation::Account, account_with("login", "null"),
                      "membre \"login\" absent ou de type invalide"},
        MalformedCase{"AccountActiveAsString", Operation::Account, account_with("active", "\"true\""),
                      "membre \"active\" absent ou de type invalide"},
        MalformedCase{"AccountRootsNotArray", Operation::Account, account_with("roots", "{\"0\":1}"),
                      "membre \"roots\" absent ou de type invalide"},
        MalformedCase{"AccountRootAsString", Operation::Account, account_with("roots", "[1,\"2\"]"),
                      "membre \"roots\" absent ou de type invalide"},
        MalformedCase{"AccountNegativeRoot", Operation::Account, account_with("roots", "[1,-2]"),
                      "membre \"roots\" absent ou de type invalide"},
        MalformedCase{"AccountRootAbove2Pow63", Operation::Account,
                      account_with("roots", "[9223372036854775808]"),
                      "membre \"roots\" absent ou de type invalide"},
        MalformedCase{"AccountRootFraction", Operation::Account, account_with("roots", "[2147483648.5]"),
                      "membre \"roots\" absent ou de type invalide"},
        MalformedCase{"AccountNegativeQuota", Operation::Account, account_with("quota", "-1"),
                      "membre \"quota\" absent ou de type invalide"},
        MalformedCase{"AccountExpireAsNumber", Operation::Account, account_with("expire", "20270131"),
                      "membre \"expire\" absent ou de type invalide"},
        MalformedCase{"ConfigTruncated", Operation::PublicConfig, "{\"features\":{\"lock_read\":tr",
                      "[API] jsonparsing::get_server_config : document JSON illisible"},
        MalformedCase{"ConfigLockReadAsNumber", Operation::PublicConfig, "{\"features\":{\"lock_read\":1}}",
                      "membre \"features.lock_read\" absent ou de type invalide"},
        MalformedCase{"ConfigDeepNesting", Operation::PublicConfig, deep_nesting(200000),
                      "get_server_config : document JSON illisible"},
        MalformedCase{"PasswordTruncated", Operation::Password, "{\"token\":\"abc",
                      "impossible de récupérer le token d'authentification"},
        MalformedCase{"PasswordTokenAsNumber", Operation::Password, "{\"token\":2147483648}",
                      "impossible de récupérer le token d'authentification"},
        MalformedCase{"CodeGrantTruncated", Operation::CodeGrant, "{\"access_token\":\"a1\",\"refresh_tok",
                      "[API] jsonparsing::tokens : document JSON illisible"},
        MalformedCase{"CodeGrantAccessAsNumber", Operation::CodeGrant,
                      "{\"access_token\":12,\"refresh_token\":\"r1\"}",
                      "membre \"access_token\" de type invalide ou vide"},
        MalformedCase{"RefreshGrantAccessAsObject", Operation::RefreshGrant,
                      "{\"access_token\":{},\"refresh_token\":\"r1\"}",
                      "membre \"access_token\" de type invalide ou vide"},
        MalformedCase{"RefreshGrantTruncated", Operation::RefreshGrant, "{\"access_tok",
                      "[API] jsonparsing::tokens : document JSON illisible"}),
    API_CASE_NAMES);

// Unlike a bad access token, a refresh token of the wrong type does not fail the call: the result
// is 0, a0 becomes a1, and r0 stays because the number 7 cannot replace it. The log line is the
// only sign of the problem.
TEST_F(PlatformTest, RefreshTokenOfAnotherTypeKeepsTheOldOneWithALogLine)
{
    LogFile log;
    platform.script("POST", "/oauth2/token",
                    {FaultStep::malformed("{\"access_token\":\"a1\",\"refresh_token\":7}")});
    QString access = "a0", refresh = "r0";
    EXPECT_EQ(api->refreshTokens(access, refresh), 0);
    EXPECT_EQ(access, QStringLiteral("a1"));
    EXPECT_EQ(refresh, QStringLiteral("r0"));
    EXPECT_NE(log.text().find("membre \"refresh_token\" de type invalide"), std::string::npos);
}

// The accepted side of the range: 2^31 and 2^32 would be cut by a 32-bit read, and 2^63 - 1 is the
// largest value a long long holds.
TEST_F(PlatformTest, RootIdsAbove2Pow31AreReadWhole)
{
    // malformed() serves here just to send a body of the test's choosing; this one is valid.
    platform.script(
        "GET", "/api/account",
        {FaultStep::malformed(account_with("roots", "[2147483648,4294967296,9223372036854775807]"))});
    const auto result = api->get_account_infos();
    std::unique_ptr<accountinfos> account(result.first);
    ASSERT_EQ(result.second, accountreturntype::Ok);
    // Compares the whole list, so order and count matter as well as the values.
    EXPECT_EQ(account->roots, (std::vector<long long>{2147483648ll, 4294967296ll, 9223372036854775807ll}));
}

} // namespace RUVED_UNITY_ID
