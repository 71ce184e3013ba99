#pragma once

#include "MiscClasses/tolvaneexception.h"
#include "http/http_client.h"
#include "http/request_url.h"

#include <list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class basic_http_client;
class transfertimer;

// The data handed to basic_http_client::progress_callback for the transfer in course.
struct progress_context
{
    basic_http_client* owner = nullptr;
    transfertimer* timer = nullptr;
    bool download = true; // which totals are watched
    unsigned long long reported = 0;
};

// The layer every platform request goes through: base URL, bearer token,
// the account header and the content headers on the way out; the required
// answer headers, the HTML check and the JSON "error" text on the way back;
// a stop request of the calling thread becomes a thrown tolvaneexception.
class basic_http_client
{
public:
    enum ContentType
    {
        JSON = 0,
        FORM = 1,
        NONE = 2
    };

    basic_http_client() = default;
    basic_http_client(const basic_http_client& other);
    basic_http_client& operator=(const basic_http_client& other);
    virtual ~basic_http_client() = default;

    http_client& get_client() { return client; }
    const http_client& get_client() const { return client; }

    void set_base_url(const std::string& url);
    const std::string& get_base_url() const { return base_url; }
    void add_header_check(const std::string& name, const std::string& value);
    void set_token(const std::string& token);
    std::string token() const { return bearer_token; }
    void set_interruptions(bool on);
    void set_additional_headers(const std::list<std::string>& headers);

    http_response* request(const std::string& path, http_client::method_type method,
                           const std::list<std::string>* headers, const std::string& body,
                           transfertimer* timer, ContentType content);
    // The same without a request body, the answer's body handed to `sink` as
    // it arrives instead of being kept in the response (large ranged reads).
    http_response* request_into(const std::string& path, http_client::method_type method,
                                const std::list<std::string>* headers, transfertimer* timer,
                                ContentType content, http_client::data_fn sink, void* sink_data);
    bool download_file(const std::string& path, const std::string& local_file);
    http_response* upload_file(const std::string& path, http_client::method_type method,
                               const std::list<std::string>* headers, const std::string& local_file);
    bool check_response_headers(const std::list<std::string>& headers, std::string* error) const;

    static int progress_callback(void* context, double dltotal, double dlnow, double ultotal, double ulnow);

    // "X-Tolvane-Account: <user> (<computer>)".
    static std::string account_header();
    // The same line, kept by the calling thread until the next call.
    static const std::string& account_line();
    // The text without CR and LF, so outside values cannot add header lines.
    static std::string without_line_breaks(const std::string& text);

protected:
    // The URL a request for `path` goes to, or "" (with a log line) when the
    // path is refused or a token would travel without TLS to a host other
    // than this machine.
    std::string target_url(const std::string& path, const char* caller) const;
    // The path as logged: without its query, which may carry codes or tokens.
    static std::string loggable_path(const std::string& path);
    http_response* send(const std::string& path, http_client::method_type method,
                        const std::list<std::string>* headers, const std::string& body, transfertimer* timer,
                        ContentType content, http_client::data_fn sink, void* sink_data);
    // Throws the stop request taken during the call that just ended, once.
    void throw_if_interrupted(const std::string& function);

    http_client client;
    std::string bearer_token;
    std::string authorization_line; // "Authorization: Bearer <token>"
    std::string base_url;
    request_url::base parsed_base;
    bool interruptions = false;
    bool interrupted = false;
    std::list<std::pair<std::string, std::string>> header_checks;
    std::list<std::string> additional_headers;
    tolvaneexception last_exception;
    progress_context progress;

private:
    std::vector<std::string_view> line_views; // the header lines of the request being queued
};
