#pragma once

// Whose process is at the other end of a loopback TCP connection. Every local user can reach
// a port on 127.0.0.1; a listener that serves only its own user asks this of each connection.

#include "framework/os/socket.h"

namespace fw::net {

enum class PeerUser {
  same,     // the peer's socket belongs to the user this process runs as
  other,    // to another user
  unknown,  // the system cannot say: the peer's end is gone, or the table cannot be read
};

// From the system's table of TCP connections: the entry whose local end is the connection's
// remote end and whose remote end is this end. Linux: the socket's owner (sock_diag, or
// /proc/net/tcp and tcp6); Windows: the user of the process that owns the connection. A peer
// that has already closed its socket is unknown (the kernel no longer says whose it was).
PeerUser loopback_peer_user(const Socket& connection);

}  // namespace fw::net
