#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A small client of a byte stream to a host and port. Nothing in the
// extension creates one: it reaches the program through the app group only.
class TCPClient
{
public:
    enum class StreamEvent
    {
        openCompleted,
        hasBytesAvailable,
        hasSpaceAvailable,
        errorOccurred,
        endEncountered
    };

    TCPClient(std::string serverAddress, std::uint32_t serverPort);
    ~TCPClient();
    TCPClient(const TCPClient&) = delete;
    TCPClient& operator=(const TCPClient&) = delete;

    bool isConnected() const;
    bool connect();
    bool sendData(const std::string& text);
    // At most 1,024 bytes, which must be whole UTF-8 text.
    bool receiveData(std::string& text);
    // The streams' events: available bytes are read, an error or the end
    // closes both streams when both are there.
    void stream(int stream, StreamEvent event);
    void cleanupStreams();

    const std::string& serverAddress() const { return serverAddress_; }
    std::uint32_t serverPort() const { return serverPort_; }
    std::optional<int> inputStream() const { return inputStream_; }
    std::optional<int> outputStream() const { return outputStream_; }
    // Lets go of one stream alone (the other stays open).
    void dropOutputStream();

private:
    std::optional<int> inputStream_;
    std::optional<int> outputStream_;
    const std::string serverAddress_;
    const std::uint32_t serverPort_;
};
