/*
 * Finds the user who owns a local TCP socket, given its two ends. One way sends the kernel a
 * netlink request and checks the answer against it; the other writes both ends as the proc tables
 * do and searches those tables for the line. Both return nothing when the socket is not found or
 * has no inode, so a caller can tell "unknown" from a real uid. The calls share no state.
 */
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "framework/os/posix/descriptor.h"
#include "framework/os/posix/tcp_table.h"

namespace fw::net::posix {

namespace {

using os::posix::Descriptor;

// The port stays in network byte order, as sock_diag takes it; table_text converts it. A family
// other than AF_INET is read as IPv6, so callers check the family first.
std::uint16_t port_of(const sockaddr_storage& end) {
  if (end.ss_family == AF_INET) return reinterpret_cast<const sockaddr_in&>(end).sin_port;
  return reinterpret_cast<const sockaddr_in6&>(end).sin6_port;
}

// The address's bytes as sock_diag takes them: 4 for IPv4, 16 for IPv6.
void copy_address(const sockaddr_storage& end, std::uint32_t (&to)[4]) {
  if (end.ss_family == AF_INET) {
    std::memcpy(to, &reinterpret_cast<const sockaddr_in&>(end).sin_addr, sizeof(in_addr));
  } else {
    std::memcpy(to, &reinterpret_cast<const sockaddr_in6&>(end).sin6_addr, sizeof(in6_addr));
  }
}

// Counts from 0 and treats a run of blanks as one gap: in "  0: A B", index 1 gives "A". Nothing
// when the line has fewer fields.
std::optional<std::string_view> field(std::string_view line, std::size_t index) {
  for (std::size_t at = 0;; --index) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) return std::nullopt;
    // The last field has no blank after it; npos is cut to the line's end.
    const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
    if (index == 0) return line.substr(at, end - at);
    at = end;
  }
}

// The whole text must be a number that fits: "12x", a value too large and, for unsigned types,
// "-1" all give nothing.
template <typename Number>
std::optional<Number> decimal(std::optional<std::string_view> text) {
  Number value{};
  if (!text || text->empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// Reads to the end of the stream, not by file size, since files under /proc report a size of 0.
std::optional<std::string> read_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<uid_t> sock_diag_owner(const TcpEnds& ends) {
  const sa_family_t family = ends.remote.ss_family;
  // The request carries a single family for both ends, so they must agree.
  if ((family != AF_INET && family != AF_INET6) || ends.local.ss_family != family) {
    return std::nullopt;
  }
  Descriptor netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (netlink.get() < 0) return std::nullopt;
  // The kernel answers within the send; the bound only keeps a broken answer from hanging the
  // caller's thread.
  const timeval bound{1, 0};
  ::setsockopt(netlink.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // Without NLM_F_DUMP: the one socket with exactly these ends.
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = family;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0U;
  // Sent in network byte order and compared below with the answer's ports in the same form.
  message.request.id.idiag_sport = port_of(ends.local);
  message.request.id.idiag_dport = port_of(ends.remote);
  copy_address(ends.local, message.request.id.idiag_src);
  copy_address(ends.remote, message.request.id.idiag_dst);
  // No cookie is known, so the kernel is to match by the ends alone.
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  // The port id stays 0, which addresses the kernel.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink.get(), &message, sizeof message, 0,
               reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
    return std::nullopt;
  }

  // Aligned because the bytes are read in place as nlmsghdr.
  alignas(nlmsghdr) std::array<char, 8192> buffer;
  ssize_t received = 0;
  do {
    received = ::recv(netlink.get(), buffer.data(), buffer.size(), 0);
  } while (received < 0 && errno == EINTR);
  if (received < 0) return std::nullopt;
  auto length = static_cast<unsigned int>(received);
  // The first message decides, as each path through the body returns. A reply too short to hold a
  // message ends in nothing.
  for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
       header = NLMSG_NEXT(header, length)) {
    // NLMSG_ERROR: no such socket (ENOENT), or the kernel cannot say.
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;
    // Checked before the answer's fields are read, which could otherwise lie past the message's
    // end.
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
    const auto* answer = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    // A listening socket on that port has no remote port: not the peer's connection. The
    // address may come back in IPv4-mapped form, so the ports tell.
    if (answer->id.idiag_sport != message.request.id.idiag_sport ||
        answer->id.idiag_dport != message.request.id.idiag_dport ||
        answer->idiag_state == TCP_LISTEN) {
      return std::nullopt;
    }
    // No inode: no process holds it any more (a closed socket waiting out its time reads uid 0).
    if (answer->idiag_inode == 0) return std::nullopt;
    return static_cast<uid_t>(answer->idiag_uid);
  }
  return std::nullopt;
}

std::optional<std::string> table_text(const sockaddr_storage& end, bool ipv6_table) {
  std::array<std::uint32_t, 4> words{};
  std::size_t count = 4;
  if (end.ss_family == AF_INET) {
    const in_addr address = reinterpret_cast<const sockaddr_in&>(end).sin_addr;
    if (ipv6_table) {
      // ::ffff:a.b.c.d
      const std::array<unsigned char, 4> mapped{0, 0, 0xff, 0xff};
      std::memcpy(&words[2], mapped.data(), mapped.size());
      std::memcpy(&words[3], &address, sizeof address);
    } else {
      count = 1;
      std::memcpy(&words[0], &address, sizeof address);
    }
  } else if (end.ss_family == AF_INET6 && ipv6_table) {
    std::memcpy(words.data(), &reinterpret_cast<const sockaddr_in6&>(end).sin6_addr,
                sizeof(in6_addr));
  } else {
    return std::nullopt;
  }
  std::string text;
  std::array<char, 16> part{};
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(part.data(), part.size(), "%08X", static_cast<unsigned>(words[i]));
    text += part.data();
  }
  std::snprintf(part.data(), part.size(), ":%04X", static_cast<unsigned>(ntohs(port_of(end))));
  return text + part.data();
}

// The ends are compared as text, so they must come from table_text with the same table in mind.
// The first line that matches decides, even when its uid or inode cannot be used.
std::optional<uid_t> table_owner(std::string_view table, std::string_view local,
                                 std::string_view remote) {
  while (!table.empty()) {
    const std::size_t line_feed = table.find('\n');
    const std::string_view line = table.substr(0, line_feed);
    // The line is taken off before any test, so that continue moves on; a last line without a line
    // feed empties the table.
    table.remove_prefix(line_feed == std::string_view::npos ? table.size() : line_feed + 1);
    // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ..."
    if (field(line, 1) != local || field(line, 2) != remote) continue;
    // Fields count from 0: sl is 0, uid is 7 and inode is 9.
    const std::optional<uid_t> uid = decimal<uid_t>(field(line, 7));
    const std::optional<std::uint64_t> inode = decimal<std::uint64_t>(field(line, 9));
    if (!uid || !inode || *inode == 0) return std::nullopt;
    return uid;
  }
  return std::nullopt;
}

// An IPv4 connection may belong to an IPv6 socket and then stands only in the second table, so a
// miss in the first goes on. IPv6 ends have no text for the IPv4 table and skip it.
std::optional<uid_t> proc_net_tcp_owner(const TcpEnds& ends) {
  for (const bool ipv6 : {false, true}) {
    const std::optional<std::string> local = table_text(ends.local, ipv6);
    const std::optional<std::string> remote = table_text(ends.remote, ipv6);
    if (!local || !remote) continue;
    const std::optional<std::string> table = read_file(ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    if (!table) continue;
    if (std::optional<uid_t> owner = table_owner(*table, *local, *remote)) return owner;
  }
  return std::nullopt;
}

}  // namespace fw::net::posix
