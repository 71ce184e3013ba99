#pragma once

#include <cstddef>

// The two system calls a short connection of the command server needs at
// its ends, made on the socket's descriptor without going through the event
// loop: most clients send their line with the connection, so it is there to
// be read at once, and the reply is written whole before the close.
namespace connectionio {

enum class received
{
    bytes,   // `count` bytes read (what was waiting, up to the buffer's size)
    nothing, // nothing waiting yet
    ended    // the other end closed or reset the connection
};

// Reads what is waiting, without waiting for more.
received read_waiting(int descriptor, char* buffer, std::size_t size, std::size_t& count);

// Writes the reply as the last bytes of the connection: held back until the
// close, which then leaves with them in one segment. The count written.
std::size_t write_last(int descriptor, const char* data, std::size_t size);

} // namespace connectionio
