/*
 * Exercises the TCP client over a real loopback connection, with the test holding the accepted
 * end. Tests send raw bytes or close that end, then check what the client returns, logs and does
 * with its two streams. Stream events are delivered by calling stream() directly, so no event loop
 * is involved.
 */
#include "BCFinderExtension/TCPClient.h"
#include "tests/BCFinderExtension/extension_log.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A listener on loopback and the client connected to it.
class TCPClientTest : public ::testing::Test
{
protected:
    // The port is left at zero, so the system picks a free one and getsockname reads it back for
    // the client. connect() can finish before accept() because the listening socket's backlog
    // completes the handshake.
    void SetUp() override
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t size = sizeof address;
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        client = std::make_unique<TCPClient>("127.0.0.1", ntohs(address.sin_port));
        ASSERT_TRUE(client->connect());
        peer = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);
    }
    void TearDown() override
    {
        client.reset();
        // peer is -1 when SetUp stopped early or a test has already closed it.
        if (peer >= 0)
            ::close(peer);
        ::close(listener);
    }
    void send_raw(const std::string& bytes)
    {
        ASSERT_EQ(::send(peer, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    }

    extensiontest::log_capture log;
    int listener = -1;
    int peer = -1;
    std::unique_ptr<TCPClient> client;
};

TEST_F(TCPClientTest, OneReadTakesAtMost1024Bytes)
{
    // Of 1500 bytes the first read takes 1024, which leaves 476 for the read made by the event
    // handler. The pause lets all of them arrive first.
    send_raw(std::string(1500, 'a'));
    ::usleep(50000);
    std::string text;
    ASSERT_TRUE(client->receiveData(text));
    EXPECT_EQ(text.size(), 1024u);
    client->stream(0, TCPClient::StreamEvent::hasBytesAvailable);
    EXPECT_TRUE(log.has("Data available to read"));
    EXPECT_TRUE(log.has("Received data: " + std::string(476, 'a')));
}

TEST_F(TCPClientTest, CutUtf8CharacterIsRefusedWithItsBytes)
{
    // C3 opens a two-byte UTF-8 sequence whose second byte never comes; the log shows it in
    // decimal as 195.
    send_raw("\xC3");
    ::usleep(50000);
    std::string text;
    EXPECT_FALSE(client->receiveData(text));
    EXPECT_TRUE(log.has("Error: Could not convert received bytes to UTF-8 string. Data: [195]"));
}

TEST_F(TCPClientTest, EndOfStreamIsLoggedAndClosesBothStreams)
{
    ::close(peer);
    // Keeps TearDown from closing the same descriptor number twice.
    peer = -1;
    std::string text;
    EXPECT_FALSE(client->receiveData(text));
    EXPECT_TRUE(log.has("Input stream reached EOF."));
    // Reading to the end only logs it; this event is what clears both streams, after which a read
    // reports a nil stream.
    client->stream(0, TCPClient::StreamEvent::endEncountered);
    EXPECT_FALSE(client->inputStream());
    EXPECT_FALSE(client->outputStream());
    EXPECT_FALSE(client->receiveData(text));
    EXPECT_TRUE(log.has("Input stream is nil"));
}

TEST_F(TCPClientTest, EndWithOneStreamLeavesTheFieldsAlone)
{
    // With the output stream already gone, an error event must leave the input stream's value as
    // it was.
    client->dropOutputStream();
    const std::optional<int> input = client->inputStream();
    client->stream(0, TCPClient::StreamEvent::errorOccurred);
    EXPECT_EQ(client->inputStream(), input);
    EXPECT_FALSE(client->outputStream());
}

TEST_F(TCPClientTest, SentTextReachesThePeer)
{
    ASSERT_TRUE(client->sendData("hello"));
    // Zero-filled, so the five received bytes are already terminated for the string built below.
    char buffer[16] = {};
    EXPECT_EQ(::recv(peer, buffer, sizeof buffer, 0), 5);
    EXPECT_EQ(std::string(buffer), "hello");
}

} // namespace
