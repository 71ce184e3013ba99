#pragma once

#include "platform/fd_guard.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

// One end of a TCP connection: the address in network byte order (4 bytes
// used for IPv4, 16 for IPv6) and the port.
struct tcp_endpoint
{
    bool ipv6 = false;
    std::array<unsigned char, 16> address{};
    unsigned short port = 0;
};

// What the kernel's answer to a question about one socket says.
enum class diag_answer
{
    found,
    no_owner,
    unavailable
};

// Reads the kernel's answer (sock_diag) to question number `sequence` about
// the socket whose local end is `peer` and whose remote end is `ours`;
// `owner` gets the socket's user id when found. No such socket, or one its
// process has let go, has no owner; an answer cut short, to another question
// or about another socket tells nothing.
diag_answer read_diag_answer(const void* bytes, std::size_t size, std::uint32_t sequence,
                             const tcp_endpoint& ours, const tcp_endpoint& peer, uid_t& owner);

// The user id that owns the peer's end of a loopback connection we accepted:
// the live socket whose local end is `peer` and whose remote end is `ours`.
// None when no live socket matches (a closed or orphaned peer has no owner
// left). Asked of the kernel for that one socket (sock_diag) over a netlink
// socket opened at the first question and kept for the next ones; the
// kernel's tables (/proc/net/tcp, /proc/net/tcp6) are read when it cannot
// answer. For one thread at a time.
class tcp_owner_query
{
public:
    tcp_owner_query() = default;
    tcp_owner_query(const tcp_owner_query&) = delete;
    tcp_owner_query& operator=(const tcp_owner_query&) = delete;

    std::optional<uid_t> owner(const tcp_endpoint& ours, const tcp_endpoint& peer);

private:
    diag_answer ask(const tcp_endpoint& ours, const tcp_endpoint& peer, uid_t& owner);

    fd_guard netlink_{-1};
    std::uint32_t sequence_ = 0;
};

// The same for a single question.
std::optional<uid_t> tcp_peer_owner(const tcp_endpoint& ours, const tcp_endpoint& peer);

// The same search in the text of one of the kernel's tables.
std::optional<uid_t> find_tcp_peer_owner(const std::string& table, const tcp_endpoint& ours,
                                         const tcp_endpoint& peer);

} // namespace platform
