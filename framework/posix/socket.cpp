/*
 * Wraps loopback TCP calls so that failures come back as values instead of exceptions or signals.
 * A Socket holds one descriptor, with -1 meaning none, and ownership moves only through release().
 * A server listens, may ask for the port the system chose, waits for readiness and then accepts,
 * receives and sends. Each errno is read right after the failing call, before a destructor's close
 * could change it.
 */
#include "framework/posix/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

namespace fw::posix {

namespace {

// strerror_r comes in a GNU flavour (returns the text) and an XSI one (fills the buffer).
[[maybe_unused]] const char* error_text(const char* gnu_result, const char* /*buffer*/) {
  return gnu_result;
}
[[maybe_unused]] const char* error_text(int /*xsi_result*/, const char* buffer) {
  return buffer;
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // The old descriptor passes to a local that closes it on return. Without the self check, a
    // move onto itself would close the live socket.
    Socket old(release());
    fd_ = other.release();
  }
  return *this;
}

Socket::~Socket() {
  // A failed close still releases the descriptor on Linux; retrying could close another's.
  if (fd_ >= 0) ::close(fd_);
}

int Socket::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

Error system_error(int error_number) {
  char buffer[256] = {};
  // The return type of strerror_r picks the overload; the GNU version may leave buffer empty, so
  // its result must be used.
  std::string text = error_text(strerror_r(error_number, buffer, sizeof buffer), buffer);
  return make_error(text + " (os error " + std::to_string(error_number) + ")");
}

Expected<Socket> listen_on_loopback(std::uint16_t port, int backlog) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.is_open()) return system_error(errno);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return system_error(errno);
  }
  if (::listen(socket.fd(), backlog) != 0) return system_error(errno);
  return socket;
}

Expected<std::uint16_t> local_port(const Socket& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return system_error(errno);
  }
  // Checked before sin_port is read, since another family lays out its address differently.
  if (address.sin_family != AF_INET) return system_error(EAFNOSUPPORT);
  return std::uint16_t{ntohs(address.sin_port)};
}

Accepted accept_connection(const Socket& listener) {
  Accepted result;
  result.socket = Socket(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  // Still accept4's errno: moving and destroying a Socket that holds -1 never calls close.
  if (!result.socket.is_open()) result.error = errno;
  return result;
}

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

Expected<void> set_non_blocking(const Socket& socket) {
  // The flags are read first because F_SETFL replaces the whole set, and the others must survive.
  const int flags = ::fcntl(socket.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(socket.fd(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return system_error(errno);
  }
  return {};
}

Expected<std::vector<std::size_t>> wait_readable(std::span<const Socket* const> sockets,
                                                 std::chrono::steady_clock::time_point deadline) {
  using std::chrono::milliseconds;
  // A negative timeout makes poll wait without limit.
  int wait = -1;
  if (deadline != std::chrono::steady_clock::time_point::max()) {
    auto left = deadline - std::chrono::steady_clock::now();
    // Round up, so that a wait never ends just before the deadline and spins; poll takes an int.
    wait = static_cast<int>(std::clamp<milliseconds::rep>(
        std::chrono::ceil<milliseconds>(left).count(), 0, std::numeric_limits<int>::max()));
  }
  std::vector<pollfd> entries;
  entries.reserve(sockets.size());
  for (const Socket* socket : sockets)
    entries.push_back({socket->fd(), POLLIN, 0});

  std::vector<std::size_t> ready;
  const int count = ::poll(entries.data(), entries.size(), wait);
  if (count < 0) {
    // Empty here does not prove that the deadline has passed, so callers must check the clock
    // themselves.
    if (errno == EINTR) return ready;
    return system_error(errno);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // poll reports POLLHUP and POLLERR unasked, so any bit counts as ready. A Socket holding -1 is
    // ignored by poll and never listed.
    if (entries[i].revents != 0) ready.push_back(i);
  }
  return ready;
}

Received receive_now(const Socket& socket, std::span<char> buffer) {
  for (;;) {
    const ssize_t received = ::recv(socket.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    // An empty buffer also yields 0, which reads like a close by the peer, so pass at least one
    // byte.
    if (received >= 0) return {static_cast<std::size_t>(received), 0};
    if (errno != EINTR) return {0, errno == EWOULDBLOCK ? EAGAIN : errno};
  }
}

Expected<void> send_all(const Socket& socket, std::string_view bytes, Wait wait) {
  // Wait::yes adds no flag, so a socket already set non-blocking can still fail with EAGAIN.
  const int flags = MSG_NOSIGNAL | (wait == Wait::no ? MSG_DONTWAIT : 0);
  while (!bytes.empty()) {
    ssize_t sent = ::send(socket.fd(), bytes.data(), bytes.size(), flags);
    if (sent < 0) {
      if (errno == EINTR) continue;
      // Earlier rounds may have sent part of the bytes, and the error does not say how many.
      return system_error(errno == EWOULDBLOCK ? EAGAIN : errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

}  // namespace fw::posix
