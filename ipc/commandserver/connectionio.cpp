#include "ipc/commandserver/connectionio.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/types.h>

namespace connectionio {

received read_waiting(int descriptor, char* buffer, std::size_t size, std::size_t& count)
{
    count = 0;
    ssize_t n = -1;
    do
        n = ::recv(descriptor, buffer, size, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? received::nothing : received::ended;
    if (n == 0)
        return received::ended;
    count = static_cast<std::size_t>(n);
    return received::bytes;
}

std::size_t write_last(int descriptor, const char* data, std::size_t size)
{
    ssize_t n = -1;
    do
        n = ::send(descriptor, data, size, MSG_DONTWAIT | MSG_NOSIGNAL | MSG_MORE);
    while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

} // namespace connectionio
