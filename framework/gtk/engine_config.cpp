// How the engine paints on this machine, decided once at start. Without a GPU (no DRM render
// node), Mesa's software GL would paint every tile and canvas and the X server would compose
// every frame; measured in bench/RESULTS.md ("The engine configuration on a machine without a
// GPU"): painting on the CPU with Skia, 2D canvas on the CPU and GTK composing the view in this
// process give 1.7–3.3× the frame rate, less memory, and the same correct 3D, WebGL and video.
// Compositing stays on. Where a render node exists nothing changes.

#include <glib.h>

#include <filesystem>
#include <system_error>

#include "framework/gtk/app_state.h"

namespace fw::gtk {
namespace {

bool find_render_node() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

bool has_gpu() {
  static const bool found = find_render_node();
  return found;
}

void configure_engine() {
  if (has_gpu()) return;
  // Before any thread starts (setenv is not safe beside other threads) and before GDK reads
  // its own; the engine's processes inherit them. A value the user set wins.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  g_setenv("GDK_RENDERING", "image", FALSE);
}

}  // namespace fw::gtk
