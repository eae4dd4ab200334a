// <windows.h> comes first: <bcrypt.h> builds on its declarations.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <limits>
#include <string>

#include "framework/os/random.h"

namespace fw {

Expected<void> fill_secure_random(std::span<unsigned char> bytes) {
  // One call takes at most ULONG_MAX bytes; the callers here ask for a few dozen.
  while (!bytes.empty()) {
    const auto chunk =
        static_cast<ULONG>(std::min<std::size_t>(bytes.size(), std::numeric_limits<ULONG>::max()));
    const NTSTATUS status =
        BCryptGenRandom(nullptr, bytes.data(), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      return make_error("BCryptGenRandom failed with status " +
                        std::to_string(static_cast<unsigned long>(status)));
    }
    bytes = bytes.subspan(chunk);
  }
  return {};
}

}  // namespace fw
