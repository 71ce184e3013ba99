/*
 * Sends HTTP requests one at a time on top of http_client, adding the account, token and extra
 * header lines and checking what comes back. Each transfer follows the same path: target_url()
 * accepts or refuses the address, the progress callback is installed while the request is queued,
 * process_requests() runs it and get_response() hands over the answer. The callback feeds the
 * timer and notes a stop request; throw_if_interrupted() raises that stop once the transfer is
 * over. The progress context is a member shared by all transfers, so one object serves one call at
 * a time.
 */
#include "http/basic_http_client.h"
#include "http/callbacks_swap.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/jsonmethods.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/miscmethods.h"
#include "MiscClasses/threadinterruptions.h"
#include "http/header_text.h"
#include "http/request_url.h"
#include "http/transfertimer.h"
#include "storage/configurationmanager.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <rapidjson/document.h>
#include <string_view>

namespace {

// Used for log lines only, which is why DELETE may be shortened to DEL.
const char* method_name(http_client::method_type method)
{
    switch (method) {
    case http_client::HEAD:
        return "HEAD";
    case http_client::GET:
        return "GET";
    case http_client::POST:
        return "POST";
    case http_client::PUT:
        return "PUT";
    case http_client::DELETE:
        return "DEL";
    }
    return "???";
}

} // namespace

// `progress` and `line_views` are left out on purpose of sharing: the first points at the client
// that owns it, the second at texts of that client's last request. Both are filled again before
// they are used.
basic_http_client::basic_http_client(const basic_http_client& other)
    : client(other.client), bearer_token(other.bearer_token), authorization_line(other.authorization_line),
      base_url(other.base_url), parsed_base(other.parsed_base), interruptions(other.interruptions),
      interrupted(other.interrupted), header_checks(other.header_checks),
      additional_headers(other.additional_headers)
{
}

// Copies the same members as the constructor above; a new setting has to be added to both.
basic_http_client& basic_http_client::operator=(const basic_http_client& other)
{
    if (this != &other) {
        client = other.client;
        bearer_token = other.bearer_token;
        authorization_line = other.authorization_line;
        base_url = other.base_url;
        parsed_base = other.parsed_base;
        interruptions = other.interruptions;
        interrupted = other.interrupted;
        header_checks = other.header_checks;
        additional_headers = other.additional_headers;
    }
    return *this;
}

void basic_http_client::set_base_url(const std::string& url)
{
    base_url = url;
    if (!base_url.empty() && base_url.back() == '/')
        base_url.pop_back();
    parsed_base = request_url::base(base_url);
}

void basic_http_client::add_header_check(const std::string& name, const std::string& value)
{
    // Kept in lower case: the names of the answer's lines are compared without
    // regard to case and the refusal names them so.
    header_checks.emplace_back(conversions::to_lower(name), value);
}

// Line breaks are removed because one inside the token would start a header line of its own. The
// full line is kept as a member so that send() can refer to it without a copy. With an empty token
// the line still exists, but requests test bearer_token and do not send it.
void basic_http_client::set_token(const std::string& token)
{
    bearer_token = without_line_breaks(token);
    authorization_line = "Authorization: Bearer " + bearer_token;
}

void basic_http_client::set_interruptions(bool on)
{
    interruptions = on;
    // Switching either way also forgets a stop already noted, so it cannot end the next request.
    interrupted = false;
}

void basic_http_client::set_additional_headers(const std::list<std::string>& headers)
{
    additional_headers.clear();
    for (const std::string& line : headers)
        additional_headers.push_back(without_line_breaks(line));
}

std::string basic_http_client::without_line_breaks(const std::string& text)
{
    return header_text::without_line_breaks(text);
}

const std::string& basic_http_client::account_line()
{
    // Built again only when the user or the computer name changed: every
    // request carries it.
    struct built
    {
        std::string user;
        std::string computer;
        std::string text;
    };
    // One copy per thread, so no lock is needed. The returned reference stays valid on its thread,
    // but its text changes on a later call if one of the names has changed.
    thread_local built last;
    std::string user = configurationmanager::get_instance()->get_username();
    std::string computer = miscmethods::get_computer_name();
    // The empty test covers a thread's first call, where two empty names would equal the stored
    // ones and leave the line unbuilt. For user ann on computer pc1 the text is
    // "X-Tolvane-Account: ann (pc1)".
    if (last.text.empty() || user != last.user || computer != last.computer) {
        last.text = "X-Tolvane-Account: " + header_text::without_controls(user) + " (" +
                    header_text::without_controls(computer) + ")";
        last.user = std::move(user);
        last.computer = std::move(computer);
    }
    return last.text;
}

std::string basic_http_client::account_header()
{
    return account_line();
}

std::string basic_http_client::loggable_path(const std::string& path)
{
    // Keeps the query out of the log: /files?id=7 gives /files. Without a question mark find()
    // returns npos and the whole path is kept.
    return path.substr(0, path.find('?'));
}

// Returns the full URL, or an empty string for a refusal, which is logged here with the caller's
// name. Callers must test for empty before queuing anything.
std::string basic_http_client::target_url(const std::string& path, const char* caller) const
{
    bool https_or_loopback = false;
    const std::optional<std::string> url = parsed_base.build(path, https_or_loopback);
    if (!url) {
        logger::get_instance()->log(std::string("[Mis] ") + caller + " : chemin de requete refuse " +
                                        without_line_breaks(loggable_path(path)),
                                    LoggingLevel::WARN, guilogging::NO_GUI);
        return std::string();
    }
    // The token rule reads the URL the request goes to, not the base.
    if (bearer_token.empty() || https_or_loopback)
        return *url;
    logger::get_instance()->log(std::string("[Mis] ") + caller +
                                    " : adresse sans TLS refusee pour une requete authentifiee",
                                LoggingLevel::WARN, guilogging::NO_GUI);
    return std::string();
}

void basic_http_client::throw_if_interrupted(const std::string& function)
{
    if (!interrupted)
        return;
    // The flag and the stored exception are reset before the throw, since nothing after it would
    // run and the next request would be stopped too.
    interrupted = false;
    tolvaneexception stop = last_exception;
    last_exception = tolvaneexception();
    throw stop.add_function_call(function);
}

http_response* basic_http_client::request(const std::string& path, http_client::method_type method,
                                          const std::list<std::string>* headers, const std::string& body,
                                          transfertimer* timer, ContentType content)
{
    // No sink is given, so the answer's body is left to http_client's own handling.
    return send(path, method, headers, body, timer, content, nullptr, nullptr);
}

http_response* basic_http_client::request_into(const std::string& path, http_client::method_type method,
                                               const std::list<std::string>* headers, transfertimer* timer,
                                               ContentType content, http_client::data_fn sink,
                                               void* sink_data)
{
    // Sends no body; the incoming data goes to `sink`, called with `sink_data`.
    return send(path, method, headers, "", timer, content, sink, sink_data);
}

// The result is never null and belongs to the caller: a refused address, a request that was not
// queued and a missing answer all give a blank http_response. A stop request leaves by exception
// instead, and the unique_ptr then frees the answer.
http_response* basic_http_client::send(const std::string& path, http_client::method_type method,
                                       const std::list<std::string>* headers, const std::string& body,
                                       transfertimer* timer, ContentType content, http_client::data_fn sink,
                                       void* sink_data)
{
    // Views of texts that outlive the queuing: no line is copied before
    // http_client gathers them.
    std::vector<std::string_view>& lines = line_views;
    // The vector is a member so that its capacity is reused. Clearing it also drops the views left
    // by the previous request, whose texts may be gone.
    lines.clear();
    lines.emplace_back(account_line());
    if (headers)
        lines.insert(lines.end(), headers->begin(), headers->end());
    if (!bearer_token.empty())
        lines.emplace_back(authorization_line);
    // Any other content type adds no Accept line, and a type for the body is named only if there
    // is a body.
    if (content == JSON) {
        lines.emplace_back("Accept: application/json");
        if (!body.empty())
            lines.emplace_back("Content-Type: application/json; charset=utf-8");
    } else if (content == FORM) {
        lines.emplace_back("Accept: application/x-www-form-urlencoded");
        if (!body.empty())
            lines.emplace_back("Content-Type: application/x-www-form-urlencoded");
    }
    lines.insert(lines.end(), additional_headers.begin(), additional_headers.end());
    // Without a body no content type goes out: this keeps libcurl from adding
    // its form type to a body-less POST or DELETE.
    if (body.empty())
        lines.emplace_back("Content-Type:");

    unsigned int id = 0;
    bool queued = false;
    const std::string url = target_url(path, "basic_http_client::request");
    if (!url.empty()) {
        http_client::http_callback installed;
        installed.progress_function = &basic_http_client::progress_callback;
        installed.progress_data = &progress;
        installed.write_function = sink;
        installed.write_data = sink_data;
        // Filled before queuing, since the callback reads it during process_requests(), after this
        // block has ended; a local context would be gone by then. The timer also chooses the
        // direction: with one the downloaded bytes count, without one the uploaded bytes.
        progress = progress_context{this, timer, timer != nullptr, 0};
        callbacks_swap swap(client, installed);
        queued = client.async_request(id, url, method, lines, body);
    }
    if (!queued) {
        logger::get_instance()->log("[Mis] basic_http_client::request : Impossible de gnrer la requete",
                                    LoggingLevel::INFO, guilogging::NO_GUI);
        return new http_response();
    }
    // The transfer takes place here, and the call returns to collect the answer under the id given
    // at queuing.
    client.process_requests();
    std::unique_ptr<http_response> response(client.get_response(id));
    if (!response)
        response.reset(new http_response());
    // A stop request taken during this call ends it here, whether or not the
    // transfer was cut; it is never carried into a later request.
    throw_if_interrupted("basic_http_client::request()");

    // A failed header check is only logged here and the answer is still returned, whereas
    // upload_file() replaces it and download_file() reports failure.
    if (response->result == 0) {
        std::string error;
        if (!check_response_headers(response->headers, &error))
            logger::get_instance()->log("[Mis] basic_http_client::request " +
                                            std::string(method_name(method)) + " " + loggable_path(path) +
                                            " : " + error,
                                        LoggingLevel::INFO, guilogging::NO_GUI);
    }
    static const std::string error_prefix = "{\"error\":\"";
    // The prefix test spares the JSON parser all other bodies. {"error":"quota"} sets the error to
    // quota; a body with a space after the colon does not match and leaves it unset. The explicit
    // length keeps text that holds a null character whole.
    if (response->body.compare(0, error_prefix.size(), error_prefix) == 0) {
        rapidjson::Document document;
        if (jsonmethods::parse(document, response->body) && document.IsObject()) {
            const auto member = document.FindMember("error");
            if (member != document.MemberEnd() && member->value.IsString())
                response->error.assign(member->value.GetString(), member->value.GetStringLength());
        }
    }
    return response.release();
}

// Returns true only for a completed transfer with status 200 and accepted headers, so another
// success code such as 204 gives false. A stop request throws rather than returning false.
bool basic_http_client::download_file(const std::string& path, const std::string& local_file)
{
    const std::string url = target_url(path, "basic_http_client::download_file");
    if (url.empty())
        return false;
    std::list<std::string> lines;
    if (!bearer_token.empty())
        lines.push_back(authorization_line);
    lines.push_back("Content-Type: application/json; charset=utf-8");
    lines.push_back("Accept: application/json");
    lines.insert(lines.end(), additional_headers.begin(), additional_headers.end());
    lines.push_back(account_header());

    unsigned int id = 0;
    bool queued = false;
    {
        // Compression is off only while this request is queued; the former setting is put back at
        // once, whether or not the queuing worked.
        const bool compression = client.get_compression();
        client.set_compression(false);
        http_client::http_callback installed;
        installed.progress_function = &basic_http_client::progress_callback;
        installed.progress_data = &progress;
        // Marked as a download without a timer: the callback serves only to notice and act on a
        // stop request.
        progress = progress_context{this, nullptr, true, 0};
        callbacks_swap swap(client, installed);
        queued = client.async_download_file(id, url, http_client::GET, &lines, "", local_file);
        client.set_compression(compression);
    }
    if (!queued)
        return false;
    client.process_requests();
    std::unique_ptr<http_response> response(client.get_response(id));
    throw_if_interrupted("basic_http_client::download_file()");
    return response && response->result == 0 && response->http_code == 200 &&
           check_response_headers(response->headers, nullptr);
}

// Never returns null; the caller owns the answer. As in send(), the caller's own header lines come
// first and the blank answer stands for a request that could not be queued.
http_response* basic_http_client::upload_file(const std::string& path, http_client::method_type method,
                                              const std::list<std::string>* headers,
                                              const std::string& local_file)
{
    std::list<std::string> lines;
    if (headers)
        lines.insert(lines.end(), headers->begin(), headers->end());
    if (!bearer_token.empty())
        lines.push_back(authorization_line);
    lines.push_back("Accept: application/json");
    lines.insert(lines.end(), additional_headers.begin(), additional_headers.end());
    lines.push_back(account_header());

    unsigned int id = 0;
    bool queued = false;
    const std::string url = target_url(path, "basic_http_client::upload_file");
    if (!url.empty()) {
        http_client::http_callback installed;
        installed.progress_function = &basic_http_client::progress_callback;
        installed.progress_data = &progress;
        // Marked as an upload, so a stop is judged by the bytes sent, not by those received.
        progress = progress_context{this, nullptr, false, 0};
        callbacks_swap swap(client, installed);
        queued = client.async_upload_file(id, url, method, &lines, local_file);
    }
    if (!queued)
        return new http_response();
    client.process_requests();
    std::unique_ptr<http_response> response(client.get_response(id));
    if (!response)
        response.reset(new http_response());
    throw_if_interrupted("basic_http_client::upload_file()");
    if (check_response_headers(response->headers, nullptr))
        return response.release();
    // An answer that fails the check is not passed on: the caller gets a blank one, keeping only a
    // transfer error if there was one. The original is freed by its unique_ptr.
    auto* refused = new http_response();
    if (response->result != 0)
        refused->result = response->result;
    return refused;
}

namespace {

// The value of the last line named `name`: the one a table of the lines by
// name would keep.
std::optional<std::string_view> last_value(const std::list<std::string>& headers, std::string_view name)
{
    // Each match overwrites the one before, so a repeated header gives its last value. The view
    // points into the list's strings and must not outlive them.
    std::optional<std::string_view> found;
    for (const std::string& line : headers) {
        std::string_view line_name, value;
        if (header_text::split_header_line(std::string_view(line), line_name, value) &&
            header_text::same_name(line_name, name))
            found = value;
    }
    return found;
}

} // namespace

// Works in two ways: without `error` it stops at the first mismatch and just answers false; with
// it, it goes through all checks and describes every mismatch in one message.
bool basic_http_client::check_response_headers(const std::list<std::string>& headers,
                                               std::string* error) const
{
    const std::optional<std::string_view> content_type = last_value(headers, "content-type");
    // An HTML answer is refused before the registered checks, even if there are none.
    if (content_type && *content_type == "text/html") {
        if (error)
            *error = "erreur, reponse dans un format inattendu (HTML)";
        return false;
    }
    std::list<std::string> missing;
    std::list<std::string> invalid;
    // An empty expected value asks only that the header is present; otherwise the value must match
    // exactly, case included.
    for (const auto& [name, expected] : header_checks) {
        const std::optional<std::string_view> found = last_value(headers, name);
        if (!found) {
            if (!error)
                return false;
            missing.push_back("\"" + name + "\"");
        } else if (!expected.empty() && *found != expected) {
            if (!error)
                return false;
            invalid.push_back("\"" + name + "\"=\"" + std::string(*found) + "\" (\"" + expected +
                              "\" attendu)");
        }
    }
    // Without `error`, getting this far means that no check failed, as each mismatch has already
    // returned.
    if (!error)
        return true;
    if (missing.empty() && invalid.empty())
        return true;
    auto join = [](const std::list<std::string>& items) {
        std::string text;
        for (const std::string& item : items)
            text += (text.empty() ? "" : ", ") + item;
        return text;
    };
    // With x-a missing and x-b holding 1 instead of 2, the text reads: headers manquants: "x-a";
    // headers invalides: "x-b"="1" ("2" attendu).
    std::string text;
    if (!missing.empty())
        text = "headers manquants: " + join(missing);
    if (!invalid.empty())
        text += (text.empty() ? "" : "; ") + std::string("headers invalides: ") + join(invalid);
    *error = "erreur, " + text;
    return false;
}

// Called repeatedly during a transfer; returning anything but 0 makes libcurl abort it.
int basic_http_client::progress_callback(void* context, double dltotal, double dlnow, double ultotal,
                                         double ulnow)
{
    auto* ctx = static_cast<progress_context*>(context);
    if (!ctx || !ctx->owner)
        return 1;
    basic_http_client& owner = *ctx->owner;
    if (owner.interruptions) {
        if (!owner.interrupted) {
            // An exception must not pass through libcurl's C code, so it is stored and raised
            // later by throw_if_interrupted(). Once a stop is noted the question is not asked
            // again.
            try {
                threadinterruptions::get_instance()->should_i_stop();
            } catch (const tolvaneexception& stop) {
                owner.interrupted = true;
                owner.last_exception = stop;
            }
        }
        if (owner.interrupted) {
            // The transfer is cut only while its total is known and not yet reached: at 400 of
            // 1000 bytes it is aborted, at 1000 of 1000 or with a total of 0 it goes on. The
            // stored stop is thrown afterwards in each case.
            if (ctx->download && dltotal != 0 && dltotal > dlnow)
                return 1;
            if (!ctx->download && ultotal != 0 && ultotal > ulnow)
                return 1;
        }
    }
    if (ctx->timer) {
        const double now = ctx->download ? dlnow : ulnow;
        if (now != 0) {
            const auto count = static_cast<unsigned long long>(now);
            // libcurl gives running totals while the timer wants steps: totals of 300, 300 and
            // 1000 report 300, nothing, then 700. A total that does not grow is ignored, which
            // also keeps the unsigned subtraction from wrapping.
            if (count > ctx->reported) {
                ctx->timer->progress(static_cast<unsigned long>(count - ctx->reported), true);
                ctx->reported = count;
            }
        }
    }
    return 0;
}
