#pragma once

#include <string>

// Blocking TCP line client with short deadlines, used to talk to local helper
// services (the overlay helper). Made and destroyed on the stack by its user.
class socketclient
{
public:
    socketclient() = default;
    ~socketclient();
    socketclient(const socketclient&) = delete;
    socketclient& operator=(const socketclient&) = delete;

    // Connects within 100 ms; true when the socket is open.
    bool connect(std::string const& host, unsigned int port);
    // Writes the whole text unchanged (no line end added) within 1500 ms.
    bool send_text(std::string const& text);
    // Reads up to a line feed within 1500 ms and drops a trailing carriage return.
    bool read_line(std::string& line);
    void close();

private:
    int fd_ = -1;
    std::string buffered_;
};
