/*
 * Moves a socket handle between owners, leaving kNoSocket behind, and turns a deadline into a poll
 * timeout.
 */
#include "framework/os/socket.h"

#include <algorithm>
#include <limits>

namespace fw::net {

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // Takes the current handle and closes it when this block ends.
    Socket old(release());
    handle_ = other.release();
  }
  return *this;
}

NativeSocket Socket::release() {
  const NativeSocket handle = handle_;
  handle_ = kNoSocket;
  return handle;
}

int poll_timeout(std::chrono::steady_clock::time_point deadline) {
  using std::chrono::milliseconds;
  if (deadline == std::chrono::steady_clock::time_point::max()) return -1;
  const auto left = deadline - std::chrono::steady_clock::now();
  // With 0.2 ms left this gives 1; a deadline already past gives 0.
  return static_cast<int>(std::clamp<milliseconds::rep>(
      std::chrono::ceil<milliseconds>(left).count(), 0, std::numeric_limits<int>::max()));
}

}  // namespace fw::net
