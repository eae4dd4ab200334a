// The window module's operations on Win32 windows; the commands themselves are
// framework/bridge/window_commands.h.

#include "framework/win32/backend.h"
#include "framework/win32/web_window.h"

namespace fw::win32 {
namespace {

class Win32WindowControls final : public bridge::WindowControls {
 public:
  explicit Win32WindowControls(AppState& state) : state_(state) {}

  std::optional<State> state(std::string_view label) override {
    const WebWindow* window = state_.window(label);
    if (window == nullptr || window->hwnd() == nullptr) return std::nullopt;
    return State{.resizable = window->definition().resizable,
                 .maximizable = window->definition().maximizable,
                 .maximized = IsZoomed(window->hwnd()) != FALSE};
  }

  void start_dragging(std::string_view label) override {
    const WebWindow* window = state_.window(label);
    if (window == nullptr || window->hwnd() == nullptr || !IsWindowVisible(window->hwnd())) return;
    // The button's state now, not the press's: a command that arrives after the release must
    // not start a move that no button holds.
    const int primary = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
    if ((GetAsyncKeyState(primary) & 0x8000) == 0) return;
    // The press went to the engine's window: the move is the frame's, as a press on the
    // caption starts it.
    POINT at{};
    GetCursorPos(&at);
    ReleaseCapture();
    SendMessageW(window->hwnd(), WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
  }

  void set_maximized(std::string_view label, bool maximized) override {
    const WebWindow* window = state_.window(label);
    if (window == nullptr || window->hwnd() == nullptr) return;
    ShowWindow(window->hwnd(), maximized ? SW_MAXIMIZE : SW_RESTORE);
  }

 private:
  AppState& state_;
};

}  // namespace

std::unique_ptr<bridge::WindowControls> window_controls(AppState& state) {
  return std::make_unique<Win32WindowControls>(state);
}

}  // namespace fw::win32
