// Sockets on POSIX: every descriptor is created close-on-exec, and sends pass MSG_NOSIGNAL.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "framework/os/socket.h"
#include "framework/os/system_error.h"

namespace fw::net {

namespace {

int descriptor(const Socket& socket) {
  return static_cast<int>(socket.native());
}

// Transient errors concern one call or one connection, so the next accept may well succeed.
// Others, such as EMFILE, count as lasting: trying again at once would likely fail the same way.
bool accept_error_is_transient(int error_number) {
  switch (error_number) {
    case EINTR:
    case EAGAIN:
    case ECONNABORTED:
    // Linux hands pending network errors of the new connection to accept (see accept(2)).
    case ENETDOWN:
    case EPROTO:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

}  // namespace

Socket::~Socket() {
  // A failed close still releases the descriptor on Linux; retrying could close another's.
  if (is_open()) ::close(descriptor(*this));
}

Expected<Socket> listen_on_loopback(std::uint16_t port, int backlog) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.is_open()) return system_error(errno);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(descriptor(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
      0) {
    return system_error(errno);
  }
  if (::listen(descriptor(socket), backlog) != 0) return system_error(errno);
  return socket;
}

Expected<std::uint16_t> local_port(const Socket& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(descriptor(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return system_error(errno);
  }
  // The port is read from an IPv4 address, so a socket of another family is refused.
  if (address.sin_family != AF_INET) return system_error(EAFNOSUPPORT);
  return std::uint16_t{ntohs(address.sin_port)};
}

Accepted accept_connection(const Socket& listener) {
  Accepted result;
  // Both flags are set by accept4 itself: a later fcntl would leave a gap in which a child process
  // could inherit the descriptor.
  result.socket =
      Socket(::accept4(descriptor(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!result.socket.is_open()) {
    result.failure =
        accept_error_is_transient(errno) ? AcceptFailure::transient : AcceptFailure::lasting;
  }
  return result;
}

Expected<void> set_non_blocking(const Socket& socket) {
  // The present flags are read first, since F_SETFL replaces them all.
  const int flags = ::fcntl(descriptor(socket), F_GETFL);
  if (flags < 0 || ::fcntl(descriptor(socket), F_SETFL, flags | O_NONBLOCK) != 0) {
    return system_error(errno);
  }
  return {};
}

// Returns positions in sockets, not descriptors: when only the third is ready, the result is {2}.
// It is empty when the deadline passes and also when a signal interrupts the wait, so an empty
// result does not prove that the time is up.
Expected<std::vector<std::size_t>> wait_readable(std::span<const Socket* const> sockets,
                                                 std::chrono::steady_clock::time_point deadline) {
  std::vector<pollfd> entries;
  entries.reserve(sockets.size());
  for (const Socket* socket : sockets)
    entries.push_back({descriptor(*socket), POLLIN, 0});

  std::vector<std::size_t> ready;
  const int count = ::poll(entries.data(), entries.size(), poll_timeout(deadline));
  if (count < 0) {
    if (errno == EINTR) return ready;
    return system_error(errno);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // poll reports POLLERR and POLLHUP unasked. Such a socket counts as ready, so that the next
    // receive can find the error or the end.
    if (entries[i].revents != 0) ready.push_back(i);
  }
  return ready;
}

// Does not block, whatever mode the socket is in. The buffer must not be empty: recv would return
// 0 for it, which reads as closed here.
Received receive_now(const Socket& socket, std::span<char> buffer) {
  for (;;) {
    const ssize_t received = ::recv(descriptor(socket), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (received > 0) return {ReceiveStatus::data, static_cast<std::size_t>(received)};
    if (received == 0) return {ReceiveStatus::closed, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {ReceiveStatus::would_block, 0};
    return {ReceiveStatus::failed, 0};
  }
}

// A send may take only part: of 10 bytes with 6 taken, the last 4 go round again. On an error,
// Wait::no with a full buffer included, leading bytes may already be sent, and the result does not
// say how many.
Expected<void> send_all(const Socket& socket, std::string_view bytes, Wait wait) {
  while (!bytes.empty()) {
    const ssize_t sent =
        ::send(descriptor(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return system_error(errno);
    if (wait == Wait::no) return system_error(EAGAIN);
    // Room in the buffer, or the error that ends the connection, wakes this.
    pollfd entry{descriptor(socket), POLLOUT, 0};
    // This wait has no time limit of its own; after waking, the send is tried again and reports
    // any error of the connection.
    if (::poll(&entry, 1, -1) < 0 && errno != EINTR) return system_error(errno);
  }
  return {};
}

}  // namespace fw::net
