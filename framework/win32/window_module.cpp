// The window module's operations on a Win32 window; the commands themselves are
// framework/bridge/window_commands.h.

#include "framework/desktop/window_controls.h"
#include "framework/win32/app_state.h"
#include "framework/win32/web_window.h"

namespace fw::win32 {

// Internal, and found by the neutral controls through argument-dependent lookup.

static std::optional<bridge::WindowControls::State> controls_state(const WebWindow& window) {
  if (window.hwnd() == nullptr) return std::nullopt;
  return bridge::WindowControls::State{.resizable = window.definition().resizable,
                                       .maximizable = window.definition().maximizable,
                                       .maximized = IsZoomed(window.hwnd()) != FALSE};
}

static void drag_window(WebWindow& window) {
  window.start_dragging();
}

static void maximize_window(WebWindow& window, bool maximized) {
  if (window.hwnd() != nullptr) ShowWindow(window.hwnd(), maximized ? SW_MAXIMIZE : SW_RESTORE);
}

std::unique_ptr<bridge::WindowControls> window_controls(AppState& state) {
  return std::make_unique<desktop::WindowControlsOf<AppState>>(state);
}

}  // namespace fw::win32
