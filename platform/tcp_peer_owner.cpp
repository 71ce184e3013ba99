#include "platform/tcp_peer_owner.h"

#include "platform/fd_guard.h"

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

enum class diag_answer
{
    found,
    no_owner,
    unavailable
};

// Asks the kernel for the one socket whose local end is `peer` and whose
// remote end is `ours` (sock_diag), instead of reading the whole table.
diag_answer diag_owner(const tcp_endpoint& ours, const tcp_endpoint& peer, uid_t& owner)
{
    const fd_guard fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (fd.get() < 0)
        return diag_answer::unavailable;
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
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
    if (::sendto(fd.get(), &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof(kernel)) != static_cast<ssize_t>(sizeof(message)))
        return diag_answer::unavailable;
    alignas(nlmsghdr) char buffer[8192];
    const ssize_t received = ::recv(fd.get(), buffer, sizeof(buffer), 0);
    if (received <= 0)
        return diag_answer::unavailable;
    const auto* reply = reinterpret_cast<const nlmsghdr*>(buffer);
    if (!NLMSG_OK(reply, static_cast<unsigned int>(received)))
        return diag_answer::unavailable;
    if (reply->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(reply));
        return error->error == -ENOENT ? diag_answer::no_owner : diag_answer::unavailable;
    }
    if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY)
        return diag_answer::unavailable;
    const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
    // Inode 0: the owning process has let the socket go; its uid means nothing.
    if (socket->idiag_inode == 0)
        return diag_answer::no_owner;
    owner = socket->idiag_uid;
    return diag_answer::found;
}

} // namespace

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

std::optional<uid_t> tcp_peer_owner(const tcp_endpoint& ours, const tcp_endpoint& peer)
{
    if (ours.ipv6 != peer.ipv6)
        return std::nullopt;
    uid_t owner = 0;
    switch (diag_owner(ours, peer, owner)) {
    case diag_answer::found:
        return owner;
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

} // namespace platform
