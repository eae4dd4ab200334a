// A window's last size, position and maximised state on Win32: read with GetWindowPlacement
// when it closes, put back through its definition (outer position, inner size, maximised) at
// the next start, on the monitors there are then. The position is kept in the desktop's
// pixels, the size in logical pixels (at 96 DPI), so that a window on a scaled display keeps
// its size instead of growing by the scale at every start.

#include <cmath>
#include <string>
#include <vector>

#include "framework/desktop/data_folders.h"
#include "framework/desktop/window_state.h"
#include "framework/desktop/zoom.h"
#include "framework/win32/app_state.h"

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

// Definitions are in logical pixels, which the window is made with at the system's DPI.
double system_scale() {
  return static_cast<double>(GetDpiForSystem()) / USER_DEFAULT_SCREEN_DPI;
}

int to_pixels(std::optional<double> logical, double scale) {
  return logical ? static_cast<int>(std::lround(*logical * scale)) : 1;
}

}  // namespace

WindowDefinition restored_definition(const AppState& state, WindowDefinition definition) {
  const auto saved = desktop::WindowStateStore(state_file(state)).find(definition.label);
  if (!saved) return definition;
  std::vector<desktop::Rect> areas;
  EnumDisplayMonitors(nullptr, nullptr, &add_work_area, reinterpret_cast<LPARAM>(&areas));
  const double scale = system_scale();
  desktop::Rect bounds = saved->bounds;
  bounds.width = to_pixels(definition.resizable ? bounds.width : definition.width, scale);
  bounds.height = to_pixels(definition.resizable ? bounds.height : definition.height, scale);
  bounds = desktop::restored_bounds(
      bounds, {to_pixels(definition.min_width, scale), to_pixels(definition.min_height, scale)},
      areas, rect_of(primary_monitor().rcWork));
  definition.x = bounds.x / scale;
  definition.y = bounds.y / scale;
  definition.width = bounds.width / scale;
  definition.height = bounds.height / scale;
  definition.center = false;
  definition.maximized = saved->maximized && definition.maximizable;
  return definition;
}

double kept_zoom(const AppState& state, const std::string& label) {
  const auto saved = desktop::WindowStateStore(state_file(state)).find(label);
  return saved ? desktop::valid_zoom(saved->zoom) : desktop::kDefaultZoom;
}

void keep_window_state(const AppState& state, const std::string& label, HWND window, double zoom) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  if (!GetWindowPlacement(window, &placement)) return;
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  const UINT dpi = GetDpiForWindow(window);
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&frame, style, FALSE, ex_style, dpi);
  const auto logical = [dpi](LONG pixels) {
    return static_cast<int>(
        std::lround(static_cast<double>(pixels) * USER_DEFAULT_SCREEN_DPI / dpi));
  };
  RECT outer = placement.rcNormalPosition;
  // The normal position is in workspace coordinates (from the primary work area's corner),
  // except for tool windows.
  if ((ex_style & WS_EX_TOOLWINDOW) == 0) {
    const RECT work = primary_monitor().rcWork;
    OffsetRect(&outer, work.left, work.top);
  }
  const desktop::WindowState kept{
      .bounds = {outer.left, outer.top,
                 logical((outer.right - outer.left) - (frame.right - frame.left)),
                 logical((outer.bottom - outer.top) - (frame.bottom - frame.top))},
      .maximized = placement.showCmd == SW_SHOWMAXIMIZED || IsZoomed(window) != FALSE,
      .zoom = zoom};
  if (kept.bounds.width <= 0 || kept.bounds.height <= 0) return;
  desktop::WindowStateStore(state_file(state)).save(label, kept);
}

}  // namespace fw::win32
