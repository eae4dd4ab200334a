#pragma once

// The window module's operations over an application's windows, written once. Windows finds a
// window by its label (`window(label)`, null when none has it); for a window the backend
// supplies, found by argument-dependent lookup, `controls_state(window)` (nothing when the
// window cannot be asked yet), `drag_window(window)` and `maximize_window(window, bool)`.

#include <optional>
#include <string_view>

#include "framework/bridge/window_commands.h"

namespace fw::desktop {

template <class Windows>
class WindowControlsOf final : public bridge::WindowControls {
 public:
  explicit WindowControlsOf(Windows& windows) : windows_(windows) {}

  std::optional<WindowControls::State> state(std::string_view label) override {
    const auto* window = windows_.window(label);
    if (window == nullptr) return std::nullopt;
    return controls_state(*window);
  }

  void start_dragging(std::string_view label) override {
    if (auto* window = windows_.window(label)) drag_window(*window);
  }

  void set_maximized(std::string_view label, bool maximized) override {
    if (auto* window = windows_.window(label)) maximize_window(*window, maximized);
  }

 private:
  Windows& windows_;
};

}  // namespace fw::desktop
