#pragma once

#include "http/http_request.h"
#include "http/http_response.h"

#include <curl/curl.h>
#include <list>
#include <memory>
#include <poll.h>
#include <string>
#include <string_view>
#include <vector>

// The one place where the program speaks HTTP: a value wrapping libcurl's
// multi interface. Callers queue requests, run them all with
// process_requests(), then collect each outcome by its id. Never shared
// between threads: copies carry the settings only.
class http_client
{
public:
    enum method_type
    {
        HEAD = 0,
        GET = 1,
        POST = 2,
        PUT = 3,
        DELETE = 4
    };

    using ssl_ctx_fn = CURLcode (*)(CURL*, void*, void*);
    using data_fn = std::size_t (*)(char*, std::size_t, std::size_t, void*);
    using seek_fn = int (*)(void*, curl_off_t, int);
    using progress_fn = int (*)(void*, double, double, double, double);

    // Replacements for the client's default callbacks; null keeps the default.
    struct http_callback
    {
        ssl_ctx_fn ssl_ctx_function = nullptr;
        data_fn write_function = nullptr;
        void* write_data = nullptr;
        data_fn read_function = nullptr;
        void* read_data = nullptr;
        seek_fn seek_function = nullptr;
        void* seek_data = nullptr;
        progress_fn progress_function = nullptr;
        void* progress_data = nullptr;
        data_fn header_function = nullptr;
        void* header_data = nullptr;
    };

    static constexpr std::size_t max_pooled_handles = 5;

    http_client();
    http_client(const http_client& other);
    http_client& operator=(const http_client& other);
    ~http_client();

    void set_proxy(const std::string& host, unsigned int port, int type, const std::string& user,
                   const std::string& password);
    void no_proxy();
    void set_tcp_keep_alive(unsigned long long idle, unsigned long long interval);
    // Kept as the undoing of set_tcp_keep_alive; every client keeps its keep-alive today.
    void no_tcp_keep_alive();
    void set_tcp_no_delay(bool on) { tcp_no_delay = on; }
    void set_user_agent(const std::string& agent);
    void set_timeout(unsigned long long seconds);
    void set_adaptative_timeout(unsigned long long initial, unsigned long long step, long long maximum);
    void get_timeout(unsigned long long* current, unsigned long long* step, long long* maximum) const;
    // How long an answer may stay below the minimum rate once it has begun
    // (only while a time-out is set).
    void set_low_speed_time(unsigned long long seconds) { low_speed_time = seconds; }
    static constexpr unsigned long long default_low_speed_time = 30;
    // Without a time-out, a call still ends once no byte moved either way for
    // this long (the platform holding it open); 0 lifts it.
    void set_call_deadline(unsigned long long seconds) { call_deadline = seconds; }
    static constexpr unsigned long long default_call_deadline = 300;
    void set_compression(bool on) { compression = on; }
    bool get_compression() const { return compression; }
    void set_callbacks(const http_callback& replacement) { callbacks = replacement; }
    http_callback get_callbacks() const { return callbacks; }

    // Read access to the proxy in force (host "" means none).
    const std::string& get_proxy_host() const { return proxy_host; }
    unsigned int get_proxy_port() const { return proxy_port; }
    int get_proxy_type() const { return proxy_type; }
    const std::string& get_proxy_user() const { return proxy_user; }

    bool async_request(unsigned int& id, const std::string& url, method_type method,
                       const std::list<std::string>* headers, const std::string& body);
    // The same with the lines as views of texts that outlive the call.
    bool async_request(unsigned int& id, const std::string& url, method_type method,
                       const std::vector<std::string_view>& headers, const std::string& body);
    bool async_request(unsigned int& id, const std::string& url, method_type method,
                       const std::list<std::string>* headers, unsigned long body_size);
    bool async_upload_file(unsigned int& id, const std::string& url, method_type method,
                           const std::list<std::string>* headers, const std::string& file_path);
    bool async_download_file(unsigned int& id, const std::string& url, method_type method,
                             const std::list<std::string>* headers, const std::string& body,
                             const std::string& file_path);

    void process_requests();
    // The outcome of a finished request (owned by the caller), or null.
    http_response* get_response(unsigned int id);

    // Default callbacks (libcurl signatures; data is the http_request).
    static std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* request);
    static std::size_t response_callback(char* data, std::size_t size, std::size_t count, void* request);
    static std::size_t request_callback(char* buffer, std::size_t size, std::size_t count, void* request);
    static int seek_callback(void* request, curl_off_t offset, int origin);
    static int progress_callback(void* request, double dltotal, double dlnow, double ultotal, double ulnow);
    static CURLcode ssl_ctx_callback(CURL* curl, void* ssl_ctx, void* data);

private:
    // libcurl names the sockets to wait on; the events found are handed back,
    // so libcurl does not poll each socket again before reading it.
    static int socket_callback(CURL* easy, curl_socket_t socket, int what, void* client, void* socket_data);
    bool run_ready_sockets(int& running);
    bool run_every_transfer(int& running);
    bool prepare_request(unsigned int& id, const std::string& url, method_type method,
                         const std::vector<std::string_view>* headers, const std::string& body,
                         bool upload_from_file, bool download_to_file, const std::string& file_path,
                         const unsigned long* body_size);
    bool init_multi_handle();
    CURL* create_or_reuse_handle();
    void free_or_reuse_handle(http_request& request);
    void finalize_requests_processing();
    void release_multi_handle();
    void copy_settings(const http_client& other);

    CURLM* multi_handle = nullptr;
    int next_request_id = 0;
    std::list<std::unique_ptr<http_request>> pending_requests;
    std::list<std::unique_ptr<http_request>> finished_requests;
    std::list<CURL*> handle_pool;
    std::vector<pollfd> watched_sockets;
    std::vector<std::string_view> gathered_lines; // the lines of the request being queued
    std::string proxy_host;
    unsigned int proxy_port = 0;
    int proxy_type = 1;
    std::string proxy_user;
    std::string proxy_password;
    bool tcp_no_delay = false;
    bool tcp_keep_alive = false;
    unsigned long long keep_alive_idle = 0;
    unsigned long long keep_alive_interval = 0;
    std::string user_agent;
    bool adaptive_timeout = false;
    unsigned long long timeout = 0;
    unsigned long long timeout_step = 0;
    long long timeout_max = 0;
    unsigned long long low_speed_time = default_low_speed_time;
    unsigned long long call_deadline = default_call_deadline;
    unsigned long long max_send_speed = 0;
    unsigned long long max_recv_speed = 0;
    bool compression = false;
    http_callback callbacks;
};
