// What a hostile or broken client can do to the command server: another
// user, a line too long, a line that never ends, a slow sender, a thousand
// connections at once, bytes that are not UTF-8.
#include "tests/ipc/commandserver/commandserver_fixture.h"
#include "tests/support/unprivileged.h"

namespace RUVED_UNITY_ID {

namespace {

using namespace commandservertest;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The server still answers a plain request.
void expect_alive(CommandServerTest& t)
{
    EXPECT_EQ(ask(t.port, "upd\n").reply, "0|9.8.7\r\n");
}

// The cases that wait out the read limit use a short one: still five times
// the settle wait, so only the limit can close their connection.
constexpr int short_read_limit_ms = 5 * TcpServer::line_settle_ms;

TEST_F(CommandServerTest, AnotherUserGetsNoAnswer)
{
    if (!ruvedtest::can_run_unprivileged())
        GTEST_SKIP() << "needs root and setpriv";
    // Exit 0: connected and the server closed without a byte; 3: an answer came.
    const std::string script = "exec 3<>/dev/tcp/127.0.0.1/$1 || exit 2; printf 'upd\\n' >&3; "
                               "reply=$(timeout 20 cat <&3); [ -z \"$reply\" ] || exit 3; exit 0";
    EXPECT_EQ(ruvedtest::run_unprivileged(script, {std::to_string(port)}, "/bin/bash"), 0);
    expect_alive(*this);
    EXPECT_NE(log.text().find("[TCP] Connexion refusee : elle vient d'un autre utilisateur"),
              std::string::npos);
}

TEST_F(CommandServerTest, ManyConnectionsOfAnotherUserWriteOneLine)
{
    if (!ruvedtest::can_run_unprivileged())
        GTEST_SKIP() << "needs root and setpriv";
    const std::string script = "i=0; while [ $i -lt 200 ]; do exec 3<>/dev/tcp/127.0.0.1/$1 || exit 2; "
                               "timeout 20 cat <&3 >/dev/null; exec 3<&-; i=$((i+1)); done; exit 0";
    EXPECT_EQ(ruvedtest::run_unprivileged(script, {std::to_string(port)}, "/bin/bash"), 0);
    expect_alive(*this);
    const std::string text = log.text();
    const std::string line = "[TCP] Connexion refusee : elle vient d'un autre utilisateur";
    const auto at = text.find(line);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "the first refusal only";
    EXPECT_EQ(text.find("connexion(s) refusee(s)"), std::string::npos) << "counted, not yet written";
}

TEST_F(CommandServerTest, AnOverLongLineIsClosedUnanswered)
{
    const std::string line(TcpServer::max_line * 4, 'a');
    const Exchange answer = ask(port, "get_root|" + line);
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ(answer.reply, "");
    expect_alive(*this);
}

TEST_F(CommandServerTest, ASilentConnectionIsClosedAfterTheReadLimit)
{
    start_server(short_read_limit_ms);
    const auto start = steady_clock::now();
    const Exchange answer = ask(port, "", milliseconds(20000));
    const auto waited = steady_clock::now() - start;
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ(answer.reply, "");
    // The limit is a coarse timer: it may end up to 5 % early.
    EXPECT_GE(waited, milliseconds(short_read_limit_ms * 9 / 10));
    EXPECT_LT(waited, milliseconds(short_read_limit_ms + 5000));
}

TEST_F(CommandServerTest, ASlowSenderCannotHoldItsConnection)
{
    start_server(short_read_limit_ms);
    const int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    const auto start = steady_clock::now();
    bool closed = false;
    // One byte every 100 ms, never a line end: the settle wait restarts, the read limit does not.
    while (steady_clock::now() - start < milliseconds(short_read_limit_ms + 5000)) {
        if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) {
            closed = true;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char c;
            if (::recv(fd, &c, 1, 0) <= 0) {
                closed = true;
                break;
            }
        }
    }
    ::close(fd);
    EXPECT_TRUE(closed);
    expect_alive(*this);
}

TEST_F(CommandServerTest, AThousandConnectionsAtOnceAreAllAnswered)
{
    const rlim_t files = raise_open_files(8192);
    ASSERT_GT(files, 0u);
    if (files < 4096)
        GTEST_SKIP() << "too few file descriptors";
    constexpr int count = 1000;
    // Each connects and sends its request; replies are read once all are sent,
    // every connection staying open until then. The kernel holds 50 connections
    // the server has not taken yet (its listen backlog); one more is dropped and
    // waits a second for its retry, so no more than 40 wait unanswered at once.
    constexpr std::size_t unanswered_at_most = 40;
    std::vector<int> sockets;
    std::size_t answered_up_to = 0;
    for (int i = 0; i < count; ++i) {
        while (sockets.size() - answered_up_to >= unanswered_at_most) {
            pollfd p{sockets[answered_up_to], POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, 30000), 1) << "no answer to connection " << answered_up_to;
            ++answered_up_to;
        }
        const int fd = connect_to(port);
        ASSERT_GE(fd, 0) << i;
        sockets.push_back(fd);
        ASSERT_EQ(::send(fd, "upd\n", 4, MSG_NOSIGNAL), 4);
    }
    int answered = 0;
    for (const int fd : sockets) {
        answered += read_until_closed(fd, milliseconds(30000)).reply == "0|9.8.7\r\n";
        ::close(fd);
    }
    EXPECT_EQ(answered, count);
    expect_alive(*this);
}

TEST_F(CommandServerTest, BytesThatAreNotUtf8AreReadWithoutHarm)
{
    // A line that decodes to nothing is no request: its connection waits out the read limit.
    start_server(short_read_limit_ms);
    EXPECT_EQ(ask(port, std::string("get_root\xff\n")).reply, "");
    EXPECT_EQ(ask(port, std::string("get_status|\xc3\x28\x00zz\n", 17)).reply, "0 0\r\n");
    EXPECT_EQ(ask(port, std::string("\0get_root\n", 10)).reply, "");
    expect_alive(*this);
}

} // namespace

} // namespace RUVED_UNITY_ID
