/*
 * Implements the test client with POSIX socket calls. connect_to() hands its caller a new socket
 * with both timeouts set; the other functions borrow a socket or its descriptor and leave it open.
 * Failures come back in the return value or are passed over, so a test sees them as an unexpected
 * result.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "framework/os/system_error.h"
#include "tests/support/loopback_client.h"

namespace test_client {

namespace {

int descriptor(const fw::net::Socket& socket) {
  return static_cast<int>(socket.native());
}

}  // namespace

fw::net::Socket connect_to(std::uint16_t port) {
  // Close-on-exec is set in the same call that creates the socket, so a child started meanwhile
  // cannot inherit it.
  fw::net::Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Set before connecting, because on Linux the send timeout bounds connect() too.
  timeval timeout{kTimeout.count(), 0};
  ::setsockopt(descriptor(socket), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(descriptor(socket), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(descriptor(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
      0) {
    return fw::net::Socket();
  }
  return socket;
}

void shutdown_sending(const fw::net::Socket& socket) {
  ::shutdown(descriptor(socket), SHUT_WR);
}

void reset_on_close(const fw::net::Socket& socket) {
  // Lingering for zero seconds makes close() drop unsent data and send a reset in place of a FIN.
  linger abort{1, 0};
  ::setsockopt(descriptor(socket), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

Answer read_answer(const fw::net::Socket& socket) {
  Answer answer;
  char buffer[4096];
  for (;;) {
    const ssize_t received = ::recv(descriptor(socket), buffer, sizeof buffer, 0);
    // A timeout also lands here, as EAGAIN; the bytes received so far are kept.
    if (received < 0) answer.error = fw::system_error(errno).message;
    if (received <= 0) return answer;
    answer.bytes.append(buffer, static_cast<std::size_t>(received));
  }
}

bool is_open_socket(fw::net::NativeSocket handle) {
  // F_GETFD changes nothing and fails for a number that is not open.
  return ::fcntl(static_cast<int>(handle), F_GETFD) != -1;
}

bool is_inheritable(const fw::net::Socket& socket) {
  const int flags = ::fcntl(descriptor(socket), F_GETFD);
  // A socket that cannot be asked counts against it.
  return flags < 0 || (flags & FD_CLOEXEC) == 0;
}

Address bound_address(const fw::net::Socket& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(descriptor(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return {};
  }
  return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

bool reuses_address(const fw::net::Socket& socket) {
  // Stays 0 if the query fails, which then reads as not reusing.
  int reuse = 0;
  socklen_t size = sizeof reuse;
  ::getsockopt(descriptor(socket), SOL_SOCKET, SO_REUSEADDR, &reuse, &size);
  return reuse != 0;
}

}  // namespace test_client
