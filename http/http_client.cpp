/*
 * Runs HTTP exchanges over libcurl's multi interface. The async_ calls check and queue a request
 * through prepare_request, which ties an easy handle to an http_request record; process_requests
 * then blocks while it drives the queued transfers with poll. finalize_requests_processing settles
 * each outcome and moves the records to finished_requests, from where get_response hands out a
 * result once, by id, and gives the easy handle back to the pool. libcurl's callbacks hold raw
 * pointers to the records and to the client, so a record stays at one address while it changes
 * lists.
 */
#include "http/http_client.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/stoprequest.h"
#include "http/ca_store.h"
#include "http/header_text.h"
#include "http/receive_buffer.h"
#include "http/request_url.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdio>
#include <openssl/ssl.h>
#include <optional>
#include <random>

namespace {

// compare() clips its count to the text's length, so a text shorter than the prefix is unequal
// rather than out of range.
bool starts_with(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

using header_text::has_line_break;

// libcurl's transfer-info callback bridged to the double-typed progress
// function the client's callers supply.
// Each header line passes here before the header function in force sees it.
std::size_t header_bridge(char* data, std::size_t size, std::size_t count, void* context)
{
    auto* request = static_cast<http_request*>(context);
    if (!request || !data)
        return 0;
    const std::size_t n = size * count;
    // A line opening with a blank continues the header before it. The flag limits this branch to
    // one run per request, and later makes free_or_reuse_handle destroy the handle instead of
    // pooling it.
    if (n > 0 && (data[0] == ' ' || data[0] == '\t') && !request->folded_header) {
        request->folded_header = true;
        // The connection closes when this answer ends.
        curl_easy_setopt(request->easy_handle, CURLOPT_FORBID_REUSE, 1L);
    }
    // libcurl aborts the transfer when the count returned differs from the bytes given, so the
    // function in force has to account for the whole line.
    return request->header_function(data, size, count, request->header_data);
}

// libcurl calls this regularly during a transfer, also when no data moves, and any non-zero return
// ends it with CURLE_ABORTED_BY_CALLBACK. The stop request, the deadline and the pace are checked
// before the caller's progress function, so they hold whatever that function answers.
int xferinfo_bridge(void* data, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
{
    auto* request = static_cast<http_request*>(data);
    if (!request)
        return 0;
    // The program is ending: a call the platform holds open must not keep it.
    if (stoprequest::instance().requested()) {
        // The flag keeps the log to one line per request should libcurl call again before the
        // transfer is torn down.
        if (!request->stopped) {
            request->stopped = true;
            logger::warning_log("[HTTP] Requete interrompue par l'arret du programme");
        }
        return 1;
    }
    if (!request->deadline.allows(static_cast<long long>(dlnow + ulnow), std::chrono::steady_clock::now()))
        return 1;
    if (!request->pace.allows(static_cast<long long>(dlnow), !request->response_headers.empty(),
                              std::chrono::steady_clock::now()))
        return 1;
    if (!request->progress_function)
        return 0;
    return request->progress_function(request->progress_data, static_cast<double>(dltotal),
                                      static_cast<double>(dlnow), static_cast<double>(ultotal),
                                      static_cast<double>(ulnow));
}

// Appends to the full path, so the temporary file shares the target's folder and the final rename
// stays within one file system. The suffix takes 1 + 16 + 5 = 22 characters plus the terminator,
// which fits the 24 bytes. Each thread seeds its own generator once, so no lock is needed.
std::string temporary_name_for(const std::string& path)
{
    static thread_local std::mt19937_64 generator(std::random_device{}());
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.part", static_cast<unsigned long long>(generator()));
    return path + suffix;
}

// The table is indexed by the enumerator's value: a method added or moved in method_type needs the
// same change here and in the bound of 5.
const char* verb_of(http_client::method_type method)
{
    static const char* const names[] = {"HEAD", "GET", "POST", "PUT", "DELETE"};
    const int index = static_cast<int>(method);
    return index >= 0 && index < 5 ? names[index] : "?";
}

// "GET /api/folder/5": the path alone, the query (names, ids) left out.
std::string call_name(http_client::method_type method, const std::string& url)
{
    const std::size_t scheme = url.find("://");
    const std::size_t path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    const std::string rest = path == std::string::npos ? "/" : url.substr(path);
    return std::string(verb_of(method)) + " " + rest.substr(0, rest.find_first_of("?#"));
}

void reserve_announced_length(CURL* handle, std::string& body)
{
    // Stays -1 when the server announced no length, which is also what libcurl reports in that
    // case.
    curl_off_t announced = -1;
    if (handle && curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK)
        receive_buffer::reserve_for(static_cast<long long>(announced), body);
}

} // namespace

http_client::http_client() = default;

// Takes over the settings alone. The new client starts with no queued request and makes its own
// multi handle at its first request, as that handle's socket callback carries the address of its
// client.
http_client::http_client(const http_client& other)
{
    copy_settings(other);
}

http_client& http_client::operator=(const http_client& other)
{
    if (this != &other) {
        copy_settings(other);
        release_multi_handle();
        next_request_id = 0;
    }
    return *this;
}

// libcurl wants easy handles detached before the multi handle they belong to is cleaned up, so the
// pending ones are removed first and the multi handle goes last.
http_client::~http_client()
{
    for (CURL* handle : handle_pool)
        curl_easy_cleanup(handle);
    handle_pool.clear();
    for (auto& request : pending_requests) {
        if (multi_handle && request->easy_handle)
            curl_multi_remove_handle(multi_handle, request->easy_handle);
    }
    pending_requests.clear();
    finished_requests.clear();
    release_multi_handle();
}

// A setting added to the class has to be added here too, or copies silently lose it. The callbacks
// are not carried over: a copy uses its own.
void http_client::copy_settings(const http_client& other)
{
    proxy_host = other.proxy_host;
    proxy_port = other.proxy_port;
    proxy_type = other.proxy_type;
    proxy_user = other.proxy_user;
    proxy_password = other.proxy_password;
    tcp_no_delay = other.tcp_no_delay;
    tcp_keep_alive = other.tcp_keep_alive;
    keep_alive_idle = other.keep_alive_idle;
    keep_alive_interval = other.keep_alive_interval;
    user_agent = other.user_agent;
    adaptive_timeout = other.adaptive_timeout;
    timeout = other.timeout;
    timeout_step = other.timeout_step;
    timeout_max = other.timeout_max;
    low_speed_time = other.low_speed_time;
    call_deadline = other.call_deadline;
    max_send_speed = other.max_send_speed;
    max_recv_speed = other.max_recv_speed;
    compression = other.compression;
}

// The watched sockets belong to connections of this multi handle; once it is gone their numbers
// may be reused by other files, so the list is emptied with it.
void http_client::release_multi_handle()
{
    if (multi_handle) {
        curl_multi_cleanup(multi_handle);
        multi_handle = nullptr;
    }
    watched_sockets.clear();
}

void http_client::set_proxy(const std::string& host, unsigned int port, int type, const std::string& user,
                            const std::string& password)
{
    // An unusable host or port leaves the proxy set before in force; only no_proxy() removes it.
    if (host.empty() || port == 0 || port > 65535)
        return;
    // Host, user and password reach the proxy as text (CONNECT line, Basic
    // or digest answer).
    proxy_host = header_text::without_line_breaks(host);
    proxy_port = port;
    proxy_type = type;
    proxy_user = header_text::without_line_breaks(user);
    proxy_password = header_text::without_line_breaks(password);
}

void http_client::no_proxy()
{
    // The empty host is what prepare_request reads as "no proxy"; the other fields merely return
    // to neutral values.
    proxy_host.clear();
    proxy_port = 0;
    proxy_type = 1;
    proxy_user.clear();
    proxy_password.clear();
}

void http_client::set_tcp_keep_alive(unsigned long long idle, unsigned long long interval)
{
    // A zero changes nothing, so an earlier valid setting stays; no_tcp_keep_alive() is the way to
    // turn probes off.
    if (idle == 0 || interval == 0)
        return;
    tcp_keep_alive = true;
    keep_alive_idle = idle;
    keep_alive_interval = interval;
}

void http_client::no_tcp_keep_alive()
{
    tcp_keep_alive = false;
    keep_alive_idle = 0;
    keep_alive_interval = 0;
}

// Stored unchecked: prepare_request tests for line breaks at each use and then sends no user agent
// rather than refusing the request.
void http_client::set_user_agent(const std::string& agent)
{
    user_agent = agent;
}

// A fixed value that get_response never raises. Zero sets no libcurl time-out in prepare_request,
// which then relies on call_deadline.
void http_client::set_timeout(unsigned long long seconds)
{
    adaptive_timeout = false;
    timeout = seconds;
    timeout_step = 0;
    timeout_max = 0;
}

// Sets the starting value; get_response adds the step after each timed-out answer, up to the
// maximum, and later requests use the raised value.
void http_client::set_adaptative_timeout(unsigned long long initial, unsigned long long step,
                                         long long maximum)
{
    adaptive_timeout = true;
    timeout = initial;
    timeout_step = step;
    timeout_max = maximum;
}

// Null pointers are skipped. In adaptive mode the current value includes the growth so far, not
// the initial setting.
void http_client::get_timeout(unsigned long long* current, unsigned long long* step, long long* maximum) const
{
    if (current)
        *current = timeout;
    if (step)
        *step = timeout_step;
    if (maximum)
        *maximum = timeout_max;
}

namespace {

// The lines as views (null stays null); the list outlives the queuing call.
std::optional<std::vector<std::string_view>> views_of(const std::list<std::string>* headers)
{
    if (!headers)
        return std::nullopt;
    return std::vector<std::string_view>(headers->begin(), headers->end());
}

// The result points into the optional, so callers keep it in a named local until prepare_request
// returns; a null pointer means no header list was given.
const std::vector<std::string_view>* pointer_to(const std::optional<std::vector<std::string_view>>& views)
{
    return views ? &*views : nullptr;
}

} // namespace

bool http_client::async_request(unsigned int& id, const std::string& url, method_type method,
                                const std::list<std::string>* headers, const std::string& body)
{
    const auto views = views_of(headers);
    return prepare_request(id, url, method, pointer_to(views), body, false, false, "", nullptr);
}

bool http_client::async_request(unsigned int& id, const std::string& url, method_type method,
                                const std::vector<std::string_view>& headers, const std::string& body)
{
    return prepare_request(id, url, method, &headers, body, false, false, "", nullptr);
}

bool http_client::async_request(unsigned int& id, const std::string& url, method_type method,
                                const std::list<std::string>* headers, unsigned long body_size)
{
    // Only the length is known here, so the bytes have to come from callbacks.read_function:
    // request_callback finds no body and aborts.
    const auto views = views_of(headers);
    return prepare_request(id, url, method, pointer_to(views), "", false, false, "", &body_size);
}

bool http_client::async_upload_file(unsigned int& id, const std::string& url, method_type method,
                                    const std::list<std::string>* headers, const std::string& file_path)
{
    const auto views = views_of(headers);
    return prepare_request(id, url, method, pointer_to(views), "", true, false, file_path, nullptr);
}

bool http_client::async_download_file(unsigned int& id, const std::string& url, method_type method,
                                      const std::list<std::string>* headers, const std::string& body,
                                      const std::string& file_path)
{
    const auto views = views_of(headers);
    return prepare_request(id, url, method, pointer_to(views), body, false, true, file_path, nullptr);
}

// Made at the first request and kept, since the multi handle holds the connections that later
// requests can reuse.
bool http_client::init_multi_handle()
{
    if (multi_handle)
        return true;
    multi_handle = curl_multi_init();
    if (!multi_handle)
        return false;
    curl_multi_setopt(multi_handle, CURLMOPT_PIPELINING, 1L);
    // Transfers beyond ten connections wait inside libcurl until one is free.
    curl_multi_setopt(multi_handle, CURLMOPT_MAX_TOTAL_CONNECTIONS, 10L);
    curl_multi_setopt(multi_handle, CURLMOPT_SOCKETFUNCTION, &http_client::socket_callback);
    // The client's address is given to libcurl, so the client must stay in place as long as the
    // multi handle exists.
    curl_multi_setopt(multi_handle, CURLMOPT_SOCKETDATA, this);
    return true;
}

CURL* http_client::create_or_reuse_handle()
{
    if (!handle_pool.empty()) {
        CURL* handle = handle_pool.front();
        handle_pool.pop_front();
        return handle;
    }
    return curl_easy_init();
}

// The reset clears the options, and with them the pointers to the finished record, before another
// request takes the handle. A full pool or an answer with a folded header destroys it instead. The
// request's pointer is nulled so that the handle has one owner.
void http_client::free_or_reuse_handle(http_request& request)
{
    if (!request.easy_handle)
        return;
    if (handle_pool.size() >= max_pooled_handles || request.folded_header) {
        curl_easy_cleanup(request.easy_handle);
    } else {
        curl_easy_reset(request.easy_handle);
        handle_pool.push_back(request.easy_handle);
    }
    request.easy_handle = nullptr;
}

// Arguments are checked before anything is opened or allocated: a file upload excludes a download
// and a memory body, and body_size excludes a body. The record is complete before its handle joins
// the multi handle, and "id" is written only on success.
bool http_client::prepare_request(unsigned int& id, const std::string& url, method_type method,
                                  const std::vector<std::string_view>* headers, const std::string& body,
                                  bool upload_from_file, bool download_to_file, const std::string& file_path,
                                  const unsigned long* body_size)
{
    // A NUL would cut the URL libcurl reads; CR/LF would start a new line.
    if (url.empty() || request_url::has_forbidden_byte(url))
        return false;
    if ((upload_from_file || download_to_file) && file_path.empty())
        return false;
    if (upload_from_file && download_to_file)
        return false;
    if (upload_from_file && !body.empty())
        return false;
    if (body_size && !body.empty())
        return false;
    // A header line with a line break would smuggle extra headers.
    if (headers && std::any_of(headers->begin(), headers->end(), has_line_break))
        return false;
    if (!init_multi_handle())
        return false;

    // The number is consumed even when a later step fails, so ids can have gaps.
    auto request = std::make_unique<http_request>(static_cast<unsigned int>(next_request_id++));
    unsigned long long size = 0;
    if (upload_from_file) {
        request->transfer = std::make_unique<http_request::file_transfert>();
        request->transfer->upload = true;
        request->transfer->file = std::make_unique<fileaccess>();
        // Opened before a handle is taken, so an unreadable file fails at queuing time with
        // nothing to undo in libcurl.
        if (!request->transfer->file->open(file_path, fileopenmode::READ, filesharemode::EXCLUSIVE,
                                           filecreatemode::OPEN_EXISTING)) {
            request->transfer->file.reset();
            return false;
        }
        request->transfer->path = file_path;
        request->transfer->size = genericfilesystem::get_file_size(file_path);
        size = request->transfer->size;
    } else {
        if (body_size) {
            size = *body_size;
        } else if (!body.empty()) {
            // The copy lets the caller's string go away before process_requests sends it.
            request->body = std::make_unique<std::vector<char>>(body.begin(), body.end());
            request->body_size = static_cast<unsigned int>(body.size());
            size = body.size();
        }
        if (download_to_file) {
            // The answer goes to a fresh file next to the target and replaces it
            // only once complete, so a failed download never clobbers it.
            request->transfer = std::make_unique<http_request::file_transfert>();
            request->transfer->download = true;
            request->transfer->path = file_path;
            request->transfer->file = std::make_unique<fileaccess>();
            const std::string temporary = temporary_name_for(file_path);
            // Private until complete: others cannot read or change it meanwhile.
            if (!request->transfer->file->open(temporary, fileopenmode::WRITE, filesharemode::EXCLUSIVE,
                                               filecreatemode::CREATE_NEW, 0600)) {
                request->transfer->file.reset();
                return false;
            }
            request->transfer->temporary_path = temporary;
        }
    }

    CURL* handle = create_or_reuse_handle();
    if (!handle)
        return false;
    request->easy_handle = handle;

    const bool https = starts_with(url, "https");
    if (https) {
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        // A caller's own context function replaces ours completely; libcurl's usual authorities
        // are then left configured, as ours is not there to bring the store.
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION,
                         callbacks.ssl_ctx_function ? callbacks.ssl_ctx_function
                                                    : &http_client::ssl_ctx_callback);
        // Our context callback brings the process's store, libcurl's own
        // authorities included: libcurl would read its bundle again for
        // every new connection.
        if (!callbacks.ssl_ctx_function) {
            curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
            curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
        }
    }
    switch (method) {
    case HEAD:
        // With this option libcurl passes the header lines to the write function as well, so the
        // body of a HEAD answer holds the header text.
        curl_easy_setopt(handle, CURLOPT_HEADER, 1L);
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
        break;
    case GET:
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        break;
    case POST:
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        // An explicit size, zero included, lets libcurl announce a Content-Length; without one it
        // would send a body of unknown length in chunks.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        break;
    case PUT:
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
        break;
    // CUSTOMREQUEST changes only the verb sent. The POST set-up underneath is what lets a DELETE
    // carry a body through the read function.
    case DELETE:
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    }
    // The program's proxy settings decide alone: libcurl would otherwise take
    // http_proxy and its kin from the environment. A plain-http request to
    // this machine (where a token may travel in clear) never leaves it.
    const bool through_proxy = !proxy_host.empty() && (https || !request_url::is_loopback(url));
    if (!through_proxy) {
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    } else {
        curl_easy_setopt(handle, CURLOPT_PROXY, proxy_host.c_str());
        curl_easy_setopt(handle, CURLOPT_PROXYPORT, static_cast<long>(proxy_port));
        long type = -1;
        // The 4A and HOSTNAME forms send the host name for the proxy to resolve, the other two
        // SOCKS forms resolve it here. An unlisted type leaves libcurl's default, an HTTP proxy.
        switch (proxy_type) {
        case 1:
            type = CURLPROXY_HTTP;
            break;
        case 2:
            type = CURLPROXY_SOCKS4;
            break;
        case 3:
            type = CURLPROXY_SOCKS4A;
            break;
        case 4:
            type = CURLPROXY_SOCKS5;
            break;
        case 5:
            type = CURLPROXY_SOCKS5_HOSTNAME;
            break;
        default:
            break;
        }
        if (type >= 0)
            curl_easy_setopt(handle, CURLOPT_PROXYTYPE, type);
        // An HTTP proxy is asked to open a CONNECT tunnel, inside which TLS runs end to end with
        // the server; plain http requests are handed to the proxy as they are.
        if (proxy_type == 1 && https)
            curl_easy_setopt(handle, CURLOPT_HTTPPROXYTUNNEL, 1L);
        if (!proxy_user.empty()) {
            curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, proxy_user.c_str());
            curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, proxy_password.c_str());
            // libcurl first asks without credentials to learn which methods the proxy offers, then
            // picks the strongest; a body already begun may have to be rewound through the seek
            // function.
            curl_easy_setopt(handle, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
        }
    }
    if (tcp_no_delay)
        curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
    if (tcp_keep_alive) {
        curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, static_cast<long>(keep_alive_idle));
        curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, static_cast<long>(keep_alive_interval));
    }
    // libcurl also decodes the answer, so the write function receives plain bytes, while an
    // announced length counts the compressed ones.
    if (compression)
        curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "deflate,gzip");
    if (!user_agent.empty() && !has_line_break(user_agent))
        curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str());
    if (timeout != 0) {
        // The adaptive time-out bounds the whole exchange, answer included; a
        // fixed one (long polls, transfers whose length follows their size)
        // leaves the whole to the ten-hour bound and the pace guard.
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, adaptive_timeout ? static_cast<long>(timeout) : 36000L);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout));
        // A transfer capped near 1024 bytes a second would fall below that floor through its own
        // cap and be cut off. With both caps at 512, for instance, the floor drops to 10; a cap of
        // 0 means unlimited and keeps 1024.
        const bool slow_caps =
            max_send_speed != 0 && max_recv_speed != 0 && max_send_speed <= 1024 && max_recv_speed <= 1024;
        const long min_rate = slow_caps ? 10L : 1024L;
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, min_rate);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout));
        request->pace.min_rate = min_rate;
        // The window never outlasts the time-out: a low_speed_time of 60 with a time-out of 30
        // gives 30 seconds.
        request->pace.window_s =
            static_cast<long long>(std::min<unsigned long long>(low_speed_time, timeout));
    }
    request->call = call_name(method, url);
    // The figure get_response quotes in its log line when the call runs out of time.
    request->limit_s = timeout != 0 ? timeout : call_deadline;
    if (timeout == 0)
        request->deadline.limit_s = static_cast<long long>(call_deadline);
    if (max_send_speed != 0)
        curl_easy_setopt(handle, CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(max_send_speed));
    if (max_recv_speed != 0)
        curl_easy_setopt(handle, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(max_recv_speed));

    // "Expect:" without value: libcurl never waits for a 100-continue before the body.
    gathered_lines.clear();
    // The views point into the caller's strings, which live until this call returns; the vector is
    // a member so that its storage serves again for the next request.
    gathered_lines.emplace_back("Expect:");
    if (headers)
        gathered_lines.insert(gathered_lines.end(), headers->begin(), headers->end());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, request->set_header_lines(gathered_lines));
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Larger receive pieces: fewer callbacks and file calls on fast links.
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 102400L);

    http_request* const record = request.get();
    // Function and data pointer are switched together: ours cast the pointer back to http_request,
    // so they must get the record, and a caller's function must get the caller's data.
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION,
                     callbacks.write_function ? callbacks.write_function : &http_client::response_callback);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, callbacks.write_function ? callbacks.write_data : record);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION,
                     callbacks.read_function ? callbacks.read_function : &http_client::request_callback);
    curl_easy_setopt(handle, CURLOPT_READDATA, callbacks.read_function ? callbacks.read_data : record);
    curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION,
                     callbacks.seek_function ? callbacks.seek_function : &http_client::seek_callback);
    curl_easy_setopt(handle, CURLOPT_SEEKDATA, callbacks.seek_function ? callbacks.seek_data : record);
    // Progress reports are off by default in libcurl. Without this line xferinfo_bridge would not
    // run, and stop requests, the deadline and the pace guard would have no effect.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    // Kept in the record rather than given to libcurl, since the bridge has to run first; the
    // header function below follows the same scheme.
    record->progress_function =
        callbacks.progress_function ? callbacks.progress_function : &http_client::progress_callback;
    record->progress_data = callbacks.progress_function ? callbacks.progress_data : record;
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &xferinfo_bridge);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, record);
    record->header_function =
        callbacks.header_function ? callbacks.header_function : &http_client::header_callback;
    record->header_data = callbacks.header_function ? callbacks.header_data : record;
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &header_bridge);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, record);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A redirect comes back to the caller as its 3xx code. For a file download that is not a
    // success code, so the target stays untouched.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);

    // The handle is detached before it returns to the pool, so that a pooled handle is never still
    // known to the multi handle. The record then ends with the local pointer.
    if (curl_multi_add_handle(multi_handle, handle) != CURLM_OK) {
        curl_multi_remove_handle(multi_handle, handle);
        free_or_reuse_handle(*request);
        return false;
    }
    id = request->id;
    pending_requests.push_back(std::move(request));
    return true;
}

// Blocks until no transfer is running or the loop fails. Either way the requests are finalized, so
// afterwards each one queued has a result for get_response.
void http_client::process_requests()
{
    if (!init_multi_handle())
        return;
    // Status 1 is under way, 2 answered, 3 failed; finalizing turns a leftover 1 into 3.
    for (auto& request : pending_requests)
        request->status = 1;
    int running = 0;
    // The time-out action with no socket is what starts the newly added transfers; libcurl then
    // reports the sockets to watch through socket_callback.
    bool ok = curl_multi_socket_action(multi_handle, CURL_SOCKET_TIMEOUT, 0, &running) == CURLM_OK;
    while (ok && running != 0) {
        long wait = 1000;
        long timer = -1;
        // libcurl's own timer sets the wait when it is short: 300 stays 300 ms, while 5000, or -1
        // for no timer, becomes 1000 so that the progress functions still get their turn. With no
        // socket to watch yet, poll merely sleeps that long.
        if (curl_multi_timeout(multi_handle, &timer) == CURLM_OK && timer >= 0)
            wait = timer < 2000 ? timer : 1000;
        // Poll (not select): no limit on descriptor numbers, and a signal is not an error.
        const int ready = ::poll(watched_sockets.data(), watched_sockets.size(), static_cast<int>(wait));
        if (ready < 0 && errno != EINTR)
            break;
        // Zero (the wait ran out) and an interrupted poll both take the second path, as neither
        // names a ready socket.
        ok = ready > 0 ? run_ready_sockets(running) : run_every_transfer(running);
    }
    finalize_requests_processing();
}

// libcurl calls this from inside its socket actions whenever its interest in a socket changes. The
// list holds one entry per socket, so a repeated call updates the events instead of adding a
// second entry.
int http_client::socket_callback(CURL*, curl_socket_t socket, int what, void* client, void*)
{
    std::vector<pollfd>& watched = static_cast<http_client*>(client)->watched_sockets;
    const auto found =
        std::find_if(watched.begin(), watched.end(), [socket](const pollfd& p) { return p.fd == socket; });
    if (what == CURL_POLL_REMOVE) {
        if (found != watched.end())
            watched.erase(found);
        return 0;
    }
    // CURL_POLL_INOUT is both bits together, so the two tests cover it without a case of its own.
    const short events =
        static_cast<short>(((what & CURL_POLL_IN) ? POLLIN : 0) | ((what & CURL_POLL_OUT) ? POLLOUT : 0));
    if (found != watched.end())
        found->events = events;
    else
        watched.push_back(pollfd{socket, events, 0});
    return 0;
}

bool http_client::run_ready_sockets(int& running)
{
    // The events as libcurl's own check reads them; the list may change
    // while libcurl runs, so it is read first.
    std::vector<std::pair<curl_socket_t, int>> ready;
    for (const pollfd& p : watched_sockets) {
        int bits = 0;
        // A hang-up or an error also counts as readable on a socket watched for input: POLLHUP
        // alone gives IN and ERR, so that libcurl reads what is left and finds the end.
        if ((p.events & POLLIN) && (p.revents & (POLLIN | POLLERR | POLLHUP)))
            bits |= CURL_CSELECT_IN;
        if ((p.events & POLLOUT) && (p.revents & POLLOUT))
            bits |= CURL_CSELECT_OUT;
        if (p.revents & (POLLERR | POLLHUP | POLLPRI | POLLNVAL))
            bits |= CURL_CSELECT_ERR;
        if (bits)
            ready.emplace_back(p.fd, bits);
    }
    for (const auto& [socket, bits] : ready) {
        if (curl_multi_socket_action(multi_handle, socket, bits, &running) != CURLM_OK)
            return false;
    }
    return true;
}

bool http_client::run_every_transfer(int& running)
{
    // A quiet spell: every transfer runs, as each waits on its time-outs and
    // its progress function (which carries stop requests) at least once a
    // second. Events unknown (0): libcurl looks at the socket itself.
    std::vector<curl_socket_t> sockets;
    // Only the numbers are copied, before the first action, because socket_callback can add or
    // erase entries while libcurl runs.
    sockets.reserve(watched_sockets.size());
    for (const pollfd& p : watched_sockets)
        sockets.push_back(p.fd);
    for (curl_socket_t socket : sockets) {
        if (curl_multi_socket_action(multi_handle, socket, 0, &running) != CURLM_OK)
            return false;
    }
    // Also runs transfers that have no socket yet, such as those still resolving a name, and fires
    // expired timers.
    return curl_multi_socket_action(multi_handle, CURL_SOCKET_TIMEOUT, 0, &running) == CURLM_OK;
}

// Works in two passes: first libcurl's messages set the status of the requests that ended, then
// the whole queue is emptied, those without a message included. After it pending_requests is
// empty.
void http_client::finalize_requests_processing()
{
    int left = 0;
    // A message is valid only until its handle is removed from the multi handle, so the results
    // are copied into the records here and the removals wait for the second pass.
    while (CURLMsg* message = curl_multi_info_read(multi_handle, &left)) {
        if (!message->easy_handle)
            continue;
        auto found = std::find_if(pending_requests.begin(), pending_requests.end(),
                                  [&](const auto& r) { return r->easy_handle == message->easy_handle; });
        if (found == pending_requests.end())
            continue;
        http_request& request = **found;
        if (message->msg != CURLMSG_DONE) {
            request.status = 3;
        } else if (message->data.result != CURLE_OK) {
            request.status = 3;
            request.set_curl_status(message->data.result);
        } else {
            long code = 0;
            const CURLcode info = curl_easy_getinfo(request.easy_handle, CURLINFO_RESPONSE_CODE, &code);
            // A code of 0 means no HTTP answer was received. Any other code, 404 or 500 too,
            // counts as answered, and judging it is left to the caller.
            if (info != CURLE_OK || code == 0) {
                request.status = 3;
                if (info != CURLE_OK)
                    request.set_curl_status(info);
            } else {
                request.http_code = static_cast<unsigned int>(code);
                request.status = 2;
                request.set_curl_status(CURLE_OK);
            }
        }
    }
    while (!pending_requests.empty()) {
        std::unique_ptr<http_request> request = std::move(pending_requests.front());
        pending_requests.pop_front();
        // Reached when the loop broke off on a poll or libcurl error. With no curl_status
        // recorded, get_response reports result 4.
        if (request->status != 2 && request->status != 3)
            request->status = 3;
        if (request->easy_handle)
            curl_multi_remove_handle(multi_handle, request->easy_handle);
        if (request->transfer) {
            http_request::file_transfert& transfer = *request->transfer;
            if (transfer.download) {
                // Flush, mode, close and rename follow in this order, so the target's name appears
                // only on a file fully written and with its final permissions. A failed step turns
                // the answer into a failure and skips the rename.
                if (request->status == 2 && !transfer.flush())
                    request->status = 3;
                // Leaving our private file: the mode a new file of the folder would get.
                if (request->status == 2 && transfer.file &&
                    !transfer.file->set_permissions(fileaccess::new_file_mode()))
                    request->status = 3;
                transfer.close_file();
                // An error page is written to the temporary file too, but never takes the target's
                // place: a 404 keeps status 2 and its code, and the file is dropped below.
                const bool complete =
                    request->status == 2 && request->http_code >= 200 && request->http_code < 300;
                if (complete) {
                    boost::system::error_code ec;
                    // The rename replaces an existing target in one step. Clearing the temporary
                    // name afterwards tells the record that it has nothing left to delete.
                    boost::filesystem::rename(transfer.temporary_path, transfer.path, ec);
                    if (ec)
                        request->status = 3;
                    else
                        transfer.temporary_path.clear();
                }
            }
            request->transfer.reset(); // closes the file, drops an unfinished temporary file
        }
        finished_requests.push_back(std::move(request));
    }
}

// The caller owns the returned object. Null means the id is unknown, still pending or already
// collected, since the record is erased here. Results are 0 for an answer with any HTTP code, 1
// for a time-out, 2 for a call stopped by a callback and 4 for other failures.
http_response* http_client::get_response(unsigned int id)
{
    auto found = std::find_if(finished_requests.begin(), finished_requests.end(),
                              [id](const auto& r) { return r->id == id; });
    if (found == finished_requests.end())
        return nullptr;
    http_request& request = **found;
    auto* response = new http_response();
    if (request.status == 2) {
        response->http_code = request.http_code;
        // The request is dropped below.
        response->headers = std::move(request.response_headers);
        response->body = std::move(request.response_body);
        response->result = 0;
    } else if (!request.curl_status) {
        response->result = 4;
    } else if (*request.curl_status == CURLE_OPERATION_TIMEDOUT ||
               (*request.curl_status == CURLE_ABORTED_BY_CALLBACK &&
                (request.pace.too_slow || request.deadline.passed))) {
        // Two sources lead here: libcurl's own time-outs, and our pace and deadline guards, which
        // libcurl can report only as a callback abort. Their flags tell them from a stop request
        // or a cancelling progress function, which give 2 below.
        response->result = 1;
        logger::get_instance()->log("[Mis] Une requete a timeout ", LoggingLevel::WARN, guilogging::NO_GUI);
        const std::string reason =
            request.pace.too_slow
                ? "debit trop faible pendant " + std::to_string(request.pace.window_s) + " s"
                : "delai de " + std::to_string(request.limit_s) + " s depasse";
        logger::warning_log("[HTTP] " + request.call + " : " + reason + ", appel abandonne");
        if (adaptive_timeout) {
            // With 30, a step of 15 and a maximum of 60, successive time-outs give 45, 60 and then
            // 60 again. The new value applies to requests prepared from now on; those already
            // queued keep theirs.
            const unsigned long long grown = timeout + timeout_step;
            const unsigned long long ceiling =
                timeout_max < 0 ? 0 : static_cast<unsigned long long>(timeout_max);
            timeout = std::min(grown, ceiling);
        }
    } else if (*request.curl_status == CURLE_ABORTED_BY_CALLBACK) {
        response->result = 2;
    } else {
        response->result = 4;
    }
    // A request that failed after a complete transfer, for instance on the rename, has CURLE_OK
    // here and so gets result 4 without a text.
    if (response->result != 0 && request.curl_status && *request.curl_status != CURLE_OK)
        response->failure = curl_easy_strerror(*request.curl_status);
    // The handle is handed back before the erase, which destroys the record and ends the use of
    // "request".
    free_or_reuse_handle(request);
    finished_requests.erase(found);
    return response;
}

// Keeps the status line and the header lines without their line ends, while the blank line closing
// the block is dropped. The count returned includes the bytes trimmed, as libcurl would take a
// smaller one for an error.
std::size_t http_client::header_callback(char* data, std::size_t size, std::size_t count, void* request)
{
    auto* r = static_cast<http_request*>(request);
    if (!r || !data)
        return 0;
    std::string line(data, size * count);
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (!line.empty())
        r->response_headers.push_back(line);
    return size * count;
}

std::size_t http_client::response_callback(char* data, std::size_t size, std::size_t count, void* request)
{
    auto* r = static_cast<http_request*>(request);
    if (!r || !data)
        return 0;
    const std::size_t n = size * count;
    if (n == 0)
        return 0;
    // On a failed or short write the count differs from n, and libcurl ends the transfer with a
    // write error instead of leaving a gap in the file.
    if (r->transfer && r->transfer->download) {
        std::size_t written = 0;
        return r->transfer->write_to_file(n, data, written) ? written : 0;
    }
    // An empty body marks the first piece, the moment when the length is known and nothing has to
    // be moved.
    if (r->response_body.empty())
        reserve_announced_length(r->easy_handle, r->response_body);
    r->response_body.append(data, n);
    return n;
}

// Feeds the upload from the file or from the memory body. Returning 0 tells libcurl that the data
// has ended, so a read failure must use the abort value, or a cut-off upload would look finished.
std::size_t http_client::request_callback(char* buffer, std::size_t size, std::size_t count, void* request)
{
    auto* r = static_cast<http_request*>(request);
    if (!r || !buffer)
        return CURL_READFUNC_ABORT;
    const std::size_t n = size * count;
    if (n == 0)
        return 0;
    if (r->transfer && r->transfer->upload) {
        std::size_t got = 0;
        return r->transfer->read(n, buffer, got) ? got : CURL_READFUNC_ABORT;
    }
    if (!r->body)
        return CURL_READFUNC_ABORT;
    // A body of 10 bytes read through a 4-byte buffer gives 4, 4, 2 and then 0.
    const std::size_t available = r->body_size - r->body_position;
    const std::size_t copied = std::min(n, available);
    std::copy_n(r->body->data() + r->body_position, copied, buffer);
    r->body_position += static_cast<unsigned int>(copied);
    return copied;
}

// libcurl calls this to send a body again, for instance after an authentication round or on a
// connection that died. CANTSEEK lets it try another way, FAIL ends the transfer.
int http_client::seek_callback(void* request, curl_off_t offset, int origin)
{
    auto* r = static_cast<http_request*>(request);
    if (!r)
        return CURL_SEEKFUNC_FAIL;
    if (r->transfer && r->transfer->download)
        return CURL_SEEKFUNC_CANTSEEK;
    if (r->transfer && r->transfer->upload)
        return r->transfer->seek_for_read(offset, origin) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_CANTSEEK;
    if (!r->body)
        return CURL_SEEKFUNC_FAIL;
    // Signed 64-bit arithmetic lets a negative target be seen and refused. With size 10 and
    // position 4, an offset of 3 from the current position gives 7, and -2 from the end gives 8.
    const long long size = r->body_size;
    long long target = -1;
    if (origin == SEEK_SET)
        target = offset;
    else if (origin == SEEK_CUR)
        target = offset + r->body_position;
    else if (origin == SEEK_END && offset <= 0 && -offset <= size)
        target = size + offset;
    if (origin == SEEK_END && target >= 0) {
        r->body_position = static_cast<unsigned int>(target);
        return CURL_SEEKFUNC_OK;
    }
    if ((origin == SEEK_SET || origin == SEEK_CUR) && target >= 0 && target < size) {
        r->body_position = static_cast<unsigned int>(target);
        return CURL_SEEKFUNC_OK;
    }
    return CURL_SEEKFUNC_CANTSEEK;
}

// Zero means carry on. It stands in when the caller supplies no progress function.
int http_client::progress_callback(void*, double, double, double, double)
{
    return 0;
}

// Fails the connection when there is no store, rather than going on with a context that has no
// authorities to verify the server against.
CURLcode http_client::ssl_ctx_callback(CURL*, void* ssl_ctx, void*)
{
    X509_STORE* store = ca_store::acquire();
    if (!store)
        return CURLE_SSL_CERTPROBLEM;
    // The context takes the reference over.
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
    return CURLE_OK;
}
