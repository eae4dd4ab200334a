#include "config/default_window_icon.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace tavlin {
namespace {

constexpr std::uint32_t kSize = 32;

// Generated at configure time from icons/window-icon-32x32.rgba.
constexpr std::uint8_t kPixels[] = {
#include "config/default_window_icon.inc"
};
static_assert(sizeof(kPixels) == std::size_t{kSize} * kSize * 4);

}  // namespace

fw::Icon default_window_icon() {
  return fw::Icon{{std::begin(kPixels), std::end(kPixels)}, kSize, kSize};
}

}  // namespace tavlin
