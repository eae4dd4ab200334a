#pragma once

// TCP sockets on the IPv4 loopback interface, as thin RAII wrappers over the system's sockets
// (POSIX sockets, or Winsock 2 on Windows). No socket is inherited by child processes, and a
// peer that has gone away is an error of the call that meets it, never a signal.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "framework/base/expected.h"

namespace fw::net {

// The system's handle of a socket: a descriptor on POSIX, a SOCKET on Windows. Both fit, and
// both systems' "no socket" reads as -1.
using NativeSocket = std::intptr_t;
inline constexpr NativeSocket kNoSocket = -1;

// Owns one socket and closes it on destruction (without a shutdown).
class Socket {
 public:
  Socket() = default;
  explicit Socket(NativeSocket handle) : handle_(handle) {}
  Socket(Socket&& other) noexcept : handle_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  bool is_open() const { return handle_ != kNoSocket; }
  NativeSocket native() const { return handle_; }
  // Gives up ownership: the caller closes the returned handle.
  NativeSocket release();

 private:
  NativeSocket handle_ = kNoSocket;
};

// A TCP socket bound to 127.0.0.1:port (0 lets the system choose) and listening with the
// given backlog. No socket options are set, so a port in use is an error.
Expected<Socket> listen_on_loopback(std::uint16_t port, int backlog);

// The port of the socket's local address.
Expected<std::uint16_t> local_port(const Socket& socket);

enum class AcceptFailure {
  none,
  // Accepting again at once may succeed: nothing was pending, the call was interrupted, or the
  // pending connection failed before it was taken.
  transient,
  // Lasts until something changes: no free descriptors, no buffer memory, a broken listening
  // socket.
  lasting,
};

// One accept: a connection, or the kind of failure. The connection is non-blocking on every
// system (Windows would otherwise make it blocking or not after the listening socket).
struct Accepted {
  Socket socket;
  AcceptFailure failure = AcceptFailure::none;
};
Accepted accept_connection(const Socket& listener);

// Makes accept on a listening socket fail as transient instead of waiting.
Expected<void> set_non_blocking(const Socket& socket);

// Which of the sockets are ready to read (bytes, the peer's close or an error waiting; for a
// listening socket, a connection), after waiting until one is or the deadline passes. None
// after the deadline or an interrupted wait; time_point::max() waits without a limit. With no
// sockets it only waits.
Expected<std::vector<std::size_t>> wait_readable(std::span<const Socket* const> sockets,
                                                 std::chrono::steady_clock::time_point deadline);

enum class ReceiveStatus {
  data,         // `size` bytes, at least one
  closed,       // the peer has closed its side
  would_block,  // nothing has arrived yet
  failed,       // the connection failed (reset, for example)
};

// One receive that never waits on a connection from accept_connection.
struct Received {
  ReceiveStatus status = ReceiveStatus::failed;
  std::size_t size = 0;
};
Received receive_now(const Socket& socket, std::span<char> buffer);

// Sends every byte, going on after partial and interrupted sends. With Wait::yes it waits for
// buffer space as long as it takes; with Wait::no a send that would have to wait fails instead.
enum class Wait { yes, no };
Expected<void> send_all(const Socket& socket, std::string_view bytes, Wait wait = Wait::yes);

// Milliseconds for a poll from now to the deadline: rounded up, so that a wait never ends just
// before the deadline and spins; -1 for no deadline. Shared by the implementations.
int poll_timeout(std::chrono::steady_clock::time_point deadline);

}  // namespace fw::net
