/*
 * Reads the account, the public configuration, the platform version and the interface texts, and
 * turns HTTP statuses into the codes callers act on. The account read and the probe share
 * account_request, which also notes the platform's version in runtimecontext; the version check
 * sends its own request and stores the version itself. Language reads pass through langs_body,
 * which reduces a failure to an empty text. Each raw answer is held by a unique_ptr in the method
 * that uses it, so early returns free it.
 */
#include "api/apifunctions.h"
#include "api/http_status_map.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/jsonmethods.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/miscmethods.h"
#include "api/api_helpers.h"
#include "api/jsonparsing.h"
#include "api/runtimecontext.h"
#include "api/versiontext.h"
#include "http/header_text.h"
#include "http/httpmethods.h"

#include <memory>

namespace {

using api_helpers::version_header;

// An answer without the header leaves the version recorded earlier in place. Control characters
// are removed before the value is stored, as it comes from the network.
void record_platform_version(const http_response& response)
{
    std::string value;
    if (httpmethods::get_header(response.headers, version_header, &value))
        runtimecontext::set_platform_version(header_text::without_controls(value));
}

using api_helpers::log_info;

// The lines shared by the account read and the probe.
const char* const invalid_token_line = "[API] (401) get_account_infos token invalide";
const char* const payment_key = "TV2_PAYMENT_REQUIRED_NO_TOKEN";
const char* const forbidden_line = "[API] (403) get_account_infos acces non autorise";
const char* const unavailable_line = "[ERROR] La plateforme est indisponible. Code 503";

} // namespace

http_response* apifunctions::account_request(http_client::method_type method, const std::string& path) const
{
    http_response* response = api_client.request(path, method, nullptr, "", nullptr, basic_http_client::JSON);
    // Both tests are needed: a 200 whose transfer broke off has a non-zero result and must not
    // replace the recorded version.
    if (response->result == 0 && response->http_code == 200)
        record_platform_version(*response);
    return response;
}

std::pair<accountinfos*, accountreturntype::accountreturntype> apifunctions::get_account_infos() const
{
    std::unique_ptr<http_response> response(account_request(http_client::GET, "/api/account"));
    std::unique_ptr<accountinfos> account;
    // This value stays in two cases: a 200 whose body gives no account record, and a 302 that did
    // not arrive whole.
    accountreturntype::accountreturntype code = accountreturntype::OtherError;
    namespace acc = accountreturntype;
    const unsigned int status = response->http_code;
    if (status == 200) {
        account.reset(jsonparsing::get_account_infos(response->body));
        if (account)
            code = acc::Ok;
    } else if (status != 302 || response->result == 0) {
        // A 302 that did not come whole says nothing of the platform.
        code = read_status<acc::accountreturntype>(
            status,
            {{400, acc::InvalidToken, invalid_token_line},
             {401, acc::InvalidToken, invalid_token_line},
             {402, acc::PaymentRequired, payment_key, status_line::info_key},
             {403, acc::InvalidToken, forbidden_line, status_line::info},
             {503, acc::Unavailable, unavailable_line, status_line::info},
             {302, acc::PlatformDeleted, "[ERROR] La plateforme a ete supprimee. Code 302",
              status_line::info},
             {0, acc::NoAnswer}},
            acc::OtherError);
    }
    // Checked after the status mapping because it overrides whatever code was found, even Ok.
    // Dropping the record keeps the rule that a non-null account comes only with Ok.
    if (response->error == "C_CONNECT_TOLVANE_FORBIDDEN") {
        log_info("[ERROR] La plateforme n'autorise pas l'utilisation de Brindlecove Ruved");
        code = accountreturntype::ClientForbidden;
        account.reset();
    }
    // Ownership of the record passes to the caller here; the pointer is null for every code but
    // Ok.
    return {account.release(), code};
}

// A HEAD request brings no body, so the status alone decides. A 302 therefore ends as OtherError
// here, where the full read can report PlatformDeleted, and ClientForbidden is not among the
// results.
accountreturntype::accountreturntype apifunctions::ping() const
{
    std::unique_ptr<http_response> response(
        account_request(http_client::HEAD, "/api/account?_query=account.id"));
    namespace acc = accountreturntype;
    return read_status<acc::accountreturntype>(
        response->http_code,
        {{200, acc::Ok},
         {401, acc::InvalidToken, invalid_token_line},
         {403, acc::InvalidToken, forbidden_line, status_line::info},
         {402, acc::PaymentRequired, payment_key, status_line::info_key},
         {503, acc::Unavailable, unavailable_line, status_line::info},
         {0, acc::NoAnswer}},
        acc::OtherError);
}

serverconfig* apifunctions::get_server_config(serveranswer* answer) const
{
    std::unique_ptr<http_response> response(api_client.request("/api/publicconfig", http_client::GET, nullptr,
                                                               "", nullptr, basic_http_client::JSON));
    // Filled before the first return, so a caller that gets null can still tell what was asked and
    // how it failed.
    if (answer != nullptr) {
        answer->address = api_client.get_base_url() + "/api/publicconfig";
        // A status from a transfer that did not complete is reported as 0, the same as no answer:
        // a 200 cut off midway gives 0.
        answer->status = response->result == 0 ? response->http_code : 0;
        answer->failure = response->failure;
    }
    if (response->http_code != 200)
        return nullptr;
    std::unique_ptr<serverconfig> config(jsonparsing::get_server_config(response->body));
    if (!config)
        return nullptr;
    for (const std::string& line : response->headers) {
        // Matches the start of the line, with case counting. The first matching line wins, and
        // without one the version stays as the parser left it.
        if (line.compare(0, std::char_traits<char>::length(version_header), version_header) != 0)
            continue;
        const std::vector<std::string> parts = versiontext::split(line, ':');
        // Takes what follows the last colon of the header line.
        config->version = QString::fromStdString(header_text::without_controls(parts.back()));
        break;
    }
    return config.release();
}

ApiResponse apifunctions::check_platform_version(
    boost::tuples::tuple<unsigned int, unsigned int, unsigned int>* version) const
{
    std::unique_ptr<http_response> response(
        api_client.request("/api/account", http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
    std::string value;
    // The HTTP status is not tested: a complete 401 that carries the header is enough, so the
    // version can be checked without a valid token.
    if (response->result != 0 || !httpmethods::get_header(response->headers, version_header, &value))
        return OtherError;
    value = header_text::without_controls(value);
    // Stored before it is split, so runtimecontext holds the text even when it cannot be read as
    // three numbers.
    runtimecontext::set_platform_version(value);
    std::vector<std::string> parts = versiontext::split(value, '.');
    if (parts.size() < 3)
        return OtherError;
    // "6.1.1080-beta.2" splits into "6", "1", "1080-beta" and "2"; cutting the third part to
    // "1080" lets it be read as a number, and the beta then counts as 6.1.1080.
    if (parts.size() > 3 && conversions::to_lower(parts[2]).find("beta") != std::string::npos)
        parts[2] = parts[2].substr(0, parts[2].find("-beta"));
    unsigned int major = 0, minor = 0, patch = 0;
    if (!versiontext::read_three(parts[0], parts[1], parts[2], major, minor, patch))
        return OtherError;
    // Written for a version that is too old as well, so the caller can show it; on OtherError the
    // tuple is left untouched.
    if (version)
        *version = boost::tuples::make_tuple(major, minor, patch);
    const version_tuple minimum(minimum_platform_major, minimum_platform_minor, minimum_platform_patch);
    // A result of 1 means the minimum is the newer of the two: 6.1.1079 is too old, while 6.1.1080
    // passes.
    return miscmethods::compare_versions(minimum, version_tuple(major, minor, patch)) == 1 ? VersionTooOld
                                                                                           : Ok;
}

std::string apifunctions::langs_body(const std::string& language) const
{
    // The language travels with this one request and does not change the client's own headers.
    const std::list<std::string> headers{language_header(language)};
    std::unique_ptr<http_response> response(
        api_client.request("/api/lang", http_client::GET, &headers, "", nullptr, basic_http_client::JSON));
    return response->http_code == 200 ? response->body : std::string();
}

std::unordered_map<std::string, std::string> apifunctions::get_langs(const std::string& language) const
{
    std::unordered_map<std::string, std::string> texts;
    // An empty argument falls back to the object's language; "this" is needed because the
    // parameter hides the member.
    const std::string body = langs_body(language.empty() ? this->language : language);
    if (body.empty())
        return texts;
    // emplace keeps the first text when a name occurs twice.
    for (const auto& pair : jsonmethods::get_name_value_pairs(body))
        texts.emplace(pair.first, pair.second);
    return texts;
}

// Returns the body unparsed, in the object's language, or an empty string when the status was not
// 200.
std::string apifunctions::get_langs_json() const
{
    return langs_body(language);
}
