// Sockets on Windows, with Winsock 2. Winsock is started once, on first use, and stays up for
// the life of the process. Sockets are made non-inheritable, so that a program the shell starts
// (a browser, through ShellExecuteExW) holds none of them. Windows has no SIGPIPE: a send to a
// peer that has gone away fails like any other.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <limits>

#include "framework/os/socket.h"
#include "framework/os/system_error.h"

namespace fw::net {

namespace {

SOCKET handle(const Socket& socket) {
  return static_cast<SOCKET>(socket.native());
}

Expected<void> start_winsock() {
  static const int started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) return system_error(started);
  return {};
}

Error last_error() {
  return system_error(WSAGetLastError());
}

bool accept_error_is_transient(int error_number) {
  switch (error_number) {
    case WSAEWOULDBLOCK:
    case WSAEINTR:
    case WSAEINPROGRESS:
    // The pending connection was reset or dropped before it was taken.
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETDOWN:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
      return true;
    default:
      return false;
  }
}

Expected<void> make_non_blocking(SOCKET socket) {
  u_long on = 1;
  if (ioctlsocket(socket, FIONBIO, &on) != 0) return last_error();
  return {};
}

Expected<void> make_non_inheritable(SOCKET socket) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a SOCKET is a kernel handle
  if (!SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0)) {
    return system_error(static_cast<int>(GetLastError()));
  }
  return {};
}

}  // namespace

Socket::~Socket() {
  if (is_open()) closesocket(handle(*this));
}

Expected<Socket> listen_on_loopback(std::uint16_t port, int backlog) {
  if (auto started = start_winsock(); !started) return started.error();
  Socket socket(static_cast<NativeSocket>(
      WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)));
  if (!socket.is_open()) return last_error();

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(handle(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return last_error();
  }
  if (listen(handle(socket), backlog) != 0) return last_error();
  return socket;
}

Expected<std::uint16_t> local_port(const Socket& socket) {
  if (auto started = start_winsock(); !started) return started.error();
  sockaddr_in address{};
  int length = sizeof address;
  if (getsockname(handle(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return last_error();
  }
  if (address.sin_family != AF_INET) return system_error(WSAEAFNOSUPPORT);
  return std::uint16_t{ntohs(address.sin_port)};
}

Accepted accept_connection(const Socket& listener) {
  Accepted result;
  result.socket = Socket(static_cast<NativeSocket>(accept(handle(listener), nullptr, nullptr)));
  if (!result.socket.is_open()) {
    result.failure = accept_error_is_transient(WSAGetLastError()) ? AcceptFailure::transient
                                                                  : AcceptFailure::lasting;
    return result;
  }
  // The new socket takes the listening socket's blocking mode; a connection that cannot be
  // made non-blocking and private to this process is dropped, as if it had failed on its own.
  if (!make_non_blocking(handle(result.socket)) || !make_non_inheritable(handle(result.socket))) {
    result.socket = Socket();
    result.failure = AcceptFailure::transient;
  }
  return result;
}

Expected<void> set_non_blocking(const Socket& socket) {
  return make_non_blocking(handle(socket));
}

Expected<std::vector<std::size_t>> wait_readable(std::span<const Socket* const> sockets,
                                                 std::chrono::steady_clock::time_point deadline) {
  std::vector<std::size_t> ready;
  const int timeout = poll_timeout(deadline);
  if (sockets.empty()) {
    // WSAPoll refuses an empty set.
    Sleep(timeout < 0 ? INFINITE : static_cast<DWORD>(timeout));
    return ready;
  }
  std::vector<WSAPOLLFD> entries;
  entries.reserve(sockets.size());
  for (const Socket* socket : sockets)
    entries.push_back({handle(*socket), POLLRDNORM, 0});

  const int count = WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), timeout);
  if (count == SOCKET_ERROR) return last_error();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].revents != 0) ready.push_back(i);
  }
  return ready;
}

Received receive_now(const Socket& socket, std::span<char> buffer) {
  const int size =
      static_cast<int>(std::min<std::size_t>(buffer.size(), std::numeric_limits<int>::max()));
  const int received = recv(handle(socket), buffer.data(), size, 0);
  if (received > 0) return {ReceiveStatus::data, static_cast<std::size_t>(received)};
  if (received == 0) return {ReceiveStatus::closed, 0};
  if (WSAGetLastError() == WSAEWOULDBLOCK) return {ReceiveStatus::would_block, 0};
  return {ReceiveStatus::failed, 0};
}

Expected<void> send_all(const Socket& socket, std::string_view bytes, Wait wait) {
  while (!bytes.empty()) {
    const int size =
        static_cast<int>(std::min<std::size_t>(bytes.size(), std::numeric_limits<int>::max()));
    const int sent = send(handle(socket), bytes.data(), size, 0);
    if (sent != SOCKET_ERROR) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    const int error = WSAGetLastError();
    if (error == WSAEINTR) continue;
    if (error != WSAEWOULDBLOCK || wait == Wait::no) return system_error(error);
    // Room in the buffer, or the error that ends the connection, wakes this.
    WSAPOLLFD entry{handle(socket), POLLWRNORM, 0};
    if (WSAPoll(&entry, 1, -1) == SOCKET_ERROR) return last_error();
  }
  return {};
}

}  // namespace fw::net
