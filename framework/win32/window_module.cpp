// The window module's operations on Win32 windows; the commands themselves are
// framework/bridge/window_commands.h.

#include "framework/win32/app_state.h"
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
    if (WebWindow* window = state_.window(label)) window->start_dragging();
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
