/*
 * Accepts loopback connections on a background thread, passes each socket to a handler and stores
 * the text it returns. Handlers run one after another on that thread, so a slow one delays the
 * next connection. The test thread reads the records under mutex_, and destruction stops the
 * thread before closing any socket.
 */
#include "tests/support/loopback_listener.h"

#include "tests/support/time_factor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ruvedtest {

namespace {

// With port 0 the kernel picks a free port, and getsockname reads back which one. On failure the
// result is -1 and bound keeps its value.
int bind_loopback(unsigned short port, unsigned short& bound)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    bound = ntohs(address.sin_port);
    return fd;
}

// Also true when the peer has closed, since poll reports that as an event; the recv that follows
// then tells the two apart.
bool readable(int fd, std::chrono::milliseconds timeout)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

} // namespace

LoopbackListener::LoopbackListener(handler serve) : LoopbackListener(0, std::move(serve)) {}

LoopbackListener::LoopbackListener(unsigned short port, handler serve) : serve_(std::move(serve))
{
    if (!serve_)
        serve_ = [](int client) { return record_until_close(client, std::chrono::milliseconds(5000)); };
    // The thread uses both serve_ and fd_, so it starts after they are set, and not at all if the
    // bind failed.
    fd_ = bind_loopback(port, port_);
    if (fd_ >= 0)
        thread_ = std::thread([this] { run(); });
}

LoopbackListener::~LoopbackListener()
{
    // Once the thread is joined nothing else adds to held_, so it is read here without the lock.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    for (int client : held_)
        ::close(client);
    if (fd_ >= 0)
        ::close(fd_);
}

void LoopbackListener::run()
{
    while (!stop_) {
        // The short wait lets the loop notice stop_; a blocking accept could hold up the
        // destructor's join forever.
        if (!readable(fd_, std::chrono::milliseconds(20)))
            continue;
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Runs before the lock is taken, because a handler may call hold(), which locks the same
        // mutex.
        std::string record = serve_(client);
        std::lock_guard<std::mutex> lock(mutex_);
        // The lock lasts until the end of the pass, so whoever sees this record finds the socket
        // already closed, unless it was held.
        received_.push_back(std::move(record));
        bool kept = false;
        for (int held : held_)
            kept = kept || held == client;
        if (!kept)
            ::close(client);
    }
}

std::vector<std::string> LoopbackListener::received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool LoopbackListener::wait_for(std::size_t count, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
    for (;;) {
        // received() takes the lock just for its copy, so the thread can add records between the
        // checks.
        if (received().size() >= count)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void LoopbackListener::hold(int client)
{
    std::lock_guard<std::mutex> lock(mutex_);
    held_.push_back(client);
}

std::string LoopbackListener::record_until_close(int client, std::chrono::milliseconds idle)
{
    std::string text;
    char buffer[4096];
    // Ends on a silence of idle, on the peer's close or on an error; what arrived until then is
    // returned in each case.
    while (readable(client, idle)) {
        const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

LoopbackListener::handler LoopbackListener::record_then_reply(std::string reply,
                                                              std::chrono::milliseconds quiet)
{
    // Captures copies, since the handler runs later on the listener's thread. MSG_NOSIGNAL turns a
    // send to a closed peer into an error instead of a SIGPIPE that would end the test program.
    return [reply, quiet](int client) {
        std::string text = record_until_close(client, quiet);
        ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        return text;
    };
}

LoopbackListener::handler LoopbackListener::reply_only(std::string reply)
{
    return [reply](int client) {
        ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        return std::string();
    };
}

unsigned short unused_loopback_port()
{
    unsigned short port = 0;
    const int fd = bind_loopback(0, port);
    if (fd >= 0)
        ::close(fd);
    // Still 0 if no port could be bound.
    return port;
}

} // namespace ruvedtest
