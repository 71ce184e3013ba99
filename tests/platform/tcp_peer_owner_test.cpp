// Finding the owner of a loopback peer: the kernel's answer about one
// socket, its connection tables, and the question asked of a live kernel.
#include "platform/tcp_peer_owner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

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

// Column headings as they stand at the top of the kernel's TCP table, so that the rows are tested
// behind a line that is no row.
const char* const head =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// The kernel's text prints each 32-bit word as read on this (little-endian) machine.
const std::string table4 =
    std::string(head) +
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 111 1\n"
    "   1: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 222 1\n"
    "   2: 0100007F:C351 0100007F:1F90 01 00000000:00000000 00:00000000 00000000 65534        0 333 1\n"
    "   3: 0100007F:C352 0100007F:1F90 05 00000000:00000000 00:00000000 00000000     0        0 0 1\n";

// One connection from ::1 port 50000 (C350) to ::1 port 8080 (1F90). The address is four 32-bit
// words, so its last byte, 1, shows up at the front of the last word as 01000000.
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

// ClosedPeerHasNoOwner matches row 3 by both ports (C352 is 50002), but its inode is 0 and its uid
// column reads 0; taking that uid would name root as the owner. OtherListenerPort has the right
// peer port and the wrong port of ours, so both ends must match.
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

// The kernel's answers to question 7, about the socket 127.0.0.1:50000 -> 127.0.0.1:8080.
constexpr std::uint32_t question = 7;
const tcp_endpoint server_end = v4("127.0.0.1", 8080);
const tcp_endpoint client_end = v4("127.0.0.1", 50000);

using bytes = std::vector<unsigned char>;

// One message of the kernel: its header, then `body`.
template <typename Body>
bytes answer_of(std::uint16_t type, const Body& body, std::uint32_t sequence = question)
{
    // The header takes 16 bytes, a multiple of its alignment, so the body follows it directly, as
    // in a real netlink message. The braces zero the fields that the callers leave out.
    struct
    {
        nlmsghdr header;
        Body body;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = type;
    message.header.nlmsg_seq = sequence;
    message.body = body;
    bytes out(sizeof(message));
    std::memcpy(out.data(), &message, sizeof(message));
    return out;
}

// Ports go in network byte order, as in the kernel's own reply. The addresses stay zero, yet the
// found cases expect an owner, so here one socket is told from another by its ports.
bytes socket_answer(uid_t uid, unsigned int inode, std::uint32_t sequence = question,
                    unsigned short local_port = 50000)
{
    inet_diag_msg socket{};
    socket.idiag_family = AF_INET;
    socket.id.idiag_sport = htons(local_port);
    socket.id.idiag_dport = htons(8080);
    socket.idiag_uid = uid;
    socket.idiag_inode = inode;
    return answer_of(SOCK_DIAG_BY_FAMILY, socket, sequence);
}

// Netlink carries an error as a negative errno, so callers pass -ENOENT and not ENOENT.
bytes error_answer(int error)
{
    nlmsgerr body{};
    body.error = error;
    return answer_of(NLMSG_ERROR, body);
}

bytes cut(bytes answer, std::size_t size)
{
    answer.resize(size);
    return answer;
}

// The header's length says less than a socket's description.
bytes short_length(bytes answer)
{
    // 16 + 8 = 24, where a whole socket answer is 16 + 72 = 88. The length is the first field of
    // the header, so it is written at the start of the bytes.
    const std::uint32_t length = NLMSG_HDRLEN + 8;
    std::memcpy(answer.data(), &length, sizeof(length));
    return answer;
}

bytes of_type(bytes answer, std::uint16_t type)
{
    std::memcpy(answer.data() + offsetof(nlmsghdr, nlmsg_type), &type, sizeof(type));
    return answer;
}

struct AnswerCase
{
    std::string name;
    bytes answer;
    platform::diag_answer expected;
    uid_t owner; // when found
};
[[maybe_unused]] void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class DiagAnswerTest : public ::testing::TestWithParam<AnswerCase>
{
};

TEST_P(DiagAnswerTest, TellsTheOwnerOnlyFromAWholeAnswerAboutTheSocketAsked)
{
    const AnswerCase& c = GetParam();
    // A value that no case uses: if it is still there after the call, the reader left owner alone,
    // which is required for every result but found.
    uid_t owner = 4242;
    EXPECT_EQ(
        platform::read_diag_answer(c.answer.data(), c.answer.size(), question, server_end, client_end, owner),
        c.expected);
    EXPECT_EQ(owner, c.expected == platform::diag_answer::found ? c.owner : 4242);
}

using platform::diag_answer;

// The cuts stop at different places: 10 bytes end within the 16-byte header, 40 leave 24 bytes of
// the socket's description, and NLMSG_HDRLEN leaves an error without its code. Inode 0 means that
// the socket has no open file any more, so its uid 1000 must not be reported.
INSTANTIATE_TEST_SUITE_P(
    Answers, DiagAnswerTest,
    ::testing::Values(
        AnswerCase{"OurUser", socket_answer(1000, 222), diag_answer::found, 1000},
        AnswerCase{"OtherUser", socket_answer(65534, 333), diag_answer::found, 65534},
        AnswerCase{"Root", socket_answer(0, 444), diag_answer::found, 0},
        AnswerCase{"NoSuchSocket", error_answer(-ENOENT), diag_answer::no_owner, 0},
        AnswerCase{"SocketLetGo", socket_answer(1000, 0), diag_answer::no_owner, 0},
        AnswerCase{"OtherError", error_answer(-EINVAL), diag_answer::unavailable, 0},
        AnswerCase{"ErrorWithoutItsCode", cut(error_answer(-ENOENT), NLMSG_HDRLEN), diag_answer::unavailable,
                   0},
        AnswerCase{"TruncatedSocket", cut(socket_answer(1000, 222), 40), diag_answer::unavailable, 0},
        AnswerCase{"TruncatedHeader", cut(socket_answer(1000, 222), 10), diag_answer::unavailable, 0},
        AnswerCase{"Empty", bytes{}, diag_answer::unavailable, 0},
        AnswerCase{"LengthShorterThanASocket", short_length(socket_answer(1000, 222)),
                   diag_answer::unavailable, 0},
        AnswerCase{"AnswerToAnotherQuestion", socket_answer(1000, 222, question - 1),
                   diag_answer::unavailable, 0},
        AnswerCase{"AnotherSocket", socket_answer(1000, 222, question, 50001), diag_answer::unavailable, 0},
        AnswerCase{"OtherMessageType", of_type(socket_answer(1000, 222), NLMSG_DONE),
                   diag_answer::unavailable, 0}),
    [](const auto& info) { return info.param.name; });

// Both ends of one loopback connection of this process.
class LoopbackPair
{
public:
    // A failing step returns early and leaves accepted_ at -1, which ready() reports. One thread
    // can connect and then accept, because the kernel completes the connection in the listener's
    // backlog.
    LoopbackPair()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // The port was left at 0, so bind lets the kernel pick a free one and getsockname writes
        // it back into address for the connect below.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            return;
        accepted_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~LoopbackPair()
    {
        for (const int fd : {accepted_, client_, listener_})
            if (fd >= 0)
                ::close(fd);
    }
    // A copy would close the same descriptors a second time.
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;

    bool ready() const { return accepted_ >= 0; }
    tcp_endpoint server() const { return local_end(accepted_); }
    tcp_endpoint client() const { return local_end(client_); }
    void close_client()
    {
        ::close(client_);
        // Keeps the destructor from closing this number again, which by then may belong to another
        // descriptor.
        client_ = -1;
    }

private:
    static tcp_endpoint local_end(int fd)
    {
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
        tcp_endpoint end;
        end.port = ntohs(address.sin_port);
        std::memcpy(end.address.data(), &address.sin_addr, 4);
        return end;
    }

    int listener_ = -1;
    int client_ = -1;
    int accepted_ = -1;
};

TEST(TcpOwnerQuery, AnswersQuestionAfterQuestionOverOneSocket)
{
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    const tcp_endpoint client = pair.client();
    tcp_endpoint nobody = client;
    // The next port up stands for a peer without a connection; 65535 + 1 would wrap to 0, so it
    // becomes 1.
    nobody.port = static_cast<unsigned short>(client.port == 65535 ? 1 : client.port + 1);
    platform::tcp_owner_query owners;
    EXPECT_EQ(owners.owner(pair.server(), client), ::geteuid());
    EXPECT_EQ(owners.owner(pair.server(), nobody), std::nullopt);
    EXPECT_EQ(owners.owner(pair.server(), client), ::geteuid()) << "asked again after an answer of no socket";
    pair.close_client();
    // The server's end is still open here, so the kernel may keep the client's half-closed socket
    // for a while, without a process that owns it.
    EXPECT_EQ(owners.owner(pair.server(), client), std::nullopt) << "a closed peer has no owner left";
}

} // namespace

} // namespace RUVED_UNITY_ID
