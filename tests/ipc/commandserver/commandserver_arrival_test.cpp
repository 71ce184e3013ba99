// How a request's bytes may reach the command server: all with the
// connection, in pieces after it was taken, ended by the client's close
// instead of a line end; and more connections at once than it keeps open.
#include "tests/ipc/commandserver/commandserver_fixture.h"

#include <dirent.h>

namespace RUVED_UNITY_ID {

namespace {

using namespace commandservertest;
using std::chrono::milliseconds;

// The server takes connections in the order they came: once a later one is
// answered, every earlier one has been taken and what it had sent was read.
void after_the_server_took_it(quint16 port)
{
    // The question goes over a connection of its own, so the one under test is left alone.
    ASSERT_EQ(ask(port, "upd\n").reply, "0|9.8.7\r\n");
}

void send_all(int fd, const std::string& bytes)
{
    // MSG_NOSIGNAL turns a write to a closed connection into a failed check; without it SIGPIPE
    // could end the whole test program. An empty piece sends nothing, returns 0 and passes.
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

struct PiecesCase
{
    std::string name;
    std::vector<std::string> pieces;
    std::string reply;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. It makes failures show the case's name.
void PrintTo(const PiecesCase& c, std::ostream* out)
{
    *out << c.name;
}

class Pieces : public CommandServerTest, public ::testing::WithParamInterface<PiecesCase>
{
protected:
    void SetUp() override
    {
        CommandServerTest::SetUp();
        // A file with a known state gives "1 1". A path put together wrongly would find no state
        // and give "0 0", so the reply shows whether the pieces were joined correctly.
        state_manager::get_instance()->set_state(task, base + "/file.txt", FileStatus::Ok, LockType::NoLock,
                                                 false);
    }
};

TEST_P(Pieces, ARequestSentInPiecesIsAnsweredOnce)
{
    const PiecesCase& c = GetParam();
    const int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    for (const std::string& piece : c.pieces) {
        send_all(fd, expand(piece));
        // Waiting here makes the server read each piece separately; otherwise the pieces could
        // arrive as one and the case would test nothing.
        after_the_server_took_it(port);
    }
    // Reading goes on until the server closes, so a second reply to the same request would show up
    // in the comparison.
    const Exchange answer = read_until_closed(fd, milliseconds(20000));
    ::close(fd);
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ(answer.reply, expand(c.reply));
}

// In SecondLineIgnored the line "upd" is complete in the first piece, and the rest of "get_root"
// gets no answer. CutInsideACharacter splits the two UTF-8 bytes of one letter; that file has no
// state, hence "0 0".
INSTANTIATE_TEST_SUITE_P(
    Table, Pieces,
    ::testing::Values(PiecesCase{"LineEndAlone", {"upd", "\n"}, "0|9.8.7\r\n"},
                      PiecesCase{"CommandCut", {"up", "d\n"}, "0|9.8.7\r\n"},
                      PiecesCase{"NothingThenTheLine", {"", "upd\n"}, "0|9.8.7\r\n"},
                      PiecesCase{"PathInThreePieces", {"get_status|{sync}", "/file", ".txt\n"}, "1 1\r\n"},
                      PiecesCase{"EmptyLineFirst", {"\n", "get_status|{sync}/file.txt\n"}, "1 1\r\n"},
                      PiecesCase{"SecondLineIgnored", {"upd\nget_", "root\n"}, "0|9.8.7\r\n"},
                      PiecesCase{"CutInsideACharacter", {"get_status|{sync}/caf\xc3", "\xa9\n"}, "0 0\r\n"}),
    [](const ::testing::TestParamInfo<PiecesCase>& info) { return info.param.name; });

struct ClosingCase
{
    std::string name;
    bool taken_before_close;
};

void PrintTo(const ClosingCase& c, std::ostream* out)
{
    *out << c.name;
}

class ClosedBeforeTheLineEnd : public CommandServerTest, public ::testing::WithParamInterface<ClosingCase>
{
};

TEST_P(ClosedBeforeTheLineEnd, WhatCameIsTheRequest)
{
    const int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    // Either the server already holds the connection when the bytes come, or connection, bytes and
    // end may all be waiting for it together.
    if (GetParam().taken_before_close)
        after_the_server_took_it(port);
    send_all(fd, expand("d|{sync}/file.txt"));
    // Closing only the sending side tells the server that no more will come, while the test can
    // still read what the server does with its own side.
    ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
    const Exchange answer = read_until_closed(fd, milliseconds(20000));
    ::close(fd);
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ(answer.reply, "") << "no reply reaches a closed connection";
    // Handled as the connection ends, which the client may see first.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (windows->windows().empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(milliseconds(5));
    EXPECT_EQ(windows->windows(), std::vector<std::string>{"share:" + base + "/file.txt"});
    after_the_server_took_it(port);
}

INSTANTIATE_TEST_SUITE_P(Table, ClosedBeforeTheLineEnd,
                         ::testing::Values(ClosingCase{"WithTheConnection", false},
                                           ClosingCase{"AfterItWasTaken", true}),
                         [](const ::testing::TestParamInfo<ClosingCase>& info) { return info.param.name; });

TEST_F(CommandServerTest, AConnectionClosedOrResetUnansweredLeavesTheServerServing)
{
    for (const bool reset : {false, true}) {
        const int fd = connect_to(port);
        ASSERT_GE(fd, 0);
        if (reset) {
            // With lingering on and a time of 0, close() resets the connection instead of ending
            // it in the usual way, so the server meets an error and not an end of stream.
            const linger abortive{1, 0};
            ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive)), 0);
        }
        ::close(fd);
        after_the_server_took_it(port);
    }
}

// The sockets of this process, the server's and the test's.
int open_sockets()
{
    int count = 0;
    DIR* const fds = ::opendir("/proc/self/fd");
    if (fds == nullptr)
        return -1;
    while (const dirent* entry = ::readdir(fds)) {
        char target[64] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof(target) - 1);
        // Links of sockets read like "socket:[12345]", so the beginning is enough and a long path
        // cut at 63 characters does no harm. readlink adds no terminator, hence the length n.
        count += n > 0 && std::string(target, static_cast<std::size_t>(n)).rfind("socket:", 0) == 0;
    }
    ::closedir(fds);
    return count;
}

TEST_F(CommandServerTest, ConnectionsBeyondTheLimitWaitUntilOthersEnd)
{
    // Both ends of each connection live in this process, so a connection the server has taken
    // costs two descriptors.
    const rlim_t files = raise_open_files(4096);
    ASSERT_GT(files, 0u);
    if (files < 2048)
        GTEST_SKIP() << "too few file descriptors";
    // Silent connections wait out the read limit: a long one keeps them open.
    start_server(120000);
    // Connections of every kind before, so that a miscount would show below.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(ask(port, "upd\n").reply, "0|9.8.7\r\n");
        const int gone = connect_to(port);
        ASSERT_GE(gone, 0);
        ::close(gone);
        // A line longer than the limit is closed without a reply; it too must give its place back.
        ASSERT_EQ(ask(port, std::string(TcpServer::max_line + 10, 'a')).reply, "");
        const int fd = connect_to(port);
        ASSERT_GE(fd, 0);
        send_all(fd, "up");
        after_the_server_took_it(port);
        send_all(fd, "d\n");
        ASSERT_EQ(read_until_closed(fd, milliseconds(20000)).reply, "0|9.8.7\r\n");
        ::close(fd);
    }
    // Counted after the warm-up, so that the server's lasting sockets are in it. The next check
    // catches the -1 of a failed count.
    const int before = open_sockets();
    ASSERT_GT(before, 0);
    std::vector<int> silent;
    for (int i = 0; i < TcpServer::max_connections; ++i) {
        silent.push_back(connect_to(port));
        ASSERT_GE(silent.back(), 0) << i;
    }
    constexpr int extra = 20;
    std::vector<int> waiting;
    // Connecting and sending succeed although the server hasn't taken these: the system completes
    // the connection and keeps the bytes until it does.
    for (int i = 0; i < extra; ++i) {
        waiting.push_back(connect_to(port));
        ASSERT_GE(waiting.back(), 0) << i;
        send_all(waiting.back(), "upd\n");
    }
    // The server's ends of the connections it took.
    const int clients = TcpServer::max_connections + extra;
    // Whatever is left after the earlier sockets and the test's own ends must be the server's
    // ends. Without a limit this would reach max_connections + 20.
    const auto taken = [&] { return open_sockets() - before - clients; };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (taken() < TcpServer::max_connections && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(milliseconds(5));
    EXPECT_EQ(taken(), TcpServer::max_connections);
    int answered_early = 0;
    for (const int fd : waiting) {
        pollfd p{fd, POLLIN, 0};
        // With a timeout of 0, poll returns 1 at once for a connection that has a reply or was
        // closed, and 0 for one still waiting.
        answered_early += ::poll(&p, 1, 0);
    }
    EXPECT_EQ(answered_early, 0) << "taken beyond the limit";
    // Each silent connection that ends frees a place, and the waiting ones, whose requests were
    // sent long before, must then all be answered.
    for (const int fd : silent)
        ::close(fd);
    int answered = 0;
    for (const int fd : waiting) {
        answered += read_until_closed(fd, milliseconds(30000)).reply == "0|9.8.7\r\n";
        ::close(fd);
    }
    EXPECT_EQ(answered, extra);
    after_the_server_took_it(port);
}

} // namespace

} // namespace RUVED_UNITY_ID
