// How the engine paints on this machine, decided once at start. Without a GPU (no DRM render
// node), Mesa's software GL would paint every tile and canvas and the X server would compose
// every frame; measured in bench/RESULTS.md ("The engine configuration on a machine without a
// GPU"): painting on the CPU with Skia, 2D canvas on the CPU and GTK composing the view in this
// process give 1.7–3.3× the frame rate, less memory, and the same correct 3D, WebGL and video.
// Compositing stays on, and composes only the damaged regions (bench/RESULTS.md, "What motion
// costs"). Where a render node exists nothing changes.

#include <glib.h>
#include <string.h>
#include <webkit2/webkit2.h>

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

void enable_feature(WebKitSettings* settings, const char* identifier) {
  WebKitFeatureList* all = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(all, i);
    if (strcmp(webkit_feature_get_identifier(feature), identifier) == 0) {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
      break;
    }
  }
  webkit_feature_list_unref(all);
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

void configure_settings(WebKitSettings* settings) {
  if (has_gpu()) return;
  // A canvas drawn through software GL is slower than one drawn on the CPU.
  webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  // Compose only what changed, not the whole view each frame: a small animation left running
  // (a spinner, a caret) otherwise costs a full-window composition per frame on the CPU.
  enable_feature(settings, "UseDamagingInformationForCompositing");
}

}  // namespace fw::gtk
