/*
 * Checks how the user at the other end of a loopback TCP connection is determined. The connection
 * tests accept real connections on a listener of this process and expect loopback_peer_user to say
 * same, other or unknown. On POSIX they also ask two lookups, sock_diag_owner and
 * proc_net_tcp_owner, for the uid, passing the connection as the peer sees it, which peer_ends
 * builds from the accepted socket. The table tests need no connection: they check the address text
 * and the search through a table given as a string.
 */
#include "framework/os/loopback_peer.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/loopback_client.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <grp.h>
#include <sys/wait.h>

#include <bit>

#include "framework/os/posix/tcp_table.h"
#endif

namespace fw::net {
namespace {

// A connection to a listener of this process, from its accepted end.
struct Connected {
  // All three sockets are held together so that neither end closes until a test drops it;
  // replacing client alone plays a peer that has gone.
  Socket listener;
  Socket client;
  Socket accepted;
};

Connected connect_here() {
  Connected c;
  // Port 0 lets the system pick a free port, which local_port then reads back for the client.
  auto listener = listen_on_loopback(0, 8);
  EXPECT_TRUE(listener) << listener.error().message;
  c.listener = std::move(*listener);
  // Connecting before accepting works in a single thread because the kernel completes the
  // handshake while the connection waits in the listener's queue.
  c.client = test_client::connect_to(*local_port(c.listener));
  EXPECT_TRUE(c.client.is_open());
  c.accepted = std::move(accept_connection(c.listener).socket);
  EXPECT_TRUE(c.accepted.is_open());
  return c;
}

TEST(LoopbackPeer, AConnectionFromThisProcessIsTheSameUser) {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Only wine's ntdll exports this function, so finding it tells wine from Windows itself.
  if (ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr) {
    GTEST_SKIP() << "wine's TCP table names no owning process";
  }
#endif
  const Connected c = connect_here();
  EXPECT_EQ(loopback_peer_user(c.accepted), PeerUser::same);
}

#ifndef _WIN32

// The ends are swapped on purpose: the accepted socket's remote address is the peer's local one.
// Unswapped, the lookups would find this process's own end and report the listener's user.
posix::TcpEnds peer_ends(const Socket& accepted) {
  posix::TcpEnds ends;
  socklen_t length = sizeof ends.local;
  ::getpeername(static_cast<int>(accepted.native()), reinterpret_cast<sockaddr*>(&ends.local),
                &length);
  // The length is read and overwritten by each call, so it has to be set again for the second.
  length = sizeof ends.remote;
  ::getsockname(static_cast<int>(accepted.native()), reinterpret_cast<sockaddr*>(&ends.remote),
                &length);
  return ends;
}

sockaddr_storage ipv4_end(const char* address, std::uint16_t port) {
  // sockaddr_storage is large enough and suitably aligned for either address family, and zeroing
  // it leaves no stray bytes in unused fields.
  sockaddr_storage end{};
  auto& in = reinterpret_cast<sockaddr_in&>(end);
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &in.sin_addr);
  return end;
}

TEST(LoopbackPeer, BothTablesNameTheOwnerOfThePeersEnd) {
  const Connected c = connect_here();
  const posix::TcpEnds ends = peer_ends(c.accepted);
  // The two lookups are checked separately, so that a wrong answer from one cannot hide behind the
  // other.
  EXPECT_EQ(posix::sock_diag_owner(ends), ::geteuid());
  EXPECT_EQ(posix::proc_net_tcp_owner(ends), ::geteuid());
}

// Once the peer has closed, the kernel keeps its end without an owner (uid 0, which for a
// listener running as root would read as its own user): unknown, not the same user.
TEST(LoopbackPeer, APeerThatHasClosedIsUnknown) {
  Connected c = connect_here();
  const posix::TcpEnds ends = peer_ends(c.accepted);
  // Only the client's end is dropped; the accepted socket stays open and can still be asked about.
  c.client = Socket();
  EXPECT_EQ(posix::sock_diag_owner(ends), std::nullopt);
  EXPECT_EQ(posix::proc_net_tcp_owner(ends), std::nullopt);
  EXPECT_EQ(loopback_peer_user(c.accepted), PeerUser::unknown);
}

TEST(LoopbackPeer, AConnectionFromAnotherUserIsAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as uid 65534";
  auto listener = listen_on_loopback(0, 8);
  ASSERT_TRUE(listener);
  // Filled in before the fork, so that the child has nothing left to do but make system calls.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(*local_port(*listener));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // Only system calls in the child of a threaded process: it becomes uid 65534, connects, says
  // so, and waits for the listener's close.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    // The order matters: changing groups and gid needs root, which setuid gives up for good. Each
    // failing step exits with its own code, so the status printed at the end tells which one it
    // was.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::_exit(2);
    }
    char byte = 'c';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
    // Blocks until the parent closes the accepted socket, keeping the peer's end open and owned
    // during the lookups. What the read returns does not matter.
    static_cast<void>(::read(fd, &byte, 1));
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  // With the parent's write end closed, a child that exits early makes this read return 0 instead
  // of blocking forever.
  const bool connected = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (connected) {
    Socket accepted = std::move(accept_connection(*listener).socket);
    EXPECT_TRUE(accepted.is_open());
    const posix::TcpEnds ends = peer_ends(accepted);
    EXPECT_EQ(posix::sock_diag_owner(ends), 65534U);
    EXPECT_EQ(posix::proc_net_tcp_owner(ends), 65534U);
    EXPECT_EQ(loopback_peer_user(accepted), PeerUser::other);
  }  // The close lets the child end.
  int status = 0;
  // The child is reaped before connected is judged, so its exit status is reported in the failing
  // case too.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(connected);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(LoopbackPeerTable, EndsInTheTablesForm) {
  if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "little-endian text";
  const sockaddr_storage end = ipv4_end("127.0.0.1", 8080);
  EXPECT_EQ(posix::table_text(end, false), "0100007F:1F90");
  EXPECT_EQ(posix::table_text(end, true), "0000000000000000FFFF00000100007F:1F90");
  sockaddr_storage six{};
  auto& in6 = reinterpret_cast<sockaddr_in6&>(six);
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(443);
  in6.sin6_addr = in6addr_loopback;
  // Only the last word of ::1 is not zero: the bytes 00 00 00 01 read as 01000000. Port 443 is
  // 01BB.
  EXPECT_EQ(posix::table_text(six, true), "00000000000000000000000001000000:01BB");
  // An IPv6 address has no form in the IPv4 table, so there is no text to search for.
  EXPECT_EQ(posix::table_text(six, false), std::nullopt);
}

// Both ends of a loopback connection are in the table: the peer's is the one whose local
// column is the peer's end.
TEST(LoopbackPeerTable, TheOwnerIsThatOfTheEntryWithThoseEnds) {
  // Both address columns have to match: entries 0 and 1 share their local column and differ only
  // in the remote one, and entries 1 and 2 are the same connection seen from its two ends.
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode\n"
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        "
      "0 41001 1 0000000000000000 100 0 0 10 0\n"
      "   1: 0100007F:1F90 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        "
      "0 41002 1 0000000000000000 20 4 30 10 -1\n"
      "   2: 0100007F:D431 0100007F:1F90 01 00000000:00000000 00:00000000 00000000 65534        "
      "0 41003 1 0000000000000000 20 4 30 10 -1\n"
      "   3: 0100007F:D432 0100007F:1F90 06 00000000:00000000 03:00001770 00000000     0        "
      "0 0 3 0000000000000000\n"
      "   4: 0100007F:D433 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  x1000      "
      "0 41004 1 0000000000000000 20 4 30 10 -1\n";
  struct Row {
    const char* local;
    const char* remote;
    std::optional<uid_t> owner;
  };
  for (const Row& row : {
           Row{"0100007F:D431", "0100007F:1F90", 65534},  // the peer's end, not the listener's
           Row{"0100007F:1F90", "0100007F:D431", 1000},   // the listener's own end
           Row{"0100007F:D432", "0100007F:1F90", std::nullopt},  // TIME_WAIT: uid 0, no inode
           Row{"0100007F:D433", "0100007F:1F90", std::nullopt},  // a uid that is no number
           Row{"0100007F:D434", "0100007F:1F90", std::nullopt},  // not there
       }) {
    EXPECT_EQ(posix::table_owner(table, row.local, row.remote), row.owner)
        << row.local << " " << row.remote;
  }
  // A table without any lines yields no owner, rather than a default uid of 0 that would mean
  // root.
  EXPECT_EQ(posix::table_owner("", "0100007F:D431", "0100007F:1F90"), std::nullopt);
}

#endif

}  // namespace
}  // namespace fw::net
