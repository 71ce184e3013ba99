// Finding the owner of a loopback peer in the kernel's connection tables.
#include "platform/tcp_peer_owner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <optional>
#include <string>

namespace RUVED_UNITY_ID {

namespace {

using platform::tcp_endpoint;

tcp_endpoint v4(const char* address, unsigned short port)
{
    tcp_endpoint end;
    end.port = port;
    in_addr raw = {};
    EXPECT_EQ(1, ::inet_pton(AF_INET, address, &raw));
    std::memcpy(end.address.data(), &raw, 4);
    return end;
}

tcp_endpoint v6(const char* address, unsigned short port)
{
    tcp_endpoint end;
    end.ipv6 = true;
    end.port = port;
    in6_addr raw = {};
    EXPECT_EQ(1, ::inet_pton(AF_INET6, address, &raw));
    std::memcpy(end.address.data(), &raw, 16);
    return end;
}

const char* const head =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// The kernel's text prints each 32-bit word as read on this (little-endian) machine.
const std::string table4 =
    std::string(head) +
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 111 1\n"
    "   1: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 222 1\n"
    "   2: 0100007F:C351 0100007F:1F90 01 00000000:00000000 00:00000000 00000000 65534        0 333 1\n"
    "   3: 0100007F:C352 0100007F:1F90 05 00000000:00000000 00:00000000 00000000     0        0 0 1\n";

const std::string table6 =
    std::string(head) +
    "   0: 00000000000000000000000001000000:C350 00000000000000000000000001000000:1F90 01 "
    "00000000:00000000 00:00000000 00000000  1000        0 444 1\n";

struct OwnerCase
{
    std::string name;
    const std::string* table;
    tcp_endpoint ours;
    tcp_endpoint peer;
    std::optional<uid_t> expected;
};
[[maybe_unused]] void PrintTo(const OwnerCase& c, std::ostream* os)
{
    *os << c.name;
}

class TcpPeerOwnerTest : public ::testing::TestWithParam<OwnerCase>
{
};

TEST_P(TcpPeerOwnerTest, FindsTheLiveSocketOfThePeer)
{
    const OwnerCase& c = GetParam();
    EXPECT_EQ(platform::find_tcp_peer_owner(*c.table, c.ours, c.peer), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TcpPeerOwnerTest,
    ::testing::Values(
        OwnerCase{"OurUser", &table4, v4("127.0.0.1", 8080), v4("127.0.0.1", 50000), 1000},
        OwnerCase{"OtherUser", &table4, v4("127.0.0.1", 8080), v4("127.0.0.1", 50001), 65534},
        OwnerCase{"ClosedPeerHasNoOwner", &table4, v4("127.0.0.1", 8080), v4("127.0.0.1", 50002),
                  std::nullopt},
        OwnerCase{"UnknownPeer", &table4, v4("127.0.0.1", 8080), v4("127.0.0.1", 50003), std::nullopt},
        OwnerCase{"OtherListenerPort", &table4, v4("127.0.0.1", 8081), v4("127.0.0.1", 50000), std::nullopt},
        OwnerCase{"Ipv6", &table6, v6("::1", 8080), v6("::1", 50000), 1000},
        OwnerCase{"Ipv6TableHasNoIpv4Peer", &table6, v4("127.0.0.1", 8080), v4("127.0.0.1", 50000),
                  std::nullopt}),
    [](const auto& info) { return info.param.name; });

} // namespace

} // namespace RUVED_UNITY_ID
