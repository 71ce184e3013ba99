#include "platform/tcp_peer_owner.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>

namespace platform {

namespace {

// The kernel prints each 32-bit word of the address as it lies in memory,
// read as a host-order number, then the port in hex.
std::string table_form(const tcp_endpoint& end)
{
    std::string out;
    char word[9];
    const std::size_t words = end.ipv6 ? 4 : 1;
    for (std::size_t i = 0; i < words; ++i) {
        std::uint32_t value = 0;
        std::memcpy(&value, end.address.data() + 4 * i, sizeof value);
        std::snprintf(word, sizeof word, "%08X", value);
        out += word;
    }
    char port[6];
    std::snprintf(port, sizeof port, "%04X", static_cast<unsigned int>(end.port));
    return out + ":" + port;
}

bool same_text(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

diag_answer read_diag_answer(const void* bytes, std::size_t size, std::uint32_t sequence,
                             const tcp_endpoint& ours, const tcp_endpoint& peer, uid_t& owner)
{
    const auto* data = static_cast<const unsigned char*>(bytes);
    nlmsghdr header{};
    if (size < sizeof(header))
        return diag_answer::unavailable;
    std::memcpy(&header, data, sizeof(header));
    if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > size || header.nlmsg_seq != sequence)
        return diag_answer::unavailable;
    const unsigned char* const payload = data + NLMSG_HDRLEN;
    const std::size_t payload_size = header.nlmsg_len - NLMSG_HDRLEN;
    if (header.nlmsg_type == NLMSG_ERROR) {
        int error = 0;
        if (payload_size < sizeof(error))
            return diag_answer::unavailable;
        std::memcpy(&error, payload, sizeof(error));
        return error == -ENOENT ? diag_answer::no_owner : diag_answer::unavailable;
    }
    inet_diag_msg socket{};
    if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY || payload_size < sizeof(socket))
        return diag_answer::unavailable;
    std::memcpy(&socket, payload, sizeof(socket));
    if (ntohs(socket.id.idiag_sport) != peer.port || ntohs(socket.id.idiag_dport) != ours.port)
        return diag_answer::unavailable;
    // Inode 0: the owning process has let the socket go; its uid means nothing.
    if (socket.idiag_inode == 0)
        return diag_answer::no_owner;
    owner = socket.idiag_uid;
    return diag_answer::found;
}

std::optional<uid_t> find_tcp_peer_owner(const std::string& table, const tcp_endpoint& ours,
                                         const tcp_endpoint& peer)
{
    const std::string local = table_form(peer);
    const std::string remote = table_form(ours);
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line); // the column titles
    while (std::getline(lines, line)) {
        // sl local rem st queues timer retransmits uid timeout inode ...
        std::istringstream fields(line);
        std::string slot, local_end, remote_end, state, queues, timer, retransmits;
        unsigned long long uid = 0, timeout = 0, inode = 0;
        if (!(fields >> slot >> local_end >> remote_end >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        if (!same_text(local_end, local) || !same_text(remote_end, remote))
            continue;
        // Inode 0: the owning process has let the socket go; its uid means nothing.
        if (inode == 0)
            return std::nullopt;
        return static_cast<uid_t>(uid);
    }
    return std::nullopt;
}

// Asks the kernel for the one socket whose local end is `peer` and whose
// remote end is `ours` (sock_diag), instead of reading the whole table. The
// kernel answers while the question is sent. An answer that tells nothing
// closes the netlink socket, so that no rest of it is read for the next question.
diag_answer tcp_owner_query::ask(const tcp_endpoint& ours, const tcp_endpoint& peer, uid_t& owner)
{
    if (netlink_.get() < 0)
        netlink_.reset(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (netlink_.get() < 0)
        return diag_answer::unavailable;
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = ++sequence_;
    message.request.sdiag_family = peer.ipv6 ? AF_INET6 : AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    message.request.id.idiag_sport = htons(peer.port);
    message.request.id.idiag_dport = htons(ours.port);
    const std::size_t bytes = peer.ipv6 ? 16 : 4;
    std::memcpy(message.request.id.idiag_src, peer.address.data(), bytes);
    std::memcpy(message.request.id.idiag_dst, ours.address.data(), bytes);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    diag_answer answer = diag_answer::unavailable;
    if (::sendto(netlink_.get(), &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof(kernel)) == static_cast<ssize_t>(sizeof(message))) {
        alignas(nlmsghdr) char buffer[8192];
        // MSG_TRUNC: the whole length is told, so that a cut answer shows.
        const ssize_t received = ::recv(netlink_.get(), buffer, sizeof(buffer), MSG_TRUNC);
        if (received > 0 && static_cast<std::size_t>(received) <= sizeof(buffer))
            answer =
                read_diag_answer(buffer, static_cast<std::size_t>(received), sequence_, ours, peer, owner);
    }
    if (answer == diag_answer::unavailable)
        netlink_.reset(-1);
    return answer;
}

std::optional<uid_t> tcp_owner_query::owner(const tcp_endpoint& ours, const tcp_endpoint& peer)
{
    if (ours.ipv6 != peer.ipv6)
        return std::nullopt;
    uid_t found = 0;
    switch (ask(ours, peer, found)) {
    case diag_answer::found:
        return found;
    case diag_answer::no_owner:
        return std::nullopt;
    case diag_answer::unavailable:
        break;
    }
    std::ifstream in(peer.ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return find_tcp_peer_owner(text.str(), ours, peer);
}

std::optional<uid_t> tcp_peer_owner(const tcp_endpoint& ours, const tcp_endpoint& peer)
{
    tcp_owner_query query;
    return query.owner(ours, peer);
}

} // namespace platform
