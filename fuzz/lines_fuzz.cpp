// The line reads of the local socket client: the bytes a local peer sends,
// read back line by line over a real loopback connection.
#include "fuzz/fuzz_input.h"
#include "ipc/socketclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// One listener for every input; each input gets its own connection.
int listener(unsigned short& port)
{
    static unsigned short bound = 0;
    static const int fd = [] {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(s, 4) != 0 || ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            __builtin_trap();
        bound = ntohs(address.sin_port);
        return s;
    }();
    port = bound;
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = fuzzinput::text(data, size);
    unsigned short port = 0;
    const int server = listener(port);
    socketclient client;
    FUZZ_CHECK(client.connect("127.0.0.1", port));
    const int peer = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    FUZZ_CHECK(peer >= 0);
    // The peer writes everything and hangs up, on its own thread so a large
    // input cannot fill the socket while nobody reads.
    std::thread writer([&] {
        for (std::size_t sent = 0; sent < input.size();) {
            const ssize_t n = ::send(peer, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(peer, SHUT_WR);
    });
    // Every line comes back as sent, in order, without its line end (and
    // one carriage return before it); a reader that stops has no complete
    // line of acceptable length left.
    std::size_t at = 0;
    std::string line;
    while (client.read_line(line)) {
        FUZZ_CHECK(line.size() < socketclient::max_line_size);
        FUZZ_CHECK(line.find('\n') == std::string::npos);
        FUZZ_CHECK(input.compare(at, line.size(), line) == 0);
        at += line.size();
        if (at < input.size() && input[at] == '\r' && at + 1 < input.size() && input[at + 1] == '\n')
            ++at;
        FUZZ_CHECK(at < input.size() && input[at] == '\n');
        ++at;
    }
    const std::size_t next_end = input.find('\n', at);
    FUZZ_CHECK(next_end == std::string::npos || next_end - at + 1 > socketclient::max_line_size);
    writer.join();
    ::close(peer);
    return 0;
}
