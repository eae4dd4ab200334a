/*
 * Exercises the socket wrapper against real loopback connections, with both ends in one thread.
 * The tests cover who closes a descriptor, how a listener is set up, waiting with a deadline, and
 * how errors come back as values. Most follow the same path: listen on port 0, read the chosen
 * port back, connect a client, then accept. The expected messages carry Linux errno numbers.
 */
#include "framework/posix/socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <utility>

namespace fw::posix {
namespace {

// F_GETFD changes nothing and fails on a closed descriptor. Descriptor numbers are reused, so ask
// before anything else opens one.
bool is_open_descriptor(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

// Needs an open socket: on a closed one fcntl returns -1, which has the FD_CLOEXEC bit set, and
// this would return true. Callers assert that the socket is open first.
bool is_close_on_exec(const Socket& socket) {
  return (::fcntl(socket.fd(), F_GETFD) & FD_CLOEXEC) != 0;
}

// The kernel completes a loopback connect once the connection is in the listener's queue, so this
// returns before anyone accepts. That lets a test connect and then accept on the same thread.
Socket connect_to(std::uint16_t port) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  return socket;
}

TEST(Socket, OwnsItsDescriptor) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  {
    Socket a(fd);
    Socket b(std::move(a));
    EXPECT_FALSE(a.is_open());  // NOLINT(bugprone-use-after-move)
    Socket c(other);
    c = std::move(b);  // closes `other`
    EXPECT_FALSE(is_open_descriptor(other));
    EXPECT_EQ(c.fd(), fd);
  }
  // Ownership went from `a` to `b` to `c`, so the end of the scope closes `fd` through `c` alone.
  EXPECT_FALSE(is_open_descriptor(fd));

  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  {
    Socket released(fd);
    EXPECT_EQ(released.release(), fd);
  }
  // release() gave the descriptor up, so the destructor left it open; `cleanup` then takes it over
  // to close it.
  EXPECT_TRUE(is_open_descriptor(fd));
  Socket cleanup(fd);
}

TEST(Socket, ListensOnLoopbackWithoutOptions) {
  // Port 0 lets the kernel pick a free port, so the test cannot collide with a fixed one.
  auto listener = listen_on_loopback(0, 128);
  ASSERT_TRUE(listener) << listener.error().message;
  EXPECT_TRUE(is_close_on_exec(*listener));

  sockaddr_in address{};
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener->fd(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
  auto port = local_port(*listener);
  ASSERT_TRUE(port);
  EXPECT_NE(*port, 0);
  EXPECT_EQ(*port, ntohs(address.sin_port));

  // Starts at -1 so that the 0 checked below must have come from getsockopt.
  int reuse = -1;
  socklen_t size = sizeof reuse;
  ASSERT_EQ(::getsockopt(listener->fd(), SOL_SOCKET, SO_REUSEADDR, &reuse, &size), 0);
  EXPECT_EQ(reuse, 0);

  // The first listener still holds the port, so a second bind has to fail.
  auto again = listen_on_loopback(*port, 128);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Address already in use (os error 98)");

  Socket client = connect_to(*port);
  Accepted accepted = accept_connection(*listener);
  ASSERT_TRUE(accepted.socket.is_open()) << accepted.error;
  // Linux does not pass close-on-exec from a listener to the sockets it accepts, so this is
  // checked separately.
  EXPECT_TRUE(is_close_on_exec(accepted.socket));
}

TEST(Socket, LocalPortOfAClosedSocketIsAnError) {
  // A default-constructed Socket holds no descriptor, and the failure comes back as EBADF (9).
  auto port = local_port(Socket());
  ASSERT_FALSE(port);
  EXPECT_EQ(port.error().message, "Bad file descriptor (os error 9)");
}

TEST(Socket, WaitsForReadySocketsAndReceivesWithoutWaiting) {
  using std::chrono::steady_clock;
  auto listener = listen_on_loopback(0, 8);
  ASSERT_TRUE(listener);
  ASSERT_TRUE(set_non_blocking(*listener));
  // Non-blocking: nothing pending is an error at once, not a wait.
  EXPECT_EQ(accept_connection(*listener).error, EAGAIN);

  Socket client = connect_to(*local_port(*listener));
  // A generous limit for waits that should end early because data or a connection is there.
  const auto later = steady_clock::now() + std::chrono::seconds(30);
  const Socket* just_listener[] = {&*listener};
  auto ready = wait_readable(just_listener, later);
  ASSERT_TRUE(ready);
  // The result holds positions in the array passed in, not descriptors.
  EXPECT_EQ(*ready, std::vector<std::size_t>{0});
  Accepted accepted = accept_connection(*listener);
  ASSERT_TRUE(accepted.socket.is_open()) << accepted.error;

  const Socket* both[] = {&*listener, &accepted.socket};
  std::array<char, 16> buffer{};
  // Nothing to read: the deadline ends the wait, and a receive does not wait.
  ready = wait_readable(both, steady_clock::now() + std::chrono::milliseconds(50));
  ASSERT_TRUE(ready);
  EXPECT_TRUE(ready->empty());
  // A deadline already past still succeeds with an empty list; it is neither an error nor an
  // endless wait.
  ready = wait_readable(both, steady_clock::now() - std::chrono::seconds(1));
  ASSERT_TRUE(ready);
  EXPECT_TRUE(ready->empty());
  EXPECT_EQ(receive_now(accepted.socket, buffer).error, EAGAIN);

  ASSERT_TRUE(send_all(client, "hello"));
  ready = wait_readable(both, later);
  ASSERT_TRUE(ready);
  // Position 1 is the accepted socket; the listener at 0 has no new connection and is left out.
  EXPECT_EQ(*ready, std::vector<std::size_t>{1});
  Received received = receive_now(accepted.socket, buffer);
  EXPECT_EQ(received.error, 0);
  EXPECT_EQ(std::string_view(buffer.data(), received.size), "hello");

  // The peer's close is readable too, and reads as zero bytes without an error.
  ::shutdown(client.fd(), SHUT_WR);
  // The largest time point there is: working out the remaining time must not overflow into a wait
  // that ends at once.
  ready = wait_readable(both, steady_clock::time_point::max());
  ASSERT_TRUE(ready);
  EXPECT_EQ(*ready, std::vector<std::size_t>{1});
  received = receive_now(accepted.socket, buffer);
  // Size 0 with error 0 means the peer has finished sending, unlike the EAGAIN above, which means
  // nothing has arrived yet.
  EXPECT_EQ(received.size, 0u);
  EXPECT_EQ(received.error, 0);
}

TEST(Socket, SendingWithoutWaitingStopsAtAFullBuffer) {
  auto listener = listen_on_loopback(0, 8);
  ASSERT_TRUE(listener);
  Socket client = connect_to(*local_port(*listener));
  Accepted accepted = accept_connection(*listener);
  ASSERT_TRUE(accepted.socket.is_open());
  // The client reads nothing, so both sides' buffers fill long before this is sent.
  auto sent = send_all(accepted.socket, std::string(std::size_t{64} * 1024 * 1024, 'x'), Wait::no);
  // With Wait::no a full buffer ends the call with EAGAIN (11); a waiting send would hang here, as
  // nobody reads.
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "Resource temporarily unavailable (os error 11)");
}

TEST(Socket, SendingToAResetPeerIsAnErrorNotASignal) {
  auto listener = listen_on_loopback(0, 8);
  ASSERT_TRUE(listener);
  // Declared outside the block so that the accepted end outlives the client.
  Accepted accepted;
  {
    Socket client = connect_to(*local_port(*listener));
    accepted = accept_connection(*listener);
    // Lingering switched on with a time of zero makes close send a reset instead of an orderly
    // FIN. The client closes at the end of this block, before the first send.
    linger abort{1, 0};
    ::setsockopt(client.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  ASSERT_TRUE(accepted.socket.is_open());
  auto sent = send_all(accepted.socket, std::string(100000, 'x'));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "Connection reset by peer (os error 104)");
  // After the reset is reported, a further send is the one that would raise SIGPIPE.
  sent = send_all(accepted.socket, "x");
  // Reaching this line is part of the check: SIGPIPE's default action would have ended the process
  // during the send.
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "Broken pipe (os error 32)");
}

}  // namespace
}  // namespace fw::posix
