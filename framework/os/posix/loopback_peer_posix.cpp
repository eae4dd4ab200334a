#include <sys/socket.h>
#include <unistd.h>

#include "framework/os/loopback_peer.h"
#include "framework/os/posix/tcp_table.h"

namespace fw::net {

PeerUser loopback_peer_user(const Socket& connection) {
  const int fd = static_cast<int>(connection.native());
  // The peer's socket: its local end is this connection's remote end.
  posix::TcpEnds peer;
  socklen_t length = sizeof peer.local;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer.local), &length) != 0) {
    return PeerUser::unknown;
  }
  length = sizeof peer.remote;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&peer.remote), &length) != 0) {
    return PeerUser::unknown;
  }
  std::optional<uid_t> owner = posix::sock_diag_owner(peer);
  // A kernel without sock_diag for TCP still has the text tables.
  if (!owner) owner = posix::proc_net_tcp_owner(peer);
  if (!owner) return PeerUser::unknown;
  return *owner == ::geteuid() ? PeerUser::same : PeerUser::other;
}

}  // namespace fw::net
