/*
 * Answers HTTP/1.1 requests on loopback from scripted replies or a handler, over TLS when an
 * authority is given, and keeps a copy of each request it has read whole. The constructor binds
 * and starts one accept thread; each accepted connection gets its own thread, which loops in
 * serve_stream over reading a request, recording it, choosing a reply and writing it. mutex_
 * guards the recorded requests, queue, handler, open descriptors and stopping flag, while the
 * counters are atomics. Stopping raises the flag, shuts the sockets down so blocked threads
 * return, joins them, and only then closes the listener.
 */
#include "tools/localplatform/https_test_server.h"

#include "platform/tcp_peer_owner.h"
#include "tools/localplatform/open_file.h"
#include "tools/localplatform/test_ca.h"

#include <algorithm>
#include <arpa/inet.h>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <cstring>
#include <limits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace ruvedtest {

namespace {

std::string lower(std::string s)
{
    // tolower is undefined for negative values, which bytes from 0x80 up would be where char is
    // signed; hence the cast to unsigned char.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const char* phrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

std::string RecordedRequest::header(const std::string& name) const
{
    const std::string wanted = lower(name);
    for (const std::string& line : header_lines) {
        const auto colon = line.find(':');
        // A line without a colon is skipped, and the first match wins even if the header was sent
        // twice.
        if (colon != std::string::npos && lower(line.substr(0, colon)) == wanted) {
            std::string value = line.substr(colon + 1);
            // All leading spaces go, but tabs and trailing spaces stay: "X-Id:  7" gives "7".
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            return value;
        }
    }
    return "";
}

// Tells a header sent with an empty value from one not sent, which header() answers alike with "".
bool RecordedRequest::has_header(const std::string& name) const
{
    const std::string wanted = lower(name);
    for (const std::string& line : header_lines) {
        const auto colon = line.find(':');
        if (colon != std::string::npos && lower(line.substr(0, colon)) == wanted)
            return true;
    }
    return false;
}

ScriptedReply ScriptedReply::ok(const std::string& body)
{
    ScriptedReply r;
    r.body = body;
    return r;
}

// The body stays empty and content_length stays set, so answer adds "Content-Length: 0".
ScriptedReply ScriptedReply::status_only(int status)
{
    ScriptedReply r;
    r.status = status;
    return r;
}

ScriptedReply& ScriptedReply::with_header(const std::string& name, const std::string& value)
{
    // Appends without replacing: two calls with one name send two header lines.
    headers.emplace_back(name, value);
    return *this;
}

namespace {

// The generated body repeats with a prime period; the table holds two periods
// so any window of up to one period is contiguous.
constexpr std::size_t kPatternPeriod = 1048573;

const std::string& pattern()
{
    // Built at the first call and then shared by the connection threads; the language makes the
    // initialisation of a local static run once even when threads race to it.
    static const std::string table = [] {
        std::string t(2 * kPatternPeriod, '\0');
        // The start value must not be zero, since shifts and xors would keep a zero at zero. Being
        // fixed, it gives the same bytes in every run, so a client's copy can be checked with
        // generated_bytes.
        std::uint64_t x = 0x9e3779b97f4a7c15ull;
        for (std::size_t i = 0; i < kPatternPeriod; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // Both periods are filled together. A read of 262144 bytes from position 1048572 then
            // runs on into the second copy instead of having to wrap.
            t[i] = t[i + kPatternPeriod] = static_cast<char>(x >> 24);
        }
        return t;
    }();
    return table;
}

platform::tcp_endpoint endpoint_of(const sockaddr_in& address)
{
    platform::tcp_endpoint out;
    out.port = ntohs(address.sin_port);
    // The port was turned to host order above, but the four address bytes are copied as they
    // stand, in network order.
    std::memcpy(out.address.data(), &address.sin_addr.s_addr, 4);
    return out;
}

// Who holds the client's end of an accepted loopback connection.
std::optional<uid_t> peer_owner(int fd)
{
    sockaddr_in ours{};
    sockaddr_in peer{};
    socklen_t size = sizeof(ours);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &size) != 0 || ours.sin_family != AF_INET)
        return std::nullopt;
    // getsockname stored the length it used in size, so it is set again before the next call reads
    // it as the room available.
    size = sizeof(peer);
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sin_family != AF_INET)
        return std::nullopt;
    return platform::tcp_peer_owner(endpoint_of(ours), endpoint_of(peer));
}

} // namespace

unsigned char generated_byte(std::uint64_t offset)
{
    // Offset 1048573 gives the same byte as offset 0.
    return static_cast<unsigned char>(pattern()[offset % kPatternPeriod]);
}

std::string generated_bytes(std::uint64_t offset, std::size_t length)
{
    std::string out(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<char>(generated_byte(offset + i));
    return out;
}

// Nothing runs this io_context: the reads and writes here are blocking calls, and the sockets
// merely need a context to be built on. ssl stays null for plain HTTP.
struct LoopbackHttpsServer::Impl
{
    asio::io_context io;
    std::unique_ptr<asio::ssl::context> ssl;
    int listen_fd = -1;
};

LoopbackHttpsServer::LoopbackHttpsServer(const TestCertificateAuthority* ca, unsigned short port)
    : impl_(new Impl), tls_(ca != nullptr)
{
    // The context is complete before the accept thread starts, so connection threads can use it
    // without taking mutex_.
    if (ca) {
        impl_->ssl = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        impl_->ssl->use_certificate_chain(asio::buffer(ca->server_cert_pem()));
        impl_->ssl->use_private_key(asio::buffer(ca->server_key_pem()), asio::ssl::context::pem);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("test server: socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    // Connections of an earlier server on a fixed port may linger in TIME_WAIT, and bind would
    // then fail without SO_REUSEADDR. With port 0 the kernel picks a free port, so it isn't
    // needed.
    if (port != 0) {
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    socklen_t len = sizeof addr;
    // getsockname overwrites addr with the bound address, which is how the port chosen for port 0
    // reaches port_.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("test server: bind");
    }
    impl_->listen_fd = fd;
    port_ = ntohs(addr.sin_port);
    // Started last, because the thread uses listen_fd at once and a constructor that throws
    // earlier must not leave a running thread behind.
    acceptor_thread_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpsServer::~LoopbackHttpsServer()
{
    stop();
}

std::string LoopbackHttpsServer::base_url(const std::string& host) const
{
    return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_);
}

void LoopbackHttpsServer::push_reply(const ScriptedReply& reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // One queue serves all connections, first in, first out, so with parallel connections the
    // order in which they reach next_reply decides who gets which reply.
    replies_.push_back(reply);
}

void LoopbackHttpsServer::set_handler(Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<RecordedRequest> LoopbackHttpsServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, since connection threads may append to the list as soon as the lock is
    // released.
    return requests_;
}

std::size_t LoopbackHttpsServer::request_count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

void LoopbackHttpsServer::stop()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Makes a repeated call harmless, such as the destructor's after an explicit stop().
        if (stopping_ && !acceptor_thread_.joinable() && threads_.empty())
            return;
        stopping_ = true;
        // Shutdown wakes the blocked accept4 but keeps the descriptor number taken. Closing waits
        // until the thread is joined; otherwise accept4 could run on a number already reused for
        // something else.
        if (impl_->listen_fd >= 0)
            ::shutdown(impl_->listen_fd, SHUT_RDWR);
        // Ends blocked reads and writes; each descriptor is still closed by its own serve().
        for (const auto& entry : open_fds_)
            ::shutdown(entry.second, SHUT_RDWR);
    }
    stop_cv_.notify_all();
    // The acceptor is joined before the list is taken: it is what adds to threads_, so after this
    // the swap gets every connection thread.
    if (acceptor_thread_.joinable())
        acceptor_thread_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads.swap(threads_);
    }
    // Joined without the lock, because serve() takes mutex_ on its way out and would otherwise
    // deadlock with this thread.
    for (std::thread& t : threads)
        t.join();
    if (impl_->listen_fd >= 0) {
        ::close(impl_->listen_fd);
        impl_->listen_fd = -1;
    }
}

void LoopbackHttpsServer::accept_loop()
{
    for (;;) {
        const int fd = ::accept4(impl_->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        // Held from the stopping_ check until the descriptor is registered. Either stop() finds
        // the connection in open_fds_ and shuts it down, or this loop sees stopping_ and closes
        // it.
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE)
                continue;
            return;
        }
        // Without TCP_NODELAY the kernel may hold back small writes to merge them, which would
        // blur the timing of a trickled body.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const int index = connections_.fetch_add(1);
        open_fds_[index] = fd;
        // A finished thread stays in the list until stop() joins it.
        threads_.emplace_back([this, fd, index] { serve(fd, index); });
    }
}

bool LoopbackHttpsServer::wait_ms(int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for returns the value of the predicate, so a stop before or during the wait gives false
    // and an elapsed time gives true.
    return !stop_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void LoopbackHttpsServer::serve(int fd, int index)
{
    asio::ip::tcp::socket socket(impl_->io);
    // An exception leaving a thread function would end the process. A failed handshake or a
    // throwing handler therefore costs just this connection.
    try {
        const std::optional<uid_t> owner = peer_owner(fd);
        socket.assign(asio::ip::tcp::v4(), fd);
        if (tls_) {
            // The stream holds a reference to socket, not the socket itself, so socket is still
            // here to be closed after the stream is gone.
            asio::ssl::stream<asio::ip::tcp::socket&> stream(socket, *impl_->ssl);
            stream.handshake(asio::ssl::stream_base::server);
            serve_stream(stream, index, owner);
        } else {
            serve_stream(socket, index, owner);
        }
    } catch (const std::exception&) {
    }
    // Forget the descriptor before closing it, so stop() never shuts down a reused number.
    std::lock_guard<std::mutex> lock(mutex_);
    open_fds_.erase(index);
    boost::system::error_code ec;
    // If assign() failed or was not reached, the socket never took the descriptor over, and it
    // must be closed directly.
    if (socket.is_open())
        socket.close(ec);
    else
        ::close(fd);
}

ScriptedReply LoopbackHttpsServer::next_reply(const RecordedRequest& request)
{
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!replies_.empty()) {
            ScriptedReply reply = replies_.front();
            replies_.pop_front();
            return reply;
        }
        // Copied so that it runs without the lock: a handler may then call requests() or
        // push_reply(), which lock mutex_ themselves. Requests on different connections can run it
        // at the same time.
        handler = handler_;
    }
    if (handler)
        return handler(request);
    return ScriptedReply::status_only(404);
}

template <class Stream> void LoopbackHttpsServer::refuse_too_large(Stream& stream)
{
    ScriptedReply reply = ScriptedReply::status_only(413);
    reply.close = true;
    RecordedRequest request;
    answer(stream, request, reply);
}

template <class Stream>
void LoopbackHttpsServer::serve_stream(Stream& stream, int index, std::optional<uid_t> peer_uid)
{
    // Lives across requests, since a read may bring in bytes of the next request that must not be
    // lost.
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        // Read afresh for each request, so a changed limit applies from the next one on an open
        // connection.
        parser.body_limit(body_limit_.load());
        parser.header_limit(1 << 20);
        beast::error_code ec;
        // The header is read alone, so that a body whose announced length is over the limit is
        // refused before it is read.
        http::read_header(stream, buffer, parser, ec);
        if (ec == http::error::body_limit) {
            refuse_too_large(stream);
            return;
        }
        if (ec)
            return;
        std::size_t counted = 0;
        while (!parser.is_done()) {
            http::read_some(stream, buffer, parser, ec);
            // A chunked body announces no total length, so its excess shows up only while it is
            // read.
            if (ec == http::error::body_limit) {
                refuse_too_large(stream);
                return;
            }
            if (ec)
                return;
            // Adds just the growth since the last read: a body growing from 0 to 1000 and then
            // 1500 bytes adds 1000, then 500.
            const std::size_t now = parser.get().body().size();
            body_bytes_ += now - counted;
            counted = now;
        }
        if (parser.get().body().size() > counted)
            body_bytes_ += parser.get().body().size() - counted;

        RecordedRequest request;
        const auto& msg = parser.get();
        request.method = std::string(msg.method_string());
        request.target = std::string(msg.target());
        // Beast gives the version as one number: 11 becomes "HTTP/1.1" by division and remainder.
        request.version =
            "HTTP/" + std::to_string(msg.version() / 10) + "." + std::to_string(msg.version() % 10);
        for (const auto& field : msg)
            request.header_lines.push_back(std::string(field.name_string()) + ": " +
                                           std::string(field.value()));
        request.body = msg.body();
        request.connection = index;
        request.peer_uid = peer_uid;
        request.received = std::chrono::steady_clock::now();
        {
            // Recorded before the answer is sent, so a client that has its answer can count on
            // finding the request in requests().
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        const ScriptedReply reply = next_reply(request);
        if (!answer(stream, request, reply))
            return;
        if (reply.close || !msg.keep_alive())
            return;
    }
}

namespace {

// File pieces go out in reads of this size: large enough for few writes,
// small enough to stay in the cache between the read and the send.
constexpr std::size_t piece_read_size = 256 * 1024;

// Answers up to this size are sent with their head in a single write.
constexpr std::uint64_t coalesced_answer_size = 64 * 1024;

// Bytes of the body after `body`; false when a file piece cannot be read.
bool pieces_text(const std::vector<BodyPiece>& pieces, std::string& out)
{
    for (const BodyPiece& piece : pieces) {
        if (!piece.file) {
            out += piece.text;
            continue;
        }
        // The string grows first and the file is read straight into the new part. After a failure
        // out holds unusable bytes, so callers drop it.
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(piece.length));
        if (!piece.file->read_at(&out[at], static_cast<std::size_t>(piece.length), piece.offset))
            return false;
    }
    return true;
}

std::uint64_t pieces_size(const std::vector<BodyPiece>& pieces)
{
    std::uint64_t size = 0;
    for (const BodyPiece& piece : pieces)
        size += piece.size();
    return size;
}

template <class Send> bool send_pieces(const std::vector<BodyPiece>& pieces, Send& send)
{
    std::string buffer;
    for (const BodyPiece& piece : pieces) {
        if (!piece.file) {
            if (!piece.text.empty() && !send(piece.text.data(), piece.text.size()))
                return false;
            continue;
        }
        // One buffer of at most 256 KiB serves all file pieces: 600000 bytes go out as 262144,
        // 262144 and 75712. An empty piece gives an empty buffer and skips the loop.
        buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(piece_read_size, piece.length)));
        for (std::uint64_t done = 0; done < piece.length;) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), piece.length - done));
            // A file that cannot be read ends the connection: the client sees a short body.
            if (!piece.file->read_at(&buffer[0], n, piece.offset + done) || !send(buffer.data(), n))
                return false;
            done += n;
        }
    }
    return true;
}

} // namespace

// Returns true when the connection can carry another request; false makes serve_stream return,
// which closes it.
template <class Stream>
bool LoopbackHttpsServer::answer(Stream& stream, const RecordedRequest& request, const ScriptedReply& reply)
{
    if (reply.stall) {
        std::unique_lock<std::mutex> lock(mutex_);
        stop_cv_.wait(lock, [this] { return stopping_; });
        return false;
    }
    if (reply.delay_ms > 0 && !wait_ms(reply.delay_ms))
        return false;

    // A generated reply ignores body and pieces, here and when sending.
    const std::uint64_t body_size =
        reply.generated ? reply.generated_size : reply.body.size() + pieces_size(reply.pieces);
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                       (reply.reason.empty() ? phrase(reply.status) : reply.reason) + "\r\n";
    bool has_length = false;
    for (const auto& h : reply.headers) {
        head += h.first + ": " + h.second + "\r\n";
        // A scripted Content-Length is sent as given, even if it differs from the real body size,
        // so a test can announce a wrong length.
        if (lower(h.first) == "content-length")
            has_length = true;
    }
    if (reply.content_length && !has_length)
        head += "Content-Length: " + std::to_string(body_size) + "\r\n";
    if (reply.close)
        head += "Connection: close\r\n";
    head += "\r\n";

    long long budget = reply.cut_after;
    // Writes up to the remaining budget; false once the budget is spent (cut).
    auto send = [&](const char* data, std::size_t n) {
        // With cut_after 100 and a head of 80 bytes, 20 remain; a body of 50 is trimmed to 20, the
        // budget reaches 0 and the connection ends. A negative budget means no cut.
        if (budget >= 0 && static_cast<long long>(n) > budget)
            n = static_cast<std::size_t>(budget);
        beast::error_code ec;
        if (n > 0)
            asio::write(stream, asio::buffer(data, n), ec);
        if (ec)
            return false;
        if (budget >= 0) {
            budget -= static_cast<long long>(n);
            if (budget == 0)
                return false;
        }
        return true;
    };
    // The head still announces the length the body would have had, but no body follows.
    if (request.method == "HEAD")
        return send(head.data(), head.size());
    // A small answer goes out in one write, as a buffered server sends it: the
    // client then wakes once for the whole answer instead of once per part.
    if (reply.trickle_ms <= 0 && !reply.generated && body_size <= coalesced_answer_size) {
        std::string whole = head;
        whole.reserve(whole.size() + static_cast<std::size_t>(body_size));
        whole += reply.body;
        // A piece that cannot be read is sent the long way, which cuts the body there.
        if (pieces_text(reply.pieces, whole))
            return send(whole.data(), whole.size());
    }
    if (!send(head.data(), head.size()))
        return false;
    if (reply.trickle_ms > 0) {
        std::string body =
            reply.generated ? generated_bytes(0, static_cast<std::size_t>(body_size)) : reply.body;
        if (!reply.generated && !pieces_text(reply.pieces, body))
            return false;
        // At least 1, because a step of 0 would never advance the loop.
        const std::size_t piece = std::max<std::size_t>(1, reply.trickle_bytes);
        for (std::size_t offset = 0; offset < body.size(); offset += piece) {
            if (!send(body.data() + offset, std::min(piece, body.size() - offset)))
                return false;
            // No pause follows the last piece.
            if (offset + piece < body.size() && !wait_ms(reply.trickle_ms))
                return false;
        }
        return true;
    }
    if (!reply.generated) {
        if (!reply.body.empty() && !send(reply.body.data(), reply.body.size()))
            return false;
        return send_pieces(reply.pieces, send);
    }
    const std::string& table = pattern();
    for (std::uint64_t offset = 0; offset < body_size;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(256 * 1024, body_size - offset));
        // The start is below one period and n is at most 262144, so the read stays inside the
        // two-period table.
        if (!send(table.data() + offset % kPatternPeriod, n))
            return false;
        offset += n;
    }
    return true;
}

} // namespace ruvedtest
