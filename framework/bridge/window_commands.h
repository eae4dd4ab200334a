#pragma once

// The window module's commands that a page may be granted: their names, their arguments and
// what they do, over the few operations each platform backend provides for its windows.
// Nothing here needs a display.

#include <optional>
#include <string>
#include <string_view>

#include "framework/base/expected.h"

namespace fw::bridge {

// What a backend does for the window module.
class WindowControls {
 public:
  struct State {
    bool resizable = true;
    bool maximizable = true;
    bool maximized = false;
  };

  virtual ~WindowControls() = default;
  // The window's state, or nothing when no window has the label.
  virtual std::optional<State> state(std::string_view label) = 0;
  // Starts a move of the window by the user, if the primary button is still held down.
  virtual void start_dragging(std::string_view label) = 0;
  virtual void set_maximized(std::string_view label, bool maximized) = 0;
};

// Whether the module has the command (a full name such as "plugin:window|start_dragging").
bool is_window_command(std::string_view name);

// Carries out a window command for the window labelled `caller`. Each takes an optional
// argument "label", the window to act on (the caller's without it), and returns null: the
// result as JSON text, or the failure text the page's call rejects with.
Expected<std::string> carry_out_window_command(std::string_view name, std::string_view caller,
                                               std::string_view args, WindowControls& controls);

// The optional string argument `name` of a command's arguments, which must be a JSON object
// (null and an empty text count as no arguments). The failure text names the command.
Expected<std::optional<std::string>> optional_string_argument(std::string_view args,
                                                              std::string_view name,
                                                              std::string_view command);

}  // namespace fw::bridge
