/*
 * Runs a TCP connection on a non-blocking descriptor and makes it behave as a blocking one by
 * polling up to a deadline. connect() tries the resolved addresses in turn and keeps the first
 * that opens in fd_; send_text() and read_line() work on that descriptor and fail at once without
 * it. Bytes received beyond a line end wait in buffered_ for the next read_line(). close(), which
 * connect() and the destructor also run, drops both.
 */
#include "storage/socketclient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int connect_deadline_ms = 100;
constexpr int io_deadline_ms = 1500;

using steady = std::chrono::steady_clock;

int remaining_ms(steady::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
    // Clamped to zero because poll() takes a negative timeout as an endless wait.
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the given poll event until the deadline; false on timeout or error.
bool wait_for(int fd, short events, steady::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, remaining_ms(deadline));
        // A hang-up counts as ready, so the next recv() can fetch remaining bytes or see the end
        // of the stream.
        if (r > 0)
            return (p.revents & (events | POLLHUP)) != 0 && (p.revents & POLLERR) == 0;
        if (r == 0)
            return false;
        // After a signal the loop polls again with only the time still left.
        if (errno != EINTR)
            return false;
    }
}

} // namespace

socketclient::~socketclient()
{
    close();
}

bool socketclient::connect(std::string const& host, unsigned int port)
{
    close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return false;
    // One deadline covers all addresses: if the first uses 70 ms, the next has 30 ms.
    const auto deadline = steady::now() + std::chrono::milliseconds(connect_deadline_ms);
    for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        bool open = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        if (!open && errno == EINPROGRESS && wait_for(fd, POLLOUT, deadline)) {
            int err = 0;
            socklen_t len = sizeof(err);
            // A writable socket may still have failed to connect; SO_ERROR holds the outcome, zero
            // meaning success.
            open = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
        if (open)
            fd_ = fd;
        else
            ::close(fd);
    }
    ::freeaddrinfo(found);
    return fd_ >= 0;
}

bool socketclient::send_text(std::string const& text)
{
    if (fd_ < 0)
        return false;
    const auto deadline = steady::now() + std::chrono::milliseconds(io_deadline_ms);
    size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
        // process-ending SIGPIPE.
        const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd_, POLLOUT, deadline))
            continue;
        return false;
    }
    return true;
}

bool socketclient::read_line(std::string& line)
{
    if (fd_ < 0)
        return false;
    const auto deadline = steady::now() + std::chrono::milliseconds(io_deadline_ms);
    for (;;) {
        // The buffer is searched before receiving: if "a\nb\n" came in one chunk, the second call
        // returns "b" without touching the socket.
        const auto eol = buffered_.find('\n');
        if (eol != std::string::npos) {
            line = buffered_.substr(0, eol);
            buffered_.erase(0, eol + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        char chunk[512];
        const ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
        if (n > 0) {
            buffered_.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd_, POLLIN, deadline))
            continue;
        // Reached on timeout, on error and when the peer has closed (n is 0); an unfinished line
        // stays in buffered_.
        return false;
    }
}

void socketclient::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    buffered_.clear();
}
