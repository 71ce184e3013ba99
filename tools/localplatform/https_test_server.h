#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace ruvedtest {

class TestCertificateAuthority;
class OpenFile;

// Part of a reply body sent after `body`: text, or `length` bytes of a file
// from `offset`, read while they are sent (a large file is never held whole).
struct BodyPiece
{
    std::string text;
    std::shared_ptr<const OpenFile> file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    std::uint64_t size() const { return file ? length : text.size(); }
};

// One request as the server received it.
struct RecordedRequest
{
    std::string method;
    std::string target;
    std::string version;                   // "HTTP/1.1"
    std::vector<std::string> header_lines; // "Name: value", in the order received
    std::string body;
    int connection = 0;            // index of the TCP connection that carried it (0-based)
    std::optional<uid_t> peer_uid; // owner of the client's end (kernel tables); none if unknown
    std::chrono::steady_clock::time_point received; // when it had been read whole

    // First value of a header (name compared without regard to case); "" when absent.
    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const;
};

// What the server does with one request.
struct ScriptedReply
{
    int status = 200;
    std::string reason; // "" picks the usual phrase
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // A large body made on the fly (for byte-exact or throughput checks):
    // byte i of the body is generated_byte(i).
    bool generated = false;
    std::uint64_t generated_size = 0;
    // Sent after `body`.
    std::vector<BodyPiece> pieces;
    bool content_length = true; // add "Content-Length" (unless the headers carry one)
    int delay_ms = 0;           // wait before answering
    long long cut_after = -1;   // close the connection after this many response bytes (head included)
    bool stall = false;         // never answer; hold the connection until the server stops
    bool close = false;         // close the connection after the answer
    int trickle_ms = 0;         // send the body in pieces of trickle_bytes, this long apart
    std::size_t trickle_bytes = 1;

    static ScriptedReply ok(const std::string& body = "");
    static ScriptedReply status_only(int status);
    ScriptedReply& with_header(const std::string& name, const std::string& value);
};

// Byte of a generated body at an offset: a pattern that does not repeat at
// any power-of-two period, so shifted or truncated copies are caught.
unsigned char generated_byte(std::uint64_t offset);
std::string generated_bytes(std::uint64_t offset, std::size_t length);

// An HTTP/1.1 server on 127.0.0.1 (ephemeral port unless one is given), over TLS when a test
// certificate authority is given. It records every request and answers from a
// queue of scripted replies, then from the handler, else 404.
class LoopbackHttpsServer
{
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    // Port 0 picks a free one.
    explicit LoopbackHttpsServer(const TestCertificateAuthority* ca, unsigned short port = 0);
    ~LoopbackHttpsServer();
    LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
    LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

    unsigned short port() const { return port_; }
    bool tls() const { return tls_; }
    // "https://127.0.0.1:<port>" (or http), or with another host name such as "localhost".
    std::string base_url(const std::string& host = "127.0.0.1") const;

    // Request bodies above this many bytes are refused (413, connection
    // closed) from their announced length, before any memory is reserved.
    static constexpr std::uint64_t default_body_limit = 512ull * 1024 * 1024;
    void set_body_limit(std::uint64_t bytes) { body_limit_ = bytes; }

    void push_reply(const ScriptedReply& reply);
    void set_handler(Handler handler);

    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;
    int connection_count() const { return connections_.load(); }
    // Request body bytes received so far, counted while they arrive.
    std::uint64_t body_bytes_received() const { return body_bytes_.load(); }

    // Closes the listener and every connection, wakes stalled answers, joins threads.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool tls_ = false;
    unsigned short port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<std::uint64_t> body_bytes_{0};
    std::atomic<std::uint64_t> body_limit_{default_body_limit};

    mutable std::mutex mutex_;
    std::condition_variable stop_cv_;
    bool stopping_ = false;
    std::deque<ScriptedReply> replies_;
    Handler handler_;
    std::vector<RecordedRequest> requests_;
    std::map<int, int> open_fds_; // connection index -> fd
    std::vector<std::thread> threads_;
    std::thread acceptor_thread_;

    void accept_loop();
    void serve(int fd, int index);
    template <class Stream> void serve_stream(Stream& stream, int index, std::optional<uid_t> peer_uid);
    template <class Stream> void refuse_too_large(Stream& stream);
    template <class Stream>
    bool answer(Stream& stream, const RecordedRequest& request, const ScriptedReply& reply);
    ScriptedReply next_reply(const RecordedRequest& request);
    bool wait_ms(int ms); // false when the server stops first
    friend struct ServerAccess;
};

} // namespace ruvedtest
