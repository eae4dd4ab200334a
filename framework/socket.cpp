/*
 * Turns a deadline into a poll timeout in milliseconds: -1 for no limit, 0 once passed, otherwise
 * rounded up, so 1.2 ms gives 2.
 */
#include "framework/socket.h"

#include <algorithm>
#include <limits>

namespace fw::net {

int poll_timeout(std::chrono::steady_clock::time_point deadline) {
  using std::chrono::milliseconds;
  if (deadline == std::chrono::steady_clock::time_point::max()) return -1;
  const auto left = deadline - std::chrono::steady_clock::now();
  return static_cast<int>(std::clamp<milliseconds::rep>(
      std::chrono::ceil<milliseconds>(left).count(), 0, std::numeric_limits<int>::max()));
}

}  // namespace fw::net
