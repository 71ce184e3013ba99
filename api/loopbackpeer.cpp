/*
 * Tells whether a loopback connection comes from this process's own user, by turning both ends of
 * the socket into platform endpoints and comparing the owner found for them with the effective
 * user id.
 */
#include "api/loopbackpeer.h"

#include "platform/tcp_peer_owner.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <cstring>
#include <unistd.h>

namespace {

platform::tcp_endpoint endpoint(const QHostAddress& address, quint16 port)
{
    platform::tcp_endpoint out;
    out.port = port;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 value = address.toIPv4Address();
        for (int i = 0; i < 4; ++i)
            out.address[static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (24 - 8 * i));
    } else {
        out.ipv6 = true;
        const Q_IPV6ADDR value = address.toIPv6Address();
        std::memcpy(out.address.data(), value.c, out.address.size());
    }
    return out;
}

} // namespace

bool loopback_peer_is_ours(const QTcpSocket& socket, platform::tcp_owner_query& owners)
{
    if (!socket.peerAddress().isLoopback())
        return false;
    const std::optional<uid_t> owner = owners.owner(endpoint(socket.localAddress(), socket.localPort()),
                                                    endpoint(socket.peerAddress(), socket.peerPort()));
    // The program never changes its user: asked once, not at every connection.
    static const uid_t self = ::geteuid();
    // An owner that could not be found counts as a refusal, not as a match.
    return owner && *owner == self;
}

bool loopback_peer_is_ours(const QTcpSocket& socket)
{
    platform::tcp_owner_query owners;
    return loopback_peer_is_ours(socket, owners);
}
