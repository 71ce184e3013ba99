#pragma once

#include "MiscClasses/fileaccess.h"

#include <chrono>
#include <curl/curl.h>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One queued request of an http_client; owned by the client's lists.
struct http_request
{
    // Bridge between a request or response body and a local file, staged
    // through a 20000-byte buffer so libcurl's small pieces do not each
    // become a file call.
    struct file_transfert
    {
        static constexpr unsigned int buffer_size = 20000;
        static constexpr unsigned int idle = 20001; // nothing buffered

        file_transfert() = default;
        ~file_transfert();
        file_transfert(const file_transfert&) = delete;
        file_transfert& operator=(const file_transfert&) = delete;

        bool upload = false;
        bool download = false;
        std::string path;           // the file the caller named
        std::string temporary_path; // downloads: where bytes go until the answer is complete
        std::unique_ptr<fileaccess> file;
        unsigned long long size = 0;
        std::vector<char> buffer = std::vector<char>(buffer_size);
        unsigned int position = idle;
        unsigned int filled = 0;

        bool write_to_file(std::size_t n, const char* data, std::size_t& written);
        bool read(std::size_t n, char* out, std::size_t& read_count);
        bool seek_for_read(long long offset, int origin);
        // Writes what is still buffered (downloads); false when the write fails.
        bool flush();
        void close_file();
    };

    using progress_fn = int (*)(void*, double, double, double, double);

    // Ends an answer that trickles: once its first byte has come, fewer than
    // `min_rate` bytes a second over each window of `window_s` seconds. The
    // wait before the answer is left to the request's time-out (a long poll
    // is silent by design).
    struct pace_guard
    {
        long long min_rate = 0;
        long long window_s = 0; // 0: no guard
        bool started = false;
        bool too_slow = false;
        std::chrono::steady_clock::time_point window_start;
        long long window_bytes = 0;

        // False when the request must end now.
        bool allows(long long received, bool answer_begun, std::chrono::steady_clock::time_point now);
    };

    // Ends a call during which no byte moved either way for `limit_s`
    // seconds, from its start or its last byte: a call the platform holds
    // open ends, a transfer that keeps moving does not.
    struct idle_deadline
    {
        long long limit_s = 0; // 0: no deadline of ours
        bool passed = false;
        bool started = false;
        long long moved = 0;
        std::chrono::steady_clock::time_point last_move;

        // False when the request must end now.
        bool allows(long long moved_now, std::chrono::steady_clock::time_point now);
    };

    explicit http_request(unsigned int request_id) : id(request_id) {}
    ~http_request();
    http_request(const http_request&) = delete;
    http_request& operator=(const http_request&) = delete;

    unsigned int id;
    CURL* easy_handle = nullptr;
    unsigned int status = 0; // 0 queued, 1 running, 2 answered, 3 failed
    std::optional<CURLcode> curl_status;
    // The header lines handed to libcurl: their texts one after the other,
    // each ended by a NUL, and the list nodes pointing into them (libcurl
    // reads the list during the transfer and never frees it).
    std::string header_text;
    std::vector<curl_slist> header_nodes;
    std::unique_ptr<std::vector<char>> body;
    unsigned int body_size = 0;
    unsigned int body_position = 0;
    std::list<std::string> response_headers;
    std::string response_body;
    unsigned int http_code = 0;
    std::unique_ptr<file_transfert> transfer;
    // Ended by the program's stop (logged once).
    bool stopped = false;

    // The progress function in force for this request (libcurl's transfer-info
    // callback is bridged to it).
    progress_fn progress_function = nullptr;
    void* progress_data = nullptr;
    // The header function in force (libcurl's is a bridge that looks at each line first).
    std::size_t (*header_function)(char*, std::size_t, std::size_t, void*) = nullptr;
    void* header_data = nullptr;
    // The answer held an obsolete folded header line (one starting with a
    // blank): libcurl 7.88 reads freed memory when such a handle or its
    // connection serves another answer, so neither is used again.
    bool folded_header = false;
    pace_guard pace;
    idle_deadline deadline;
    // The call as the log names it ("GET /api/folder/5", no query), and the
    // time limit in force for it.
    std::string call;
    unsigned long long limit_s = 0;

    void set_curl_status(CURLcode code) { curl_status = code; }
    // Gathers the lines into header_text and header_nodes; the list to hand
    // to libcurl.
    curl_slist* set_header_lines(const std::vector<std::string_view>& lines);
};
