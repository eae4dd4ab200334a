// Window keys of a definition on a Win32 window. Sizes and positions are logical pixels; the
// process is aware of each monitor's scale (its manifest says so, so that the page is drawn
// sharp), so each is scaled by the window's DPI, and WM_DPICHANGED moves the window to the size
// Windows suggests for a monitor of another scale.
//
// Applied: title, width and height (inner), x and y, center, the minimum and maximum inner size,
// resizable, maximizable, minimizable, closable, decorations, alwaysOnTop, skipTaskbar, visible,
// maximized, focus. Not applied yet (they need the web view or later Windows interfaces):
// fullscreen, transparent, theme, alwaysOnBottom, visibleOnAllWorkspaces, focusable,
// preventOverflow, parent and windowClassname.

#include <cmath>
#include <memory>
#include <utility>

#include "framework/os/win32/wide.h"
#include "framework/win32/app_state.h"

namespace fw::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"FrameworkWebViewWindow";
// IDI_APPLICATION: the icon group the executable's resources carry.
constexpr WORD kIconGroup = 32512;

struct WindowData {
  WindowDefinition definition;
  WindowProcedure on_message;
};

constexpr UINT kLogicalDpi = USER_DEFAULT_SCREEN_DPI;

int to_pixels(double logical, UINT dpi) {
  return static_cast<int>(std::lround(logical * dpi / kLogicalDpi));
}

// The outer size of a window whose inner size is width x height (pixels of its DPI).
SIZE outer_size(HWND window, int width, int height) {
  RECT rect{0, 0, width, height};
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, GetDpiForWindow(window));
  return {rect.right - rect.left, rect.bottom - rect.top};
}

void limit_size(HWND window, const WindowDefinition& d, MINMAXINFO& info) {
  const UINT dpi = GetDpiForWindow(window);
  if (d.min_width || d.min_height) {
    const SIZE min = outer_size(window, to_pixels(d.min_width.value_or(0), dpi),
                                to_pixels(d.min_height.value_or(0), dpi));
    if (d.min_width) info.ptMinTrackSize.x = min.cx;
    if (d.min_height) info.ptMinTrackSize.y = min.cy;
  }
  if (d.max_width || d.max_height) {
    const SIZE max = outer_size(window, to_pixels(d.max_width.value_or(0), dpi),
                                to_pixels(d.max_height.value_or(0), dpi));
    if (d.max_width) info.ptMaxTrackSize.x = max.cx;
    if (d.max_height) info.ptMaxTrackSize.y = max.cy;
  }
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 passes pointers as integers
  auto* data = reinterpret_cast<WindowData*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (data != nullptr && data->on_message && message != WM_NCDESTROY &&
      message != WM_GETMINMAXINFO && !(message == WM_CLOSE && !data->definition.closable)) {
    if (const auto handled = data->on_message(message, w, l)) return *handled;
  }
  switch (message) {
    case WM_NCCREATE: {
      // The window takes its data over from create_window until WM_NCDESTROY.
      // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 passes pointers as integers
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
      auto* holder = static_cast<std::unique_ptr<WindowData>*>(create->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(holder->release()));
      break;
    }
    case WM_CLOSE:
      // Alt+F4 still asks when the close command is greyed out.
      if (data != nullptr && !data->definition.closable) return 0;
      break;
    case WM_GETMINMAXINFO:
      // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 passes pointers as integers
      if (data != nullptr) limit_size(window, data->definition, *reinterpret_cast<MINMAXINFO*>(l));
      return 0;
    case WM_NCDESTROY: {
      const std::unique_ptr<WindowData> owned(data);
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      if (owned && owned->on_message) static_cast<void>(owned->on_message(message, w, l));
      break;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, w, l);
}

bool register_window_class() {
  static const bool registered = [] {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = &window_procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);  // NOLINT(performance-no-int-to-ptr)
    // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 passes pointers as integers
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kWindowClass;
    // Shared icons belong to the system; nothing to destroy. Absent resources leave Windows'
    // default icon.
    window_class.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconGroup),
                                                       IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                       GetSystemMetrics(SM_CYICON), LR_SHARED));
    window_class.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconGroup),
                                                         IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                         GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    return RegisterClassExW(&window_class) != 0;
  }();
  return registered;
}

DWORD window_style(const WindowDefinition& d) {
  DWORD style = d.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
  if (!d.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  if (!d.maximizable) style &= ~WS_MAXIMIZEBOX;
  if (!d.minimizable) style &= ~WS_MINIMIZEBOX;
  return style;
}

DWORD window_ex_style(const WindowDefinition& d) {
  DWORD style = 0;
  if (d.always_on_top) style |= WS_EX_TOPMOST;
  if (d.skip_taskbar) style |= WS_EX_TOOLWINDOW;
  return style;
}

// Where the window's outer rectangle goes: the definition's position, or centred on the work
// area of the primary monitor, or where Windows puts new windows.
POINT position(const WindowDefinition& d, SIZE outer, UINT dpi) {
  if (d.x && d.y) return {to_pixels(*d.x, dpi), to_pixels(*d.y, dpi)};
  if (!d.center) return {CW_USEDEFAULT, CW_USEDEFAULT};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& area = monitor.rcWork;
  return {area.left + (area.right - area.left - outer.cx) / 2,
          area.top + (area.bottom - area.top - outer.cy) / 2};
}

}  // namespace

Expected<HWND> create_window(const WindowDefinition& definition,
                             std::function<void()> on_destroyed) {
  return create_window(definition,
                       [on_destroyed = std::move(on_destroyed)](UINT message, WPARAM,
                                                                LPARAM) -> std::optional<LRESULT> {
                         if (message == WM_NCDESTROY && on_destroyed) on_destroyed();
                         return std::nullopt;
                       });
}

Expected<HWND> create_window(const WindowDefinition& definition, WindowProcedure on_message) {
  if (!register_window_class()) {
    return make_error("cannot register the window class (error " + std::to_string(GetLastError()) +
                      ")");
  }
  const DWORD style = window_style(definition);
  const DWORD ex_style = window_ex_style(definition);
  // The primary monitor's scale: where a new window goes unless told otherwise.
  const UINT dpi = GetDpiForSystem();
  RECT rect{0, 0, to_pixels(definition.width, dpi), to_pixels(definition.height, dpi)};
  AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi);
  const SIZE outer{rect.right - rect.left, rect.bottom - rect.top};
  const POINT at = position(definition, outer, dpi);

  // Still here after CreateWindowExW only if the window never took it over.
  auto data = std::make_unique<WindowData>(WindowData{definition, std::move(on_message)});
  HWND window =
      CreateWindowExW(ex_style, kWindowClass, os::to_wide(definition.title).c_str(), style, at.x,
                      at.y, outer.cx, outer.cy, nullptr, nullptr, GetModuleHandleW(nullptr), &data);
  if (window == nullptr) {
    return make_error("cannot create the window (error " + std::to_string(GetLastError()) + ")");
  }
  // Placed on a monitor of another scale: the same logical size there.
  if (const UINT placed = GetDpiForWindow(window); placed != dpi) {
    const SIZE there = outer_size(window, to_pixels(definition.width, placed),
                                  to_pixels(definition.height, placed));
    SetWindowPos(window, nullptr, 0, 0, there.cx, there.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (!definition.closable) {
    EnableMenuItem(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  }
  if (definition.visible) {
    int show = definition.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE;
    if (definition.maximized) show = SW_SHOWMAXIMIZED;
    ShowWindow(window, show);
    UpdateWindow(window);
  }
  return window;
}

}  // namespace fw::win32
