#pragma once

#include <array>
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

// The user id that owns the peer's end of a loopback connection we accepted:
// the live socket whose local end is `peer` and whose remote end is `ours`,
// found in the kernel's tables (/proc/net/tcp, /proc/net/tcp6). None when
// no live socket matches (a closed or orphaned peer has no owner left). Asked of
// the kernel for that one socket (sock_diag); the tables are read when it cannot answer.
std::optional<uid_t> tcp_peer_owner(const tcp_endpoint& ours, const tcp_endpoint& peer);

// The same search in the text of one such table.
std::optional<uid_t> find_tcp_peer_owner(const std::string& table, const tcp_endpoint& ours,
                                         const tcp_endpoint& peer);

} // namespace platform
