/*
 * Keeps one TCP connection as two descriptors for the same socket, one to read from and one to
 * write to. connect() sets both or neither, and sending and receiving each need only their own.
 * Stream events drive the reading and the closing, and what is received must be valid UTF-8 to be
 * accepted.
 */
#include "BCFinderExtension/TCPClient.h"

#include "BCFinderExtension/NSLog.h"
#include "BCFinderExtension/utf8text.h"
#include "MiscClasses/utf8text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

TCPClient::TCPClient(std::string serverAddress, std::uint32_t serverPort)
    : serverAddress_(std::move(serverAddress)), serverPort_(serverPort)
{
}

TCPClient::~TCPClient()
{
    cleanupStreams();
}

// Tells only whether both descriptors are held; a peer that has gone away is not noticed here.
bool TCPClient::isConnected() const
{
    return inputStream_.has_value() && outputStream_.has_value();
}

bool TCPClient::connect()
{
    // Connecting again first closes the earlier connection, so its descriptors are not leaked.
    cleanupStreams();
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(serverAddress_.c_str(), std::to_string(serverPort_).c_str(), &hints, &found) != 0)
        return false;
    int fd = -1;
    // Tries the resolved addresses in order, IPv4 or IPv6, and stops at the first that accepts.
    for (addrinfo* at = found; at != nullptr && fd < 0; at = at->ai_next) {
        fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd >= 0 && ::connect(fd, at->ai_addr, at->ai_addrlen) != 0) {
            ::close(fd);
            // Back to -1 so that the loop goes on to the next address.
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0)
        return false;
    // The duplicate lets dropOutputStream close the writing side's descriptor while reading
    // continues on the other.
    const int output = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (output < 0) {
        ::close(fd);
        return false;
    }
    inputStream_ = fd;
    outputStream_ = output;
    return true;
}

bool TCPClient::sendData(const std::string& text)
{
    if (!outputStream_)
        return false;
    std::size_t done = 0;
    // send may accept only part of the text: if 3000 of 5000 bytes go out, the next round sends
    // the remaining 2000.
    while (done < text.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
        // which by default ends the process.
        const ssize_t n = ::send(*outputStream_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Does one read of up to 1024 bytes, so 1500 waiting bytes need at least two calls. `text` is
// changed only on success.
bool TCPClient::receiveData(std::string& text)
{
    if (!inputStream_) {
        NSLog("Input stream is nil");
        return false;
    }
    char buffer[1024] = {};
    ssize_t n = -1;
    do
        n = ::recv(*inputStream_, buffer, sizeof buffer, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        NSLog(errno != 0 ? "Input stream error: " + std::string(std::strerror(errno))
                         : std::string("Input stream error: Unknown input stream error."));
        return false;
    }
    if (n == 0) {
        NSLog("Input stream reached EOF.");
        return false;
    }
    const std::string bytes(buffer, static_cast<std::size_t>(n));
    if (!utf8text::is_valid(bytes)) {
        std::string list = "[";
        // The cast keeps bytes above 127 from printing as negative numbers: FF 41 is logged as
        // [255, 65].
        for (std::size_t i = 0; i < bytes.size(); ++i)
            list += (i == 0 ? "" : ", ") + std::to_string(static_cast<unsigned char>(bytes[i]));
        NSLog("Error: Could not convert received bytes to UTF-8 string. Data: " + list + "]");
        return false;
    }
    text = bytes;
    NSLog("Successfully read " + std::to_string(n) + " bytes: " + text);
    return true;
}

void TCPClient::stream(int, StreamEvent event)
{
    switch (event) {
    case StreamEvent::hasBytesAvailable: {
        NSLog("Data available to read");
        std::string text;
        if (receiveData(text))
            NSLog("Received data: " + text);
        break;
    }
    case StreamEvent::errorOccurred:
    case StreamEvent::endEncountered:
        if (inputStream_ && outputStream_)
            cleanupStreams();
        break;
    default:
        break;
    }
}

void TCPClient::cleanupStreams()
{
    if (inputStream_)
        ::close(*inputStream_);
    if (outputStream_)
        ::close(*outputStream_);
    // Emptied after closing, so a repeated cleanup cannot close a descriptor number that has since
    // been reused.
    inputStream_.reset();
    outputStream_.reset();
}

// Afterwards sendData and isConnected return false, while receiveData can still read.
void TCPClient::dropOutputStream()
{
    if (outputStream_)
        ::close(*outputStream_);
    outputStream_.reset();
}
