#include "platform/tcp_peer_owner.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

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
    std::ifstream in(peer.ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return find_tcp_peer_owner(text.str(), ours, peer);
}

} // namespace platform
