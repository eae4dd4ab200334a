/*
 * Implements the test client with Winsock calls. connect_to() starts Winsock before it makes its
 * socket; the other functions borrow a socket that already exists and leave it open. Errors are
 * taken from WSAGetLastError(), as Winsock does not report them through errno.
 */
#include <winsock2.h>

#include "framework/os/system_error.h"
#include "tests/support/loopback_client.h"

namespace test_client {

namespace {

SOCKET handle(const fw::net::Socket& socket) {
  return static_cast<SOCKET>(socket.native());
}

}  // namespace

fw::net::Socket connect_to(std::uint16_t port) {
  // Counted by Winsock, so a second start beside the framework's is harmless.
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  // The start runs once, on the first call, and its result is kept: if it failed, later calls
  // return an empty socket too.
  if (!started) return fw::net::Socket();
  fw::net::Socket socket(static_cast<fw::net::NativeSocket>(::socket(AF_INET, SOCK_STREAM, 0)));
  // Winsock takes these timeouts as a DWORD of milliseconds, not as a timeval, so 30 seconds
  // become 30000.
  const DWORD timeout = static_cast<DWORD>(kTimeout.count() * 1000);
  const auto* option = reinterpret_cast<const char*>(&timeout);
  ::setsockopt(handle(socket), SOL_SOCKET, SO_RCVTIMEO, option, sizeof timeout);
  ::setsockopt(handle(socket), SOL_SOCKET, SO_SNDTIMEO, option, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(handle(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fw::net::Socket();
  }
  return socket;
}

void shutdown_sending(const fw::net::Socket& socket) {
  ::shutdown(handle(socket), SD_SEND);
}

void reset_on_close(const fw::net::Socket& socket) {
  // Lingering for zero seconds makes closesocket() drop unsent data and send a reset in place of a
  // FIN.
  linger abort{1, 0};
  ::setsockopt(handle(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
               sizeof abort);
}

Answer read_answer(const fw::net::Socket& socket) {
  Answer answer;
  char buffer[4096];
  for (;;) {
    const int received = ::recv(handle(socket), buffer, sizeof buffer, 0);
    // Read straight after recv(), before another call can replace the code. A timeout also ends
    // here, with the bytes so far kept.
    if (received == SOCKET_ERROR) answer.error = fw::system_error(WSAGetLastError()).message;
    // Zero is the peer's FIN, which leaves the error empty.
    if (received <= 0) return answer;
    answer.bytes.append(buffer, static_cast<std::size_t>(received));
  }
}

bool is_open_socket(fw::net::NativeSocket native) {
  // The type itself is not used: what counts is that the query succeeds, which it does only for a
  // handle that names a socket.
  int type = 0;
  int size = sizeof type;
  return ::getsockopt(static_cast<SOCKET>(native), SOL_SOCKET, SO_TYPE,
                      reinterpret_cast<char*>(&type), &size) == 0;
}

bool is_inheritable(const fw::net::Socket& socket) {
  DWORD flags = 0;
  // A socket that cannot be asked counts against it.
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a SOCKET is a kernel handle
  if (!GetHandleInformation(reinterpret_cast<HANDLE>(handle(socket)), &flags)) return true;
  return (flags & HANDLE_FLAG_INHERIT) != 0;
}

Address bound_address(const fw::net::Socket& socket) {
  sockaddr_in address{};
  int length = sizeof address;
  // Winsock refuses this call on a socket that is not bound yet, so such a socket gives host 0 and
  // port 0.
  if (::getsockname(handle(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return {};
  }
  return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

bool reuses_address(const fw::net::Socket& socket) {
  // Stays FALSE if the query fails, which then reads as not reusing.
  BOOL reuse = FALSE;
  int size = sizeof reuse;
  ::getsockopt(handle(socket), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&reuse), &size);
  return reuse != FALSE;
}

}  // namespace test_client
