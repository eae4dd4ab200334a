#pragma once

// TCP sockets on the IPv4 loopback interface, as thin RAII wrappers over the POSIX calls.
// Every descriptor is created close-on-exec, so child processes never inherit one.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "framework/expected.h"

namespace fw::posix {

// Owns one socket descriptor and closes it on destruction (without a shutdown).
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Gives up ownership: the caller closes the returned descriptor.
  int release();

 private:
  int fd_ = -1;
};

// The system's text for an errno value, e.g. "Address already in use (os error 98)".
Error system_error(int error_number);

// A TCP socket bound to 127.0.0.1:port (0 lets the system choose) and listening with the
// given backlog. No socket options are set, so a port in use is an error.
Expected<Socket> listen_on_loopback(std::uint16_t port, int backlog);

// The port of the socket's local address.
Expected<std::uint16_t> local_port(const Socket& socket);

// One accept: the connection, or the errno of the failure.
struct Accepted {
  Socket socket;
  int error = 0;
};
Accepted accept_connection(const Socket& listener);

// Whether a failed accept may be repeated at once: it was interrupted, or the pending
// connection failed before it was taken. The other failures (no free descriptors, no buffer
// memory, a broken listening socket) last until something changes.
bool accept_error_is_transient(int error_number);

// Makes accept on a listening socket return EAGAIN instead of waiting.
Expected<void> set_non_blocking(const Socket& socket);

// Which of the sockets are ready to read (bytes, the peer's close or an error waiting; for a
// listening socket, a connection), after waiting until one is or the deadline passes. None
// after the deadline or an interrupted wait; time_point::max() waits without a limit.
Expected<std::vector<std::size_t>> wait_readable(std::span<const Socket* const> sockets,
                                                 std::chrono::steady_clock::time_point deadline);

// One receive that never waits: `size` bytes, or the peer has closed its side (size and error
// zero), or the errno of the failure (EAGAIN when nothing is waiting).
struct Received {
  std::size_t size = 0;
  int error = 0;
};
Received receive_now(const Socket& socket, std::span<char> buffer);

// Sends every byte, going on after partial and interrupted sends. A peer that has gone away
// is an error here, never a SIGPIPE. With Wait::no a send that would have to wait for buffer
// space fails with EAGAIN instead.
enum class Wait { yes, no };
Expected<void> send_all(const Socket& socket, std::string_view bytes, Wait wait = Wait::yes);

}  // namespace fw::posix
