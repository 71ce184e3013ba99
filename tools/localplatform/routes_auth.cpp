// OAuth authorisation code with PKCE, token and refresh grants, password sign-in and sign-out.
#include "tools/localplatform/authorization_visit.h"
#include "tools/localplatform/fake_platform.h"

#include <cctype>
#include <openssl/crypto.h>
#include <rapidjson/document.h>
#include <unistd.h>

namespace ruvedtest {

namespace {

// The first field of that name wins. A missing field and an empty one both read as "", so the
// callers' checks treat them alike.
std::string field(const std::vector<std::pair<std::string, std::string>>& form, const std::string& name)
{
    for (const auto& pair : form)
        if (pair.first == name)
            return pair.second;
    return "";
}

// Both grants end here, so a refresh hands out a refresh token as well as an access token. The
// tokens are put into the JSON unescaped and must hold no quotes or backslashes.
ScriptedReply tokens_reply(PlatformAccounts& accounts, const std::string& account_id)
{
    const std::string access = accounts.issue_access_token(account_id);
    const std::string refresh = accounts.issue_refresh_token(account_id);
    return json_reply(200, "{\"access_token\":\"" + access + "\",\"refresh_token\":\"" + refresh +
                               "\",\"token_type\":\"Bearer\",\"expires_in\":3600}");
}

// The page a browser gets without the password: a form that sends it back
// to the same address.
ScriptedReply authorization_form(int status)
{
    ScriptedReply reply;
    reply.status = status;
    reply.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    reply.body = "<!doctype html><title>Local platform sign-in</title>"
                 "<form method=\"post\"><label>Password of this local platform (printed at its start, "
                 "and in its data folder): <input type=\"password\" name=\"password\"></label>"
                 "<button>Approve</button></form>\n";
    return reply;
}

// CRYPTO_memcmp takes the same time wherever the bytes differ. It reads the given length from both
// buffers, so the sizes must be found equal first. An empty expected password matches nothing, not
// even an empty entry.
bool password_matches(const std::string& given, const std::string& expected)
{
    return !expected.empty() && given.size() == expected.size() &&
           CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

// The authorisation page: the approving account is signed in already, but
// nothing is approved without the platform's password (posted by the page's form).
ScriptedReply authorize(RouteCall& call)
{
    const std::string redirect = call.query_value("redirect_uri").value_or("");
    // These checks come before the form is shown, so a request that could not be completed gets a
    // 400 at once instead of asking for a password. They also guarantee the code_challenge that is
    // dereferenced below.
    if (call.query_value("response_type").value_or("") != "code" ||
        call.query_value("client_id").value_or("") != call.platform.client_id() || redirect.empty() ||
        call.query_value("code_challenge_method").value_or("") != "S256" ||
        call.query_value("code_challenge").value_or("").empty())
        return error_reply(400, "invalid_request");
    // The form names no action, so the query parameters arrive again with the post and pass the
    // same checks, while the password comes in the body.
    if (call.request.method != "POST")
        return authorization_form(401);
    if (!password_matches(field(call.form(), "password"), call.platform.authorization_password()))
        return authorization_form(403);
    const std::string account = call.platform.browser_account();
    if (account.empty())
        return error_reply(403, "access_denied");
    // The token request must later agree with what is stored here: the same redirect_uri, and a
    // code_verifier whose S256 hash equals the challenge.
    PendingCode pending;
    pending.account_id = account;
    pending.challenge = *call.query_value("code_challenge");
    pending.method = "S256";
    pending.redirect_uri = redirect;
    const std::string code = call.platform.accounts().issue_code(pending);
    // A redirect_uri that already has a query, such as "cb?x=1", gets "&code=", and a plain "cb"
    // gets "?code=". The state can then follow with "&" in both cases.
    std::string location =
        redirect + (redirect.find('?') == std::string::npos ? "?" : "&") + "code=" + percent_encode(code);
    if (const std::optional<std::string> state = call.query_value("state"))
        location += "&state=" + percent_encode(*state);
    ScriptedReply reply;
    reply.status = 302;
    reply.headers.emplace_back("Location", location);
    return reply;
}

ScriptedReply token(RouteCall& call)
{
    const auto form = call.form();
    if (field(form, "client_id") != call.platform.client_id())
        return error_reply(401, "invalid_client");
    PlatformAccounts& accounts = call.platform.accounts();
    const std::string grant = field(form, "grant_type");
    if (grant == "authorization_code") {
        const std::optional<PendingCode> pending = accounts.use_code(field(form, "code"));
        // The verifier ties this request to the one that began the sign-in, since only its hash
        // was sent to the authorisation page. Each mismatch gives the same answer.
        if (!pending || pending->redirect_uri != field(form, "redirect_uri") || pending->method != "S256" ||
            PlatformAccounts::s256(field(form, "code_verifier")) != pending->challenge)
            return error_reply(400, "invalid_grant");
        return tokens_reply(accounts, pending->account_id);
    }
    if (grant == "refresh_token") {
        const std::string account = accounts.use_refresh_token(field(form, "refresh_token"));
        if (account.empty())
            return error_reply(400, "invalid_grant");
        return tokens_reply(accounts, account);
    }
    return error_reply(400, "unsupported_grant_type");
}

// The document must already be known to be an object, as FindMember requires. A missing member and
// one of another type both give nullopt.
std::optional<std::string> string_member(const rapidjson::Document& document, const char* name)
{
    const auto at = document.FindMember(name);
    if (at == document.MemberEnd() || !at->value.IsString())
        return std::nullopt;
    return std::string(at->value.GetString(), at->value.GetStringLength());
}

ScriptedReply password_sign_in(RouteCall& call)
{
    // Any local user may reach a loopback port: the password road serves
    // only the user who runs the platform.
    if (!call.request.peer_uid || *call.request.peer_uid != ::geteuid())
        return error_reply(403, "access_denied");
    rapidjson::Document document;
    // The iterative parser does not recurse, so deeply nested input cannot exhaust the call stack.
    document.Parse<rapidjson::kParseIterativeFlag>(call.request.body.c_str(), call.request.body.size());
    if (document.HasParseError() || !document.IsObject())
        return error_reply(400, "invalid_request");
    const std::optional<std::string> user = string_member(document, "user");
    const std::optional<std::string> password = string_member(document, "password");
    if (!user || !password)
        return error_reply(400, "invalid_request");
    const std::optional<FakeAccount> account = call.platform.accounts().find_by_login(*user);
    // An unknown login and a wrong password get the same answer, and so does an id that names
    // another account.
    if (!account || account->password != *password)
        return error_reply(401, "invalid_credentials");
    const std::optional<std::string> id = string_member(document, "id");
    if (id && *id != account->id)
        return error_reply(401, "invalid_credentials");
    return json_reply(200,
                      "{\"token\":\"" + call.platform.accounts().issue_access_token(account->id) + "\"}");
}

// Revokes the token that carried this request; nothing here touches the account's refresh tokens.
ScriptedReply sign_out(RouteCall& call)
{
    call.platform.accounts().revoke_access_token(call.token);
    return json_reply(200, "{}");
}

} // namespace

// The public routes serve callers who have no token yet. Sign-out keeps the default access,
// because it needs the token it is to revoke.
void add_auth_routes(RouteTable& table)
{
    table.add("GET", "/oauth2/authorize", authorize, RouteAccess::Public);
    table.add("POST", "/oauth2/authorize", authorize, RouteAccess::Public);
    table.add("POST", "/oauth2/token", token, RouteAccess::Public);
    table.add("POST", "/api/auth", password_sign_in, RouteAccess::Public);
    table.add("DELETE", "/api/auth", sign_out);
}

} // namespace ruvedtest
