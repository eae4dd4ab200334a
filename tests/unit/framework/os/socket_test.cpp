#include "framework/os/socket.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/loopback_client.h"

namespace fw::net {
namespace {

using test_client::connect_to;

// The system's words for the failures below. Linux: the C library's text and the errno value.
// Windows: only the Winsock number is pinned, since the words come from the system's message
// table, in the user's language (and wine has none for Winsock's numbers).
#ifdef _WIN32
constexpr bool kWordsArePinned = false;
#else
constexpr bool kWordsArePinned = true;
#endif

// Wine's recv reads a reset connection as an orderly close (0 bytes), where Linux and Windows
// fail it (ECONNRESET, WSAECONNRESET).
bool running_under_wine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

void expect_system_error(const Error& error, const std::string& linux_text, int windows_code) {
  if (kWordsArePinned) {
    EXPECT_EQ(error.message, linux_text);
  } else {
    EXPECT_TRUE(error.message.ends_with(" (os error " + std::to_string(windows_code) + ")"))
        << error.message;
  }
}

// Should a call that must not wait wait all the same, `unblock` ends the wait after a while
// (by acting on the peer), so that the test fails instead of hanging.
class Unblocker {
 public:
  explicit Unblocker(std::function<void()> unblock)
      : thread_([this, unblock = std::move(unblock)] {
          std::unique_lock lock(mutex_);
          if (!done_changed_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) {
            unblock();
          }
        }) {}
  Unblocker(const Unblocker&) = delete;
  Unblocker& operator=(const Unblocker&) = delete;
  ~Unblocker() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

NativeSocket new_handle() {
  auto socket = listen_on_loopback(0, 1);
  EXPECT_TRUE(socket) << socket.error().message;
  return socket ? socket->release() : kNoSocket;
}

TEST(Socket, OwnsItsHandle) {
  NativeSocket handle = new_handle();
  const NativeSocket other = new_handle();
  {
    Socket a(handle);
    Socket b(std::move(a));
    EXPECT_FALSE(a.is_open());  // NOLINT(bugprone-use-after-move)
    Socket c(other);
    c = std::move(b);  // closes `other`
    EXPECT_FALSE(test_client::is_open_socket(other));
    EXPECT_EQ(c.native(), handle);
  }
  EXPECT_FALSE(test_client::is_open_socket(handle));

  handle = new_handle();
  {
    Socket released(handle);
    EXPECT_EQ(released.release(), handle);
  }
  EXPECT_TRUE(test_client::is_open_socket(handle));
  Socket cleanup(handle);
}

TEST(Socket, ListensOnLoopbackWithoutOptionsAndKeepsItsSocketsFromChildren) {
  auto listener = listen_on_loopback(0, 128);
  ASSERT_TRUE(listener) << listener.error().message;
  EXPECT_FALSE(test_client::is_inheritable(*listener));

  const test_client::Address address = test_client::bound_address(*listener);
  EXPECT_EQ(address.host, 0x7F000001u);
  auto port = local_port(*listener);
  ASSERT_TRUE(port);
  EXPECT_NE(*port, 0);
  EXPECT_EQ(*port, address.port);
  EXPECT_FALSE(test_client::reuses_address(*listener));

  auto again = listen_on_loopback(*port, 128);
  ASSERT_FALSE(again);
  expect_system_error(again.error(), "Address already in use (os error 98)",
                      10048);  // WSAEADDRINUSE

  Socket client = connect_to(*port);
  ASSERT_TRUE(client.is_open());
  Accepted accepted = accept_connection(*listener);
  ASSERT_TRUE(accepted.socket.is_open());
  EXPECT_EQ(accepted.failure, AcceptFailure::none);
  EXPECT_FALSE(test_client::is_inheritable(accepted.socket));
}

TEST(Socket, LocalPortOfAClosedSocketIsAnError) {
  auto port = local_port(Socket());
  ASSERT_FALSE(port);
  expect_system_error(port.error(), "Bad file descriptor (os error 9)", 10038);  // WSAENOTSOCK
}

TEST(Socket, WaitsForReadySocketsAndReceivesWithoutWaiting) {
  using std::chrono::steady_clock;
  auto listener = listen_on_loopback(0, 8);
  ASSERT_TRUE(listener);
  ASSERT_TRUE(set_non_blocking(*listener));
  // Non-blocking: nothing pending is a transient failure at once, not a wait.
  EXPECT_EQ(accept_connection(*listener).failure, AcceptFailure::transient);

  Socket client = connect_to(*local_port(*listener));
  const auto later = steady_clock::now() + std::chrono::seconds(30);
  const Socket* just_listener[] = {&*listener};
  auto ready = wait_readable(just_listener, later);
  ASSERT_TRUE(ready);
  EXPECT_EQ(*ready, std::vector<std::size_t>{0});
  Accepted accepted = accept_connection(*listener);
  ASSERT_TRUE(accepted.socket.is_open());

  const Socket* both[] = {&*listener, &accepted.socket};
  std::array<char, 16> buffer{};
  // Nothing to read: the deadline ends the wait, and a receive does not wait.
  ready = wait_readable(both, steady_clock::now() + std::chrono::milliseconds(50));
  ASSERT_TRUE(ready);
  EXPECT_TRUE(ready->empty());
  ready = wait_readable(both, steady_clock::now() - std::chrono::seconds(1));
  ASSERT_TRUE(ready);
  EXPECT_TRUE(ready->empty());
  EXPECT_EQ(receive_now(accepted.socket, buffer).status, ReceiveStatus::would_block);
  // With nothing to watch (the listener pauses accepting, holding no connection) it only waits.
  ready = wait_readable({}, steady_clock::now() + std::chrono::milliseconds(50));
  ASSERT_TRUE(ready) << ready.error().message;
  EXPECT_TRUE(ready->empty());

  ASSERT_TRUE(send_all(client, "hello"));
  ready = wait_readable(both, later);
  ASSERT_TRUE(ready);
  EXPECT_EQ(*ready, std::vector<std::size_t>{1});
  Received received = receive_now(accepted.socket, buffer);
  EXPECT_EQ(received.status, ReceiveStatus::data);
  EXPECT_EQ(std::string_view(buffer.data(), received.size), "hello");

  // The peer's close is readable too, and reads as closed.
  test_client::shutdown_sending(client);
  ready = wait_readable(both, steady_clock::time_point::max());
  ASSERT_TRUE(ready);
  EXPECT_EQ(*ready, std::vector<std::size_t>{1});
  received = receive_now(accepted.socket, buffer);
  EXPECT_EQ(received.status, ReceiveStatus::closed);
  EXPECT_EQ(received.size, 0u);

  // A reset connection reads as failed.
  Socket reset = connect_to(*local_port(*listener));
  ASSERT_TRUE(wait_readable(just_listener, later));
  accepted = accept_connection(*listener);
  ASSERT_TRUE(accepted.socket.is_open());
  test_client::reset_on_close(reset);
  reset = Socket();
  const Socket* reset_one[] = {&accepted.socket};
  ASSERT_TRUE(wait_readable(reset_one, later));
  EXPECT_EQ(receive_now(accepted.socket, buffer).status,
            running_under_wine() ? ReceiveStatus::closed : ReceiveStatus::failed);
}

// Windows gives an accepted socket the listening socket's blocking mode; the connection must
// not wait whatever that mode is.
TEST(Socket, AConnectionFromABlockingListenerDoesNotWait) {
  auto listener = listen_on_loopback(0, 8);
  ASSERT_TRUE(listener);
  Socket client = connect_to(*local_port(*listener));
  Accepted accepted = accept_connection(*listener);
  ASSERT_TRUE(accepted.socket.is_open());
  std::array<char, 16> buffer{};
  Received received;
  {
    const Unblocker unblocker([&] { test_client::shutdown_sending(client); });
    received = receive_now(accepted.socket, buffer);
  }
  EXPECT_EQ(received.status, ReceiveStatus::would_block);
}

TEST(Socket, SendingWithoutWaitingStopsAtAFullBuffer) {
  auto listener = listen_on_loopback(0, 8);
  ASSERT_TRUE(listener);
  Socket client = connect_to(*local_port(*listener));
  Accepted accepted = accept_connection(*listener);
  ASSERT_TRUE(accepted.socket.is_open());
  // The client reads nothing, so both sides' buffers fill long before this is sent.
  Expected<void> sent;
  {
    const Unblocker unblocker([&] {
      test_client::reset_on_close(client);
      client = Socket();
    });
    sent = send_all(accepted.socket, std::string(std::size_t{64} * 1024 * 1024, 'x'), Wait::no);
  }
  ASSERT_FALSE(sent);
  expect_system_error(sent.error(), "Resource temporarily unavailable (os error 11)",
                      10035);  // WSAEWOULDBLOCK
}

TEST(Socket, SendingToAResetPeerIsAnErrorNotASignal) {
  auto listener = listen_on_loopback(0, 8);
  ASSERT_TRUE(listener);
  Accepted accepted;
  {
    Socket client = connect_to(*local_port(*listener));
    accepted = accept_connection(*listener);
    test_client::reset_on_close(client);
  }
  ASSERT_TRUE(accepted.socket.is_open());
  auto sent = send_all(accepted.socket, std::string(100000, 'x'));
  ASSERT_FALSE(sent);
  expect_system_error(sent.error(), "Connection reset by peer (os error 104)",
                      10054);  // WSAECONNRESET
  // After the reset is reported, a further send is the one that would raise SIGPIPE on Linux.
  // Windows has no such signal; which error it reports then is its own (wine repeats the reset).
  sent = send_all(accepted.socket, "x");
  ASSERT_FALSE(sent);
  if (kWordsArePinned) {
    EXPECT_EQ(sent.error().message, "Broken pipe (os error 32)");
  }
}

}  // namespace
}  // namespace fw::net
