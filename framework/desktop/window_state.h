#pragma once

// A window remembers itself: its last size, position, maximised state and zoom come back at the
// next start. Kept per window label in one small file of the private data folder, replaced
// whole when a window closes (or its zoom changes), never while it is being moved.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::desktop {

// A rectangle of the desktop, in its logical pixels.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

struct WindowState {
  Rect bounds;  // the window's frame when neither maximised nor fullscreen
  bool maximized = false;
  double zoom = 1.0;
  bool operator==(const WindowState&) const = default;
};

using WindowStates = std::map<std::string, WindowState, std::less<>>;

// One line a window: "label<TAB>x<TAB>y<TAB>width<TAB>height<TAB>maximised 0|1<TAB>zoom".
// Lines that do not read as one (a damaged or foreign file) are left out.
WindowStates parse_window_states(std::string_view text);
std::string serialize_window_states(const WindowStates& states);

struct MinimumSize {
  int width = 1;
  int height = 1;
};

// Where a window opens that had bounds when it last closed: raised to its minimum size, no
// larger than a work area (unless the minimum is), and wholly on the monitor that shows most of
// it; centred on the primary monitor when no monitor shows enough of it to grab (a monitor
// unplugged since). Work areas are the monitors' less panels and docks.
Rect restored_bounds(const Rect& saved, MinimumSize minimum, const std::vector<Rect>& work_areas,
                     const Rect& primary);

// The file of a data folder's window states, read once and written whole. An empty path keeps
// nothing (a private session).
class WindowStateStore {
 public:
  explicit WindowStateStore(std::string path);

  std::optional<WindowState> find(std::string_view label) const;
  // Failures are dropped: the window then opens as it first did.
  void save(const std::string& label, const WindowState& state);

 private:
  std::string path_;
  WindowStates states_;
};

}  // namespace fw::desktop
