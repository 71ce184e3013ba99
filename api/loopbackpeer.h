#pragma once

class QTcpSocket;

// Another local user may connect to a loopback port as well: true only when
// the peer's end of this accepted connection is a live socket owned by our
// own user (the kernel's socket table).
bool loopback_peer_is_ours(const QTcpSocket& socket);
