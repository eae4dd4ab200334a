// A window's last size, position and maximised state on Win32: read with GetWindowPlacement
// when it closes, put back through its definition (outer position, inner size, maximised) at
// the next start, on the monitors there are then.

#include <cmath>

#include "framework/desktop/data_folders.h"
#include "framework/win32/backend.h"

namespace fw::win32 {
namespace {

std::string state_file(const AppState& state) {
  return desktop::window_state_file(desktop::data_folders(state.context.config));
}

desktop::Rect rect_of(const RECT& r) {
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

MONITORINFO primary_monitor() {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  return monitor;
}

BOOL CALLBACK add_work_area(HMONITOR handle, HDC, LPRECT, LPARAM areas) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (GetMonitorInfoW(handle, &monitor)) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 passes pointers as integers
    reinterpret_cast<std::vector<desktop::Rect>*>(areas)->push_back(rect_of(monitor.rcWork));
  }
  return TRUE;
}

int to_pixels(std::optional<double> logical) {
  return logical ? static_cast<int>(std::lround(*logical)) : 1;
}

}  // namespace

WindowDefinition restored_definition(const AppState& state, WindowDefinition definition) {
  const auto saved = desktop::WindowStateStore(state_file(state)).find(definition.label);
  if (!saved) return definition;
  std::vector<desktop::Rect> areas;
  EnumDisplayMonitors(nullptr, nullptr, &add_work_area, reinterpret_cast<LPARAM>(&areas));
  desktop::Rect bounds = saved->bounds;
  if (!definition.resizable) {
    bounds.width = to_pixels(definition.width);
    bounds.height = to_pixels(definition.height);
  }
  bounds = desktop::restored_bounds(
      bounds, {to_pixels(definition.min_width), to_pixels(definition.min_height)}, areas,
      rect_of(primary_monitor().rcWork));
  definition.x = bounds.x;
  definition.y = bounds.y;
  definition.width = bounds.width;
  definition.height = bounds.height;
  definition.center = false;
  definition.maximized = saved->maximized && definition.maximizable;
  return definition;
}

void keep_window_state(const AppState& state, const std::string& label, HWND window, double zoom) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  if (!GetWindowPlacement(window, &placement)) return;
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  RECT outer = placement.rcNormalPosition;
  // The normal position is in workspace coordinates (from the primary work area's corner),
  // except for tool windows.
  if ((ex_style & WS_EX_TOOLWINDOW) == 0) {
    const RECT work = primary_monitor().rcWork;
    OffsetRect(&outer, work.left, work.top);
  }
  const desktop::WindowState kept{
      .bounds = {outer.left, outer.top, (outer.right - outer.left) - (frame.right - frame.left),
                 (outer.bottom - outer.top) - (frame.bottom - frame.top)},
      .maximized = placement.showCmd == SW_SHOWMAXIMIZED || IsZoomed(window) != FALSE,
      .zoom = zoom};
  if (kept.bounds.width <= 0 || kept.bounds.height <= 0) return;
  desktop::WindowStateStore(state_file(state)).save(label, kept);
}

}  // namespace fw::win32
