/*
 * Checks a line-based TCP client against a loopback listener that plays the peer. The tests cover
 * connecting, reading lines with a deadline and a size cap, sending, and reusing the client after
 * close. Failures come back as false, a failed read leaves the caller's string unchanged, and
 * after a timeout or an oversized line the connection can no longer send. Elapsed times are
 * checked too, because a refusal and an expired deadline both return false and differ only in how
 * long they take.
 */
#include "ipc/socketclient.h"

#include "tests/support/loopback_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/socket.h>

namespace RUVED_UNITY_ID {

using ruvedtest::LoopbackListener;
using std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

namespace {

// The cast drops fractions of a millisecond, so 49.9 ms counts as 49.
milliseconds since(steady::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(steady::now() - start);
}

} // namespace

TEST(SocketClient, RefusedConnectFailsAtOnce)
{
    const unsigned short port = ruvedtest::unused_loopback_port();
    // Port 0 is refused for another reason, so without this stop a failed port lookup would let
    // the test pass while proving nothing.
    ASSERT_NE(0, port);
    socketclient client;
    const auto start = steady::now();
    EXPECT_FALSE(client.connect("127.0.0.1", port));
    EXPECT_LT(since(start), milliseconds(50));
    EXPECT_FALSE(client.send_text("x"));
}

TEST(SocketClient, SilentPeerTimesOutTheReadAndClosesTheSocket)
{
    LoopbackListener listener([&](int client) {
        // Holding the connection keeps the peer open but silent; if it closed, the read would end
        // at once and no deadline would be tested.
        listener.hold(client);
        return std::string();
    });
    socketclient client;
    ASSERT_TRUE(client.connect("127.0.0.1", listener.port()));
    std::string line = "untouched";
    auto start = steady::now();
    EXPECT_FALSE(client.read_line(line));
    const auto waited = since(start);
    // The lower bound shows that the client really waited for data, the upper one that it gave up
    // by itself.
    EXPECT_GE(waited, milliseconds(1400));
    EXPECT_LT(waited, milliseconds(3000));
    EXPECT_EQ("untouched", line);
    start = steady::now();
    // The timed-out read has closed the socket, so this send must fail without a second wait.
    EXPECT_FALSE(client.send_text("late"));
    EXPECT_LT(since(start), milliseconds(50));
}

struct ReplyCase
{
    const char* name;
    std::string reply;
    std::vector<std::string> lines;
    // Whether one more read_line after the expected lines succeeds.
    bool more = false;
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each row is a complete reply; the peer sends it and closes, so the reads meet both the data and
// the end of the stream.
class SocketClientReplies : public ::testing::TestWithParam<ReplyCase>
{
};

TEST_P(SocketClientReplies, ReadsTheLinesOfTheReply)
{
    const ReplyCase& c = GetParam();
    LoopbackListener listener(LoopbackListener::reply_only(c.reply));
    socketclient client;
    ASSERT_TRUE(client.connect("127.0.0.1", listener.port()));
    for (const auto& expected : c.lines) {
        std::string line;
        // A fatal assertion, because after one failed read the later lines could not be compared
        // in step.
        ASSERT_TRUE(client.read_line(line));
        EXPECT_EQ(expected, line);
    }
    std::string rest = "kept";
    const auto start = steady::now();
    EXPECT_EQ(c.more, client.read_line(rest));
    // The peer has closed: the end of the stream is not a wait.
    EXPECT_LT(since(start), milliseconds(1000));
    if (!c.more) {
        EXPECT_EQ("kept", rest);
    }
}

// Only the carriage return directly before the line feed is dropped, so x\r\r\n gives x\r. In the
// two-line row, bytes after the first line feed must be kept for the next read. An empty line is a
// success with empty text, whereas text cut off by the close, such as two, is not returned.
INSTANTIATE_TEST_SUITE_P(Replies, SocketClientReplies,
                         ::testing::Values(ReplyCase{"CarriageReturnDropped", "OK\r\n", {"OK"}},
                                           ReplyCase{"TwoLinesInOneReply", "A\nB\n", {"A", "B"}},
                                           ReplyCase{"OnlyOneCarriageReturnDropped", "x\r\r\n", {"x\r"}},
                                           ReplyCase{"EmptyLine", "\n", {""}},
                                           ReplyCase{"UnfinishedLineThenClose", "no end", {}},
                                           ReplyCase{"UnfinishedSecondLine", "one\ntwo", {"one"}}),
                         [](const ::testing::TestParamInfo<ReplyCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(SocketClient, LineWithoutEndPastTheCapIsRefused)
{
    const std::string huge(1024 * 1024, 'a');
    // The client gives up before taking the whole megabyte, so this send can meet a closed socket.
    // MSG_NOSIGNAL turns that into an error return instead of a SIGPIPE that would end the test
    // process.
    LoopbackListener listener([&](int client) {
        ::send(client, huge.data(), huge.size(), MSG_NOSIGNAL);
        return std::string();
    });
    socketclient client;
    ASSERT_TRUE(client.connect("127.0.0.1", listener.port()));
    std::string line;
    const auto start = steady::now();
    EXPECT_FALSE(client.read_line(line));
    // Refused for its size, not by the deadline.
    EXPECT_LT(since(start), milliseconds(1000));
    EXPECT_TRUE(line.empty());
    // The rest of the oversized line is still in the stream, so the client drops the connection
    // instead of reading on from the middle.
    EXPECT_FALSE(client.send_text("x"));
}

TEST(SocketClient, LongestLineStillFits)
{
    // With its line feed the reply is exactly max_line_size bytes, so the cap counts the line feed
    // and accepts a line that just reaches it.
    const std::string longest(socketclient::max_line_size - 1, 'z');
    LoopbackListener listener(LoopbackListener::reply_only(longest + "\n"));
    socketclient client;
    ASSERT_TRUE(client.connect("127.0.0.1", listener.port()));
    std::string line;
    ASSERT_TRUE(client.read_line(line));
    EXPECT_EQ(longest, line);
}

TEST(SocketClient, SendLinePutsTheTextAndOneLineFeedOnTheWire)
{
    LoopbackListener listener;
    {
        socketclient client;
        ASSERT_TRUE(client.connect("127.0.0.1", listener.port()));
        EXPECT_TRUE(client.send_line("b|"));
        client.close();
    }
    ASSERT_TRUE(listener.wait_for(1, milliseconds(5000)));
    // The caller passes no line end; send_line adds the single line feed.
    EXPECT_EQ("b|\n", listener.received().front());
}

struct SplitCase
{
    const char* name;
    std::string text;
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class SocketClientSplitLines : public ::testing::TestWithParam<SplitCase>
{
};

// The listener's record must begin with the second text, so the refused one may not leave even a
// partial write. The refusal also keeps the connection usable, unlike a failed read.
TEST_P(SocketClientSplitLines, TextThatWouldSplitTheLineIsRefused)
{
    LoopbackListener listener;
    {
        socketclient client;
        ASSERT_TRUE(client.connect("127.0.0.1", listener.port()));
        EXPECT_FALSE(client.send_line(GetParam().text));
        EXPECT_TRUE(client.send_line("r|/ok"));
    }
    ASSERT_TRUE(listener.wait_for(1, milliseconds(5000)));
    EXPECT_EQ("r|/ok\n", listener.received().front());
}

// Sent as it is, the first row would reach the peer as two requests, r|/a and r|/etc. The last row
// shows that a caller may not supply the line end itself.
INSTANTIATE_TEST_SUITE_P(Refused, SocketClientSplitLines,
                         ::testing::Values(SplitCase{"LineFeedInPath", "r|/a\nr|/etc"},
                                           SplitCase{"CarriageReturnInPath", "r|/a\r"},
                                           SplitCase{"TrailingLineFeed", "b|\n"}),
                         [](const ::testing::TestParamInfo<SplitCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(SocketClient, ReconnectsAfterCloseAndIgnoresCloseWhenNeverConnected)
{
    socketclient idle;
    // Closing a client that never connected must do nothing harmful.
    idle.close();

    LoopbackListener listener;
    socketclient client;
    // One client object serves both rounds; the two separate entries recorded below show that each
    // round had its own connection.
    for (const char* text : {"first", "second"}) {
        ASSERT_TRUE(client.connect("127.0.0.1", listener.port()));
        EXPECT_TRUE(client.send_text(text));
        client.close();
    }
    ASSERT_TRUE(listener.wait_for(2, milliseconds(5000)));
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), listener.received());
}

TEST(SocketClient, NamesAndBadPortsAreRefusedWithoutThrowing)
{
    socketclient client;
    EXPECT_FALSE(client.connect("localhost", 80));
    EXPECT_FALSE(client.connect("127.0.0.1", 0));
    // Cut to 16 bits, 70000 would become 4464, a valid port, so the range has to be checked before
    // any narrowing.
    EXPECT_FALSE(client.connect("127.0.0.1", 70000));
}

} // namespace RUVED_UNITY_ID
