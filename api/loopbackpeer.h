#pragma once

class QTcpSocket;

namespace platform {
class tcp_owner_query;
}

// Another local user may connect to a loopback port as well: true only when
// the peer's end of this accepted connection is a live socket owned by our
// own user (the kernel's socket table).
bool loopback_peer_is_ours(const QTcpSocket& socket);
// The same, asked over a query kept by a listener that accepts many connections.
bool loopback_peer_is_ours(const QTcpSocket& socket, platform::tcp_owner_query& owners);
