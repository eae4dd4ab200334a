// The peer's user on Windows: the TCP table names the process that owns the peer's end, and
// that process's token names its user, compared with this process's. A process that cannot be
// opened (another user's, a protected one) is unknown.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <iphlpapi.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "framework/os/loopback_peer.h"

namespace fw::net {

namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The table of connections with their owning processes for one address family.
std::optional<std::vector<unsigned char>> owner_table(ULONG family) {
  std::vector<unsigned char> table;
  DWORD size = 0;
  // The table may grow between the call that sizes it and the one that fills it.
  for (int attempt = 0; attempt < 4; ++attempt) {
    table.resize(size);
    const DWORD result = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE,
                                             family, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    if (result == NO_ERROR) return table;
    if (result != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  }
  return std::nullopt;
}

// Only the low 16 bits of a row's port are the port, in network order.
bool same_port(DWORD row_port, USHORT port) {
  return static_cast<USHORT>(row_port & 0xFFFF) == port;
}

// The process whose connection has the peer's end as its local end and this end as its remote.
std::optional<DWORD> owning_process(const sockaddr_storage& peer, const sockaddr_storage& ours) {
  if (peer.ss_family == AF_INET && ours.ss_family == AF_INET) {
    const auto& from = reinterpret_cast<const sockaddr_in&>(peer);
    const auto& to = reinterpret_cast<const sockaddr_in&>(ours);
    const std::optional<std::vector<unsigned char>> bytes = owner_table(AF_INET);
    if (!bytes) return std::nullopt;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(bytes->data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = table->table[i];
      if (row.dwLocalAddr == from.sin_addr.s_addr && same_port(row.dwLocalPort, from.sin_port) &&
          row.dwRemoteAddr == to.sin_addr.s_addr && same_port(row.dwRemotePort, to.sin_port)) {
        return row.dwOwningPid;
      }
    }
    return std::nullopt;
  }
  if (peer.ss_family == AF_INET6 && ours.ss_family == AF_INET6) {
    const auto& from = reinterpret_cast<const sockaddr_in6&>(peer);
    const auto& to = reinterpret_cast<const sockaddr_in6&>(ours);
    const std::optional<std::vector<unsigned char>> bytes = owner_table(AF_INET6);
    if (!bytes) return std::nullopt;
    const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(bytes->data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
      if (std::memcmp(row.ucLocalAddr, &from.sin6_addr, sizeof from.sin6_addr) == 0 &&
          same_port(row.dwLocalPort, from.sin6_port) &&
          std::memcmp(row.ucRemoteAddr, &to.sin6_addr, sizeof to.sin6_addr) == 0 &&
          same_port(row.dwRemotePort, to.sin6_port)) {
        return row.dwOwningPid;
      }
    }
  }
  return std::nullopt;
}

// The process's TOKEN_USER, whose SID names its user.
std::optional<std::vector<unsigned char>> token_user(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
  const UniqueHandle owned(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::vector<unsigned char> user(size);
  if (!GetTokenInformation(token, TokenUser, user.data(), size, &size)) return std::nullopt;
  return user;
}

PSID sid_of(std::vector<unsigned char>& user) {
  return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

}  // namespace

PeerUser loopback_peer_user(const Socket& connection) {
  const auto socket = static_cast<SOCKET>(connection.native());
  sockaddr_storage peer{};
  sockaddr_storage ours{};
  int length = sizeof peer;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
    return PeerUser::unknown;
  }
  length = sizeof ours;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&ours), &length) != 0) {
    return PeerUser::unknown;
  }
  const std::optional<DWORD> process_id = owning_process(peer, ours);
  // Process 0 stands for connections the system holds for no process.
  if (!process_id || *process_id == 0) return PeerUser::unknown;

  const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *process_id));
  if (!process) return PeerUser::unknown;
  std::optional<std::vector<unsigned char>> theirs = token_user(process.get());
  std::optional<std::vector<unsigned char>> mine = token_user(GetCurrentProcess());
  if (!theirs || !mine) return PeerUser::unknown;
  return EqualSid(sid_of(*theirs), sid_of(*mine)) ? PeerUser::same : PeerUser::other;
}

}  // namespace fw::net
