// The callback hand-off between the browser's second process and the code
// listener of the sign-in, and the registration of the callback schemes.
#include "api/oauthcodelistener.h"
#include "api/oauthhandoff.h"
#include "platform/recording_services.h"
#include "platform/url_scheme.h"
#include "tests/api/oauth_support.h"
#include "tests/support/temp_env.h"
#include "tests/support/unprivileged.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

using namespace apitest;

// Follows the browser's callback from its URL to the signal that carries the code. The URL becomes
// a payload of code, zero byte and state; a client writes it to a loopback port, ends its side and
// waits for the listener to close, and the listener emits codeReceived once when the state
// matches. The listener runs on the test's own thread, so clients run on workers while spy.wait or
// serve_while turns the event loop. The last tests check which addresses are bound and how the
// callback schemes are registered.
struct PayloadCase
{
    std::string name;
    QString url;
    // Given with an explicit length, because a C string would end at the zero byte between code
    // and state. Empty means that no payload may be made.
    QByteArray expected;
};
[[maybe_unused]] void PrintTo(const PayloadCase& c, std::ostream* os)
{
    *os << c.name;
}

class PayloadTest : public ::testing::TestWithParam<PayloadCase>
{
};

TEST_P(PayloadTest, CodeZeroByteThenState)
{
    EXPECT_EQ(oauth_handoff::payload(GetParam().url), GetParam().expected);
}

// Percent signs are decoded before the parts are joined: a%2Bb%26c%3D gives the six bytes a+b&c=,
// then come the zero byte and x, 8 in all. The separator stays when code or state is missing. A
// zero byte inside the code gives no payload, since a%00b would otherwise read as code a with a
// state that starts with b.
INSTANTIATE_TEST_SUITE_P(
    Handoff, PayloadTest,
    ::testing::Values(PayloadCase{"Plain", "bc-drive://oauth?code=abc&state=s1", QByteArray("abc\0s1", 6)},
                      PayloadCase{"StateFirst", "bc-drive://oauth?state=s1&code=abc",
                                  QByteArray("abc\0s1", 6)},
                      PayloadCase{"PercentDecoded", "bc-drive://oauth?code=a%2Bb%26c%3D&state=x",
                                  QByteArray("a+b&c=\0x", 8)},
                      PayloadCase{"NoState", "bc-drive://oauth?code=abc", QByteArray("abc\0", 4)},
                      PayloadCase{"NoCode", "bc-drive://oauth?state=s", QByteArray("\0s", 2)},
                      PayloadCase{"NonAscii", "bc-drive://oauth?code=%C3%A9t%C3%A9&state=s",
                                  QByteArray("\xC3\xA9t\xC3\xA9\0s", 7)},
                      PayloadCase{"ZeroByteInCode", "bc-drive://oauth?code=a%00b&state=s", QByteArray()},
                      PayloadCase{"ZeroByteEndsCode", "bc-drive://oauth?code=ab%00&state=s", QByteArray()}),
    [](const auto& info) { return info.param.name; });

TEST(Handoff, CallbackArgumentIsACaseSensitivePrefix)
{
    EXPECT_TRUE(oauth_handoff::is_callback_argument("bc-drive://oauth?code=1"));
    EXPECT_TRUE(oauth_handoff::is_callback_argument("bc-drive://oauth"));
    EXPECT_FALSE(oauth_handoff::is_callback_argument("BC-DRIVE://oauth?code=1"));
    // This scheme is registered with the desktop as well, but is_callback_argument does not take
    // it.
    EXPECT_FALSE(oauth_handoff::is_callback_argument("tolvane://oauth?code=1"));
    EXPECT_FALSE(oauth_handoff::is_callback_argument(" bc-drive://oauth"));
}

// Sends raw bytes to the listener from a thread (the listener needs this
// thread's event loop), ends its side and waits for the listener to close,
// as the real hand-off does.
void send_raw(unsigned short port, const QByteArray& bytes, const QHostAddress& to = QHostAddress::LocalHost)
{
    QTcpSocket socket;
    socket.connectToHost(to, port);
    if (!socket.waitForConnected(5000))
        return;
    socket.write(bytes);
    // This thread runs no event loop, so buffered bytes go out only inside waitForBytesWritten.
    // They must be out before the write side is shut down.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
    }
    ::shutdown(static_cast<int>(socket.socketDescriptor()), SHUT_WR);
    // Waiting for the close makes calls in a row arrive in order, each settled before the next
    // connects. A socket already unconnected is not waited for, as waitForDisconnected needs a
    // live connection.
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(5000);
}

// Runs `work` on a thread while this thread's event loop serves the listener.
template <typename Work> void serve_while(Work work)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    // Each turn sleeps 5 ms, so 6000 turns last at least 30 seconds. After that join still waits
    // for the work, but no more events are served, so the work needs time limits of its own.
    for (int i = 0; i < 6000 && !done; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
}

class ListenerTest : public ::testing::Test
{
protected:
    // ASSERT_TRUE works by returning, which a constructor could not do; a failure here keeps the
    // test body from running.
    void SetUp() override { ASSERT_TRUE(listener.listen(port, "the-state")); }
    unsigned short port = free_port();
    oauthcodelistener listener;
};

TEST_F(ListenerTest, CodeFromTheRealSecondProcess)
{
    QSignalSpy spy(&listener, &oauthcodelistener::codeReceived);
    int code = -2;
    std::thread second(
        [&] { code = run_second_process("bc-drive://oauth?code=c%2B1%20x&state=the-state", port); });
    // wait reports a signal that arrives while it runs; the count covers one that came before.
    ASSERT_TRUE(spy.wait(60000) || spy.count() == 1);
    second.join();
    EXPECT_EQ(code, 0);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "c+1 x");
    // One code per attempt: the listener has closed.
    EXPECT_FALSE(listener.is_listening());
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(late.waitForConnected(1000));
}

TEST_F(ListenerTest, SecondProcessEndsWithZeroWhenNobodyListens)
{
    listener.close();
    // The exit code is 0 although nothing was delivered, so it alone does not prove a hand-off;
    // the test above also looks at the spy.
    EXPECT_EQ(run_second_process("bc-drive://oauth?code=abc&state=the-state", port), 0);
}

TEST_F(ListenerTest, WrongStateIsRefusedAndTheAttemptGoesOn)
{
    QSignalSpy spy(&listener, &oauthcodelistener::codeReceived);
    std::thread sender([&] {
        // The right shape with the wrong state, then a text without a zero byte, then the good
        // one. That the third gets through shows that the refusals left the listener open.
        send_raw(port, QByteArray("bad\0other-state", 15));
        send_raw(port, QByteArray("nostate", 7));
        send_raw(port, QByteArray("good\0the-state", 14));
    });
    ASSERT_TRUE(spy.wait(10000));
    sender.join();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "good");
}

TEST_F(ListenerTest, EmptyConnectionAndFloodDoNotEndOrStallTheAttempt)
{
    QSignalSpy spy(&listener, &oauthcodelistener::codeReceived);
    std::thread sender([&] {
        send_raw(port, QByteArray());
        // The flood stays open while the good code arrives on its own connection.
        QTcpSocket flood;
        flood.connectToHost(QHostAddress::LocalHost, port);
        flood.waitForConnected(5000);
        flood.write(QByteArray(64 * 1024, 'x'));
        flood.waitForBytesWritten(1000);
        // The state is right this time, so it is the length that gets this one refused: 5000 bytes
        // of code, the zero byte and 9 of state make 5010.
        send_raw(port, QByteArray(5000, 'y') + QByteArray("\0the-state", 10));
        send_raw(port, QByteArray("good\0the-state", 14));
        flood.waitForDisconnected(5000);
    });
    ASSERT_TRUE(spy.wait(10000));
    sender.join();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "good");
}

TEST_F(ListenerTest, BytesAfterTheStateAreIgnored)
{
    QSignalSpy spy(&listener, &oauthcodelistener::codeReceived);
    // The second zero byte ends the state, so what follows it does not spoil the match.
    std::thread sender([&] { send_raw(port, QByteArray("abc\0the-state\0junk", 19)); });
    ASSERT_TRUE(spy.wait(10000));
    sender.join();
    EXPECT_EQ(spy.at(0).at(0).toString(), "abc");
}

TEST_F(ListenerTest, CodeOverIpv6Loopback)
{
    QSignalSpy spy(&listener, &oauthcodelistener::codeReceived);
    std::thread sender(
        [&] { send_raw(port, QByteArray("six\0the-state", 13), QHostAddress(QHostAddress::LocalHostIPv6)); });
    ASSERT_TRUE(spy.wait(10000));
    sender.join();
    EXPECT_EQ(spy.at(0).at(0).toString(), "six");
}

TEST_F(ListenerTest, CodeWithAZeroByteIsNeverSent)
{
    QSignalSpy spy(&listener, &oauthcodelistener::codeReceived);
    bool sent = true;
    // Sent as it stands, a%00the-state would decode to the code a, a zero byte and the very state
    // the listener waits for, and the state x of the URL would come after it. send has to refuse
    // it before anything goes out.
    serve_while(
        [&] { sent = oauth_handoff::send("bc-drive://oauth?code=a%00the-state&state=x", port, 5000); });
    EXPECT_FALSE(sent);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(listener.is_listening());
}

TEST_F(ListenerTest, ConnectionOfAnotherUserIsRefused)
{
    if (!ruvedtest::can_run_unprivileged())
        GTEST_SKIP() << "needs root and setpriv";
    QSignalSpy spy(&listener, &oauthcodelistener::codeReceived);
    // The other user's process keeps its socket open until the listener
    // closes it (or for three seconds), as our own hand-off does.
    const char* const other = "exec 3<>/dev/tcp/$1/$2 || exit 2; printf 'evil\\0the-state' >&3; "
                              "timeout 3 cat <&3 >/dev/null; exit 0";
    for (const char* address : {"127.0.0.1", "::1"}) {
        int status = -1;
        serve_while([&] {
            status = ruvedtest::run_unprivileged(other, {address, std::to_string(port)}, "/bin/bash");
        });
        // The script exits with 2 when it cannot connect, so 0 shows that the connection was made
        // and that the listener itself turned it away. The payload carries the right state; only
        // the user differs.
        EXPECT_EQ(status, 0) << address;
    }
    std::thread sender([&] { send_raw(port, QByteArray("good\0the-state", 14)); });
    ASSERT_TRUE(spy.wait(10000));
    sender.join();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "good");
}

TEST_F(ListenerTest, SilentConnectionIsDroppedAtItsTimeLimit)
{
    // Shortened before a client connects; the 20 seconds the client waits leave ample room for the
    // 200 ms.
    listener.connection_limit_ms = 200;
    bool dropped = false;
    serve_while([&] {
        QTcpSocket idle;
        idle.connectToHost(QHostAddress::LocalHost, port);
        if (idle.waitForConnected(5000))
            dropped = idle.waitForDisconnected(20000);
    });
    EXPECT_TRUE(dropped);
    EXPECT_EQ(listener.pending_count(), 0);
    EXPECT_TRUE(listener.is_listening());
}

TEST_F(ListenerTest, PendingConnectionsAreBounded)
{
    std::vector<bool> kept;
    bool extra_dropped = false;
    // The count is read while the idle connections are still open: once the
    // worker lets them go, the listener may see them close at any moment.
    std::atomic<bool> held{false};
    // Set by this thread after held, it lets the worker release its sockets. Both waits are
    // bounded, 6000 turns of 5 ms or more, so neither side hangs if the other fails to answer.
    std::atomic<bool> counted{false};
    int pending = -1;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < oauthcodelistener::max_pending; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, port);
            idle.back()->waitForConnected(5000);
        }
        // One connection above max_pending: this one has to be closed while the earlier ones stay
        // connected.
        QTcpSocket extra;
        extra.connectToHost(QHostAddress::LocalHost, port);
        if (extra.waitForConnected(5000))
            extra_dropped = extra.waitForDisconnected(10000);
        for (const auto& socket : idle)
            kept.push_back(socket->state() == QAbstractSocket::ConnectedState);
        held = true;
        for (int i = 0; i < 6000 && !counted; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        done = true;
    });
    for (int i = 0; i < 6000 && !done; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // pending_count is read on the thread that runs the listener, and just once.
        if (held && !counted) {
            pending = listener.pending_count();
            counted = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    EXPECT_TRUE(extra_dropped);
    EXPECT_EQ(kept, std::vector<bool>(oauthcodelistener::max_pending, true));
    EXPECT_EQ(pending, oauthcodelistener::max_pending);
}

TEST(ListenerAddresses, BothLoopbackAddressesOrNone)
{
    for (const QHostAddress& taken :
         {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        const unsigned short port = free_port();
        QTcpServer stranger;
        ASSERT_TRUE(stranger.listen(taken, port));
        oauthcodelistener listener;
        // The stranger holds one address, so listen has to fail as a whole and not settle for the
        // other one.
        EXPECT_FALSE(listener.listen(port, "s")) << taken.toString().toStdString();
        EXPECT_FALSE(listener.is_listening());
        // Nothing of ours is left on the other address.
        for (const QHostAddress& other :
             {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
            if (other == taken)
                continue;
            // The bind works only if the listener gave up the address it may already have taken.
            QTcpServer probe;
            EXPECT_TRUE(probe.listen(other, port)) << other.toString().toStdString();
        }
    }
}

TEST(ListenerAddresses, HandoffGoesToTheIpv4LoopbackAddress)
{
    const unsigned short port = free_port();
    QTcpServer stranger;
    QTcpServer ours;
    ASSERT_TRUE(stranger.listen(QHostAddress::LocalHostIPv6, port));
    ASSERT_TRUE(ours.listen(QHostAddress::LocalHost, port));
    QByteArray received;
    QObject::connect(&ours, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = ours.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead,
                         [&received, socket] { received += socket->readAll(); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
    bool sent = false;
    serve_while([&] { sent = oauth_handoff::send("bc-drive://oauth?code=c&state=s", port, 5000); });
    EXPECT_TRUE(sent);
    EXPECT_EQ(received, QByteArray("c\0s", 3));
    EXPECT_FALSE(stranger.hasPendingConnections());
}

TEST(ListenerAddresses, BindsLoopbackOnly)
{
    oauthcodelistener listener;
    ASSERT_TRUE(listener.listen(free_port(), "s"));
    const auto addresses = listener.addresses();
    ASSERT_FALSE(addresses.isEmpty());
    for (const QHostAddress& address : addresses)
        EXPECT_TRUE(address.isLoopback()) << address.toString().toStdString();
}

TEST(UrlScheme, DesktopEntryAndXdgMimeRegistration)
{
    ruvedtest::TempDir dir;
    platform::recording_launcher launcher;
    ASSERT_TRUE(platform::register_url_handler(launcher, "/opt/my \"app\"/ruved", dir.path()));
    const std::string entry = ruvedtest::read_file(dir.child("brindlecove-ruved-url.desktop"));
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/bc-drive;x-scheme-handler/tolvane;\n"),
              std::string::npos);
    // Each quote of the path gets two backslashes in the file: the quoted Exec argument needs one,
    // and the desktop entry's own string escapes double it.
    EXPECT_NE(entry.find("Exec=\"/opt/my \\\\\"app\\\\\"/ruved\" %u\n"), std::string::npos) << entry;
    const auto calls = launcher.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].program, "xdg-mime");
    EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"default", "brindlecove-ruved-url.desktop",
                                                            "x-scheme-handler/bc-drive"}));
    EXPECT_EQ(calls[1].arguments.back(), "x-scheme-handler/tolvane");
}

TEST(UrlScheme, FailedRegistrationIsReported)
{
    ruvedtest::TempDir dir;
    platform::recording_launcher launcher;
    // Stands for an xdg-mime that fails; registration must pass the failure on.
    launcher.exit_code = 1;
    EXPECT_FALSE(platform::register_url_handler(launcher, "/usr/bin/ruved", dir.path()));
    EXPECT_FALSE(platform::register_url_handler(launcher, "/usr/bin/ru\nved", dir.path()));
}

} // namespace

} // namespace RUVED_UNITY_ID
