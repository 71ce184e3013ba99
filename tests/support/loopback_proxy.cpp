#include "tests/support/loopback_proxy.h"

#include <QByteArray>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace ruvedtest {

namespace {

// recv may return fewer bytes than asked, so it repeats until n have arrived. A close or an error
// before that gives false; n = 0 succeeds without reading.
bool read_exact(int fd, void* buf, size_t n)
{
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// send may take just part of the data, so the rest is sent in further calls. MSG_NOSIGNAL makes a
// closed peer a false result instead of a fatal SIGPIPE.
bool write_all(int fd, const void* buf, size_t n)
{
    auto* p = static_cast<const char*>(buf);
    while (n > 0) {
        const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Reads up to the blank line that ends an HTTP head; the bytes after it stay in `rest`.
bool read_head(int fd, std::string& head, std::string& rest)
{
    std::string data;
    char buf[4096];
    for (;;) {
        // Searches all the data so far, not just the last piece, because the blank line can be
        // split between two reads.
        const auto end = data.find("\r\n\r\n");
        if (end != std::string::npos) {
            head = data.substr(0, end + 4);
            rest = data.substr(end + 4);
            return true;
        }
        // Gives up on a head that passes 1 MiB (1 << 20 bytes) without a blank line.
        if (data.size() > (1 << 20))
            return false;
        const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0)
            return false;
        data.append(buf, static_cast<size_t>(r));
    }
}

// Copies bytes both ways until either side closes.
void pump(int a, int b)
{
    char buf[65536];
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    for (;;) {
        // Waits without a time limit; stop() ends the wait by shutting down the sockets.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            // Hang-ups and errors also go to recv, whose result of 0 or less then ends the
            // copying. Index 1 - i is the other side: what comes from a goes to b and the reverse.
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t r = ::recv(fds[i].fd, buf, sizeof buf, 0);
                if (r <= 0 || !write_all(fds[1 - i].fd, buf, static_cast<size_t>(r)))
                    return;
            }
        }
    }
}

// Needs name in lower case, since just the header's key is lowered. The first match wins, and a
// missing header gives the same empty text as an empty value.
std::string header_value(const std::string& head, const std::string& name)
{
    size_t pos = head.find("\r\n");
    // pos is at the line break before the next header, so the request line is skipped. In "GET /
    // HTTP/1.1\r\nHost: a\r\n\r\n" it goes 14, 23, 25; at 25 the position after the break is 27,
    // the head's size, and the loop ends.
    while (pos != std::string::npos && pos + 2 < head.size()) {
        const size_t end = head.find("\r\n", pos + 2);
        const std::string line = head.substr(pos + 2, end - pos - 2);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string key = line.substr(0, colon);
            std::transform(key.begin(), key.end(), key.begin(), ::tolower);
            if (key == name) {
                std::string value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ')
                    value.erase(0, 1);
                return value;
            }
        }
        pos = end;
    }
    return "";
}

bool split_host_port(const std::string& authority, std::string& host, unsigned short& port)
{
    const size_t colon = authority.rfind(':');
    if (colon == std::string::npos)
        return false;
    host = authority.substr(0, colon);
    port = static_cast<unsigned short>(std::stoi(authority.substr(colon + 1)));
    return true;
}

} // namespace

// sin_port stays 0, so the kernel picks a free port, which getsockname then reports. No thread
// runs yet; start() launches it.
ProxyListener::ProxyListener()
{
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("loopback listener: bind");
    port_ = ntohs(addr.sin_port);
}

ProxyListener::~ProxyListener()
{
    stop();
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
}

void ProxyListener::start()
{
    acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters: the flag and the shutdowns wake the blocked threads, and the acceptor is
// joined before threads_ is taken, so no connection thread can be added afterwards. A second call
// finds nothing left to join.
void ProxyListener::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        ::shutdown(listen_fd_, SHUT_RDWR);
        for (int fd : open_fds_)
            ::shutdown(fd, SHUT_RDWR);
    }
    if (acceptor_.joinable())
        acceptor_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taken out under the lock but joined without it, because each ending thread calls
        // untrack(), which needs the same mutex.
        threads.swap(threads_);
    }
    for (std::thread& t : threads)
        t.join();
}

void ProxyListener::track(int fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A socket connected after stop() went through the list would be missed there, so it is shut
    // down here and its pump ends at once.
    if (stopping_)
        ::shutdown(fd, SHUT_RDWR);
    open_fds_.push_back(fd);
}

void ProxyListener::untrack(int fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Removed and closed under one lock; otherwise stop() could shut down a number that the system
    // had already given to another socket.
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    ::close(fd);
}

// Tries just the first IPv4 address found for the host, and returns -1 if the lookup or the
// connection fails. The address list is freed after connect, which still reads from it.
int ProxyListener::connect_to(const std::string& host, unsigned short port)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) == 0;
    ::freeaddrinfo(found);
    if (!ok && fd >= 0)
        ::close(fd);
    return ok ? fd : -1;
}

void ProxyListener::accept_loop()
{
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // The accept result is judged under the lock, so a connection that arrives during stop()
        // is either closed here or already listed for shutdown.
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // Added directly, since track() would lock the mutex this thread already holds.
        open_fds_.push_back(fd);
        threads_.emplace_back([this, fd] {
            // Closing here, after handle(), covers each of its early returns, so handle() must not
            // close the client socket itself.
            handle(fd);
            untrack(fd);
        });
    }
}

LoopbackHttpProxy::LoopbackHttpProxy()
{
    // Called here and not in the base constructor, because the accept thread leads to handle(),
    // which needs this class's members to exist.
    start();
}
LoopbackHttpProxy::~LoopbackHttpProxy()
{
    // Joins the threads while the logs and their mutex still exist; the base destructor's own
    // stop() would come after they are gone.
    stop();
}

void LoopbackHttpProxy::require_credentials(const std::string& user, const std::string& password)
{
    std::lock_guard<std::mutex> lock(log_mutex_);
    // The text a client must send, Base64 over "user:password": for "u" and "p" it is "Basic
    // dTpw". While it is empty, handle() accepts requests without credentials.
    expected_auth_ = "Basic " + QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
}

std::vector<std::string> LoopbackHttpProxy::request_lines() const
{
    std::lock_guard<std::mutex> lock(log_mutex_);
    return lines_;
}

std::vector<std::string> LoopbackHttpProxy::proxy_authorizations() const
{
    std::lock_guard<std::mutex> lock(log_mutex_);
    return auths_;
}

void LoopbackHttpProxy::handle(int fd)
{
    std::string head, rest;
    if (!read_head(fd, head, rest))
        return;
    const std::string line = head.substr(0, head.find("\r\n"));
    const std::string auth = header_value(head, "proxy-authorization");
    std::string expected;
    {
        // Logged before the credentials are checked, so refused requests appear too. One entry
        // goes into each list, so equal indexes belong to the same request; a missing header is
        // logged as empty text. The expected value is copied to avoid holding the lock during
        // network calls.
        std::lock_guard<std::mutex> lock(log_mutex_);
        lines_.push_back(line);
        auths_.push_back(auth);
        expected = expected_auth_;
    }
    if (!expected.empty() && auth != expected) {
        const std::string answer = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                                   "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n"
                                   "Connection: close\r\n\r\n";
        // The answer announces a close, so a client that retries with credentials does so on a new
        // connection and adds another log entry.
        write_all(fd, answer.data(), answer.size());
        return;
    }
    const size_t sp1 = line.find(' ');
    const size_t sp2 = line.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos)
        return;
    const std::string method = line.substr(0, sp1);
    const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string host;
    unsigned short port = 0;
    int upstream = -1;
    if (method == "CONNECT") {
        if (!split_host_port(target, host, port) || (upstream = connect_to(host, port)) < 0) {
            const std::string answer = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
            write_all(fd, answer.data(), answer.size());
            return;
        }
        const std::string answer = "HTTP/1.1 200 Connection established\r\n\r\n";
        write_all(fd, answer.data(), answer.size());
        // Bytes read along with the head already belong to the tunnel; pump() reads just from the
        // sockets and would lose them.
        if (!rest.empty())
            write_all(upstream, rest.data(), rest.size());
    } else {
        // Absolute form: http://host:port/path
        const std::string prefix = "http://";
        if (target.compare(0, prefix.size(), prefix) != 0)
            return;
        const size_t slash = target.find('/', prefix.size());
        const std::string authority = target.substr(prefix.size(), slash - prefix.size());
        // An authority without a port means port 80, the HTTP default.
        if (!split_host_port(authority, host, port))
            port = 80, host = authority;
        upstream = connect_to(host, port);
        if (upstream < 0)
            return;
        const std::string origin = slash == std::string::npos ? "/" : target.substr(slash);
        const std::string rewritten = method + " " + origin + line.substr(sp2) + head.substr(line.size());
        write_all(upstream, rewritten.data(), rewritten.size());
        if (!rest.empty())
            write_all(upstream, rest.data(), rest.size());
    }
    // Listed so that stop() can end the pump; untrack() then closes this socket, while the
    // client's is closed by the connection thread.
    track(upstream);
    pump(fd, upstream);
    untrack(upstream);
}

RecordingSocksServer::RecordingSocksServer()
{
    start();
}
RecordingSocksServer::~RecordingSocksServer()
{
    stop();
}

std::vector<std::string> RecordingSocksServer::variants() const
{
    std::lock_guard<std::mutex> lock(log_mutex_);
    return variants_;
}

void RecordingSocksServer::handle(int fd)
{
    unsigned char version = 0;
    if (!read_exact(fd, &version, 1))
        return;
    if (version == 5) {
        unsigned char count = 0;
        // Large enough for the highest count one byte can give.
        unsigned char methods[255];
        if (!read_exact(fd, &count, 1) || !read_exact(fd, methods, count))
            return;
        // Version 5 and method 0, no authentication, whatever methods the client offered.
        const unsigned char choice[2] = {5, 0};
        unsigned char request[4];
        if (!write_all(fd, choice, 2) || !read_exact(fd, request, 4))
            return;
        // The fourth byte is the address type: 3 means the client sent a host name and leaves the
        // lookup to the proxy.
        record(request[3] == 3 ? "socks5-name" : "socks5-ip");
        // The second 5 is the SOCKS5 code for a refused connection; an empty IPv4 address and port
        // fill the other fields.
        const unsigned char refusal[10] = {5, 5, 0, 1, 0, 0, 0, 0, 0, 0};
        write_all(fd, refusal, sizeof refusal);
    } else if (version == 4) {
        // The version byte is already read, so these are the command, two port bytes and the
        // address at indexes 3 to 6.
        unsigned char request[7];
        if (!read_exact(fd, request, 7))
            return;
        // 0.0.0.x (x != 0) announces a host name after the user id: SOCKS4A.
        record((request[3] == 0 && request[4] == 0 && request[5] == 0 && request[6] != 0) ? "socks4a"
                                                                                          : "socks4");
        // 0x5b is the SOCKS4 code for a rejected request.
        const unsigned char refusal[8] = {0, 0x5b, 0, 0, 0, 0, 0, 0};
        write_all(fd, refusal, sizeof refusal);
    } else {
        // Logged without an answer; the connection closes when handle() returns.
        record("unknown");
    }
}

// Recorded before the refusal is sent: the client only tries its next
// variant after reading the refusal, so the log keeps the order of tries and
// is complete when the client's call returns.
void RecordingSocksServer::record(const std::string& variant)
{
    std::lock_guard<std::mutex> lock(log_mutex_);
    variants_.push_back(variant);
}

} // namespace ruvedtest
