#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>

#include <cstddef>
#include <string>

// Blocking TCP line client for one-shot local exchanges. Every operation runs
// the client's own I/O context on the calling thread until it completes or
// its deadline passes (connect 100 ms, send and read 1500 ms); a passed
// deadline closes the socket, so later sends and reads fail at once until the
// next connect. One thread at a time; made on the stack by its user.
class socketclient
{
public:
    // Longest line read_line accepts, line end included.
    static constexpr std::size_t max_line_size = 64 * 1024;

    socketclient();
    ~socketclient();
    socketclient(const socketclient&) = delete;
    socketclient& operator=(const socketclient&) = delete;

    // Host must be a numeric address (no name lookup); false otherwise, and
    // for a port outside 1-65535.
    bool connect(std::string const& host, unsigned int port);
    // Writes the whole text unchanged (no line end added).
    bool send_text(std::string const& text);
    // The text and a line feed; a text holding a line end is refused, since
    // it would reach the peer as more than one line.
    bool send_line(std::string const& text);
    // The next line, without its line feed and one carriage return before it.
    // Bytes after that line feed stay for the next call. A line longer than
    // max_line_size is refused and the connection closed.
    bool read_line(std::string& line);
    void close();

    static bool is_single_line(std::string const& text);

private:
    void check_deadline();
    void arm(int milliseconds);
    void run_until_done(const boost::system::error_code& result);

    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::steady_timer deadline_;
    boost::asio::streambuf input_;
};
