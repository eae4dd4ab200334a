/*
 * Embeds square RGBA images as byte arrays and copies them on request into a window icon whose
 * theme name is the application identifier. The table pairs each array with its side length, and a
 * compile-time check holds the two together.
 */
#include "config/default_window_icon.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "config/identity.h"

namespace tavlin {
namespace {

// Generated at configure time from icons/window-icon-<n>x<n>.rgba.
constexpr std::uint8_t k16[] = {
#include "config/window_icon_16x16.inc"
};
constexpr std::uint8_t k24[] = {
#include "config/window_icon_24x24.inc"
};
constexpr std::uint8_t k32[] = {
#include "config/window_icon_32x32.inc"
};
constexpr std::uint8_t k48[] = {
#include "config/window_icon_48x48.inc"
};
constexpr std::uint8_t k64[] = {
#include "config/window_icon_64x64.inc"
};
constexpr std::uint8_t k128[] = {
#include "config/window_icon_128x128.inc"
};
constexpr std::uint8_t k256[] = {
#include "config/window_icon_256x256.inc"
};

struct Image {
  std::span<const std::uint8_t> rgba;
  std::uint32_t size;
};

constexpr Image kImages[] = {{k16, 16}, {k24, 24},   {k32, 32},  {k48, 48},
                             {k64, 64}, {k128, 128}, {k256, 256}};

// Four bytes per pixel: the 16-pixel image must hold 16 * 16 * 4 = 1024 bytes. A wrong side length
// or a short array stops the build.
consteval bool every_image_is_whole() {
  for (const Image& image : kImages) {
    if (image.rgba.size() != std::size_t{image.size} * image.size * 4) return false;
  }
  return true;
}
static_assert(every_image_is_whole());

}  // namespace

fw::WindowIcon default_window_icon() {
  fw::WindowIcon icon;
  icon.theme_name = identity::kIdentifier;
  for (const Image& image : kImages) {
    // Table order becomes the order of icon.images, so a new size belongs in its ascending place.
    icon.images.push_back(fw::Icon{{image.rgba.begin(), image.rgba.end()}, image.size, image.size});
  }
  return icon;
}

}  // namespace tavlin
