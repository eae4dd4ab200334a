/*
 * Fills a buffer with random bytes from the kernel, looping because getrandom may be interrupted
 * or, for large requests, return fewer bytes than asked for.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "framework/os/random.h"

namespace fw {

Expected<void> fill_secure_random(std::span<unsigned char> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return make_error(std::string("getrandom: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace fw
