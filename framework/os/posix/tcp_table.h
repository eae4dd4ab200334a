#pragma once

// Linux's tables of TCP sockets, as loopback_peer_user reads them: the kernel's sock_diag
// answer for one connection, or the text of /proc/net/tcp and /proc/net/tcp6.

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace fw::net::posix {

// The two ends of a TCP socket, from that socket's side.
struct TcpEnds {
  sockaddr_storage local{};
  sockaddr_storage remote{};
};

// The owner of the socket with exactly these ends, asked of the kernel through sock_diag.
// Nothing when it has no such socket, none that a process still holds, or cannot be asked.
std::optional<uid_t> sock_diag_owner(const TcpEnds& ends);

// The same from /proc/net/tcp, or /proc/net/tcp6 (where an IPv4 end may stand as an
// IPv4-mapped IPv6 address).
std::optional<uid_t> proc_net_tcp_owner(const TcpEnds& ends);

// An end as the table's text writes it: "0100007F:1F90" for 127.0.0.1:8080 on a
// little-endian machine (the address's bytes as the machine's 32-bit words, in hex; the port
// in hex). An IPv4 end in an IPv6 table takes its IPv4-mapped form. Nothing for other families.
std::optional<std::string> table_text(const sockaddr_storage& end, bool ipv6_table);

// The uid column of the entry whose local and remote columns are these, when a process still
// holds its socket (a non-zero inode: a closed socket waiting out its time shows uid 0 and
// would read as root's).
std::optional<uid_t> table_owner(std::string_view table, std::string_view local,
                                 std::string_view remote);

}  // namespace fw::net::posix
