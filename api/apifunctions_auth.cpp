/*
 * Gets, renews and drops the access token through an OAuth token endpoint and a login endpoint.
 * Each login or renewal ends in an int: 0 for success, 1 for refused credentials, 2 for a deleted
 * user, 3 for payment required and 5 for the rest. Both token-endpoint calls take the same path: a
 * form body, a status check through token_refusal, then read_tokens on the 200 body. The two
 * logins install the new token with set_token, and oauthConnect also stores both tokens in the
 * configuration; refreshTokens only hands the new values back through its parameters.
 */
#include "api/apifunctions.h"

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "api/http_status_map.h"
#include "api/jsonparsing.h"
#include "api/jsonwriter.h"
#include "api/runtimecontext.h"
#include "api/tokenform.h"
#include "storage/configurationmanager.h"

#include <memory>

namespace {

const char* const deleted_user_line = "[API] (410) L'utilisateur a ete supprime";

void log_error(const std::string& text)
{
    logger::get_instance()->log(text, LoggingLevel::ERROR, guilogging::NO_GUI);
}

std::string translation(const char* key)
{
    return internationalizationmanager::get_instance()->get_translation_for(key);
}

// The two tokens of a token-endpoint answer; false unless both members are there.
bool read_tokens(const std::string& body, std::string& access, std::string& refresh)
{
    rapidjson::Document document;
    // IsObject is tested before FindMember, which rapidjson allows on an object only; an answer
    // such as [] stops here.
    if (!jsonparsing::parse(body, document) || !document.IsObject()) {
        logger::error_log("[API] jsonparsing::tokens : document JSON illisible");
        return false;
    }
    const auto a = document.FindMember("access_token");
    const auto r = document.FindMember("refresh_token");
    if (a == document.MemberEnd()) {
        logger::error_log("[API] jsonparsing::tokens : membre \"access_token\" absent");
        return false;
    }
    // The iterator may be dereferenced only after the MemberEnd test above. An empty string counts
    // as no token.
    if (!a->value.IsString() || a->value.GetStringLength() == 0) {
        logger::error_log("[API] jsonparsing::tokens : membre \"access_token\" de type invalide ou vide");
        return false;
    }
    access.assign(a->value.GetString(), a->value.GetStringLength());
    // The refresh token is optional at this level: absent or not a string, it comes back empty and
    // the result is still true. oauthConnect then refuses the answer, while refreshTokens keeps
    // the token it had.
    refresh.clear();
    if (r != document.MemberEnd()) {
        if (r->value.IsString())
            refresh.assign(r->value.GetString(), r->value.GetStringLength());
        else
            logger::error_log("[API] jsonparsing::tokens : membre \"refresh_token\" de type invalide");
    }
    return true;
}

// The result of a token-endpoint answer other than 200, with its log line; a
// 400 refuses the token only for a renewal.
int token_refusal(unsigned int status, bool renewal)
{
    const char* const invalid = "[API] (401) Le token est invalide";
    // A 400 on a first login returns 5 here, before the table; on a renewal it reaches the table
    // and gives 1, as a 401 does. A status without a row, say 500, gives the final 5.
    if (status == 400 && !renewal)
        return 5;
    return read_status(status,
                       {{400, 1, invalid},
                        {401, 1, invalid},
                        {402, 3, "TV2_PAYMENT_REQUIRED", status_line::error_key},
                        {410, 2, deleted_user_line}},
                       5);
}

void log_token_success(unsigned int status)
{
    logger::log("[API] (" + std::to_string(status) + ") Token rafraichi avec succes");
}

} // namespace

int apifunctions::oauthConnect(const QString& code, const QString& codeVerifier, QString& accessToken,
                               QString& refreshToken)
{
    const std::string body = tokenform::encode(tokenform::authorization_code_grant(
        runtimecontext::oauth_client_id(), code.toStdString(), codeVerifier.toStdString()));
    std::unique_ptr<http_response> response(api_client.request("/oauth2/token", http_client::POST, nullptr,
                                                               body, nullptr, basic_http_client::FORM));
    if (response->http_code != 200)
        return token_refusal(response->http_code, false);
    log_token_success(response->http_code);
    std::string access, refresh;
    if (!read_tokens(response->body, access, refresh) || refresh.empty())
        return 5;
    // Reached only with both tokens present, so a failed login leaves the caller's strings, the
    // client's token and the configuration as they were.
    accessToken = QString::fromStdString(access);
    refreshToken = QString::fromStdString(refresh);
    set_token(access);
    configurationmanager::get_instance()->setAccessToken(access);
    configurationmanager::get_instance()->setRefreshToken(refresh);
    return 0;
}

int apifunctions::refreshTokens(QString& accessToken, QString& refreshToken)
{
    const std::string body = tokenform::encode(
        tokenform::refresh_grant(runtimecontext::oauth_client_id(), refreshToken.toStdString()));
    std::unique_ptr<http_response> response(api_client.request("/oauth2/token", http_client::POST, nullptr,
                                                               body, nullptr, basic_http_client::FORM));
    if (response->http_code != 200)
        return token_refusal(response->http_code, true);
    log_token_success(response->http_code);
    std::string access, refresh;
    // Without a new access token the renewal failed; without a new refresh token the old one stays.
    if (!read_tokens(response->body, access, refresh))
        return 5;
    accessToken = QString::fromStdString(access);
    if (!refresh.empty())
        refreshToken = QString::fromStdString(refresh);
    return 0;
}

int apifunctions::authenticate(const std::string& id, const std::string& user, const std::string& password)
{
    jsonwriter writer(true);
    writer.add_string("user", user);
    writer.add_string("password", password);
    // The member is left out of the JSON altogether when there is no id, rather than sent empty.
    if (!id.empty())
        writer.add_string("id", id);
    std::unique_ptr<http_response> response(api_client.request(
        "/api/auth", http_client::POST, nullptr, writer.get_json(), nullptr, basic_http_client::JSON));
    if (response->http_code == 200) {
        const std::string token = jsonparsing::get_auth_token(response->body);
        // A 200 alone is not a login: without a token in the body the result is 5 and set_token is
        // not called.
        if (token.empty()) {
            log_error(translation("TV2_AUTHENTICATION_ERROR2"));
            return 5;
        }
        logger::log("[API] Le token est valide");
        set_token(token);
        return 0;
    }
    return read_status(response->http_code,
                       {{410, 2, deleted_user_line},
                        {402, 3, "TV2_PAYMENT_REQUIRED", status_line::error_key},
                        {401, 1, "[API] (401) Le token, le login ou le mot de passe est incorrect"}},
                       5);
}

bool apifunctions::deauthenticate()
{
    std::unique_ptr<http_response> response(
        api_client.request("/api/auth", http_client::DELETE, nullptr, "", nullptr, basic_http_client::JSON));
    if (response->http_code != 200)
        return false;
    // Done only once the platform has answered 200; on another status the token stays and the
    // caller gets false.
    set_token("");
    return true;
}
