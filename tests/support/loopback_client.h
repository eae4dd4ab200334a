#pragma once

// The other end of the loopback sockets under test: a plain blocking client, as a browser or
// curl is, and the few looks at a socket that the tests need beyond the framework's calls.

#include <chrono>
#include <cstdint>
#include <string>

#include "framework/os/socket.h"

namespace test_client {

// Bounds every blocking call of a client; far above anything a test should need.
inline constexpr std::chrono::seconds kTimeout{30};

// A blocking connection to 127.0.0.1:port whose sends and receives give up after kTimeout.
fw::net::Socket connect_to(std::uint16_t port);

// Sends a FIN: the peer reads the end of its input.
void shutdown_sending(const fw::net::Socket& socket);

// Makes the close that follows abortive: the peer meets a reset.
void reset_on_close(const fw::net::Socket& socket);

// What arrived until the peer closed, the connection failed or kTimeout passed. `error` is
// empty after an orderly close (a FIN), else the system's text.
struct Answer {
  std::string bytes;
  std::string error;
};
Answer read_answer(const fw::net::Socket& socket);

// Whether the handle names an open socket.
bool is_open_socket(fw::net::NativeSocket handle);

// Whether a child process would get the socket (not close-on-exec; an inheritable handle).
bool is_inheritable(const fw::net::Socket& socket);

// The IPv4 address (in host order) and port the socket is bound to.
struct Address {
  std::uint32_t host = 0;
  std::uint16_t port = 0;
};
Address bound_address(const fw::net::Socket& socket);

// Whether the socket lets another bind its address (SO_REUSEADDR).
bool reuses_address(const fw::net::Socket& socket);

}  // namespace test_client
