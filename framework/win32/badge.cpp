// The application's badge on Windows: the page's navigator.setAppBadge reaches the shell over
// the bridge's scheme (WebView2 gives page scripts no world of the framework's own to post
// from), and the count is drawn into a small icon laid over the task bar buttons of the
// application's windows.

#include <shobjidl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "framework/bridge/page_scripts.h"
#include "framework/bridge/scheme_call.h"
#include "framework/os/win32/wide.h"
#include "framework/win32/app_state.h"
#include "framework/win32/web_window.h"

namespace fw::win32 {
namespace {

// The top document's relay hands the badge to the shell through the bridge it holds; a frame
// of the application's own origin has no bridge, and hands its badge to the top document's
// relay (a frame of another origin never gets here: the origin guard keeps it out).
constexpr std::string_view kRelayTemplate = R"js((() => {
  "use strict";
  const Custom = CustomEvent;
  const dispatch = Function.prototype.call.bind(EventTarget.prototype.dispatchEvent);
  const ignore = () => {};
  let hand_on;
  if (window === window.top) {
    const bridge = window.__BRIDGE__;
    if (!bridge) return;
    const invoke = bridge.invoke;
    hand_on = (badge) => { invoke("@COMMAND@", {badge}).then(ignore, ignore); };
  } else {
    hand_on = (badge) => {
      try {
        dispatch(window.top.document, new Custom("@EVENT@", {detail: badge}));
      } catch (error) {}
    };
  }
  addEventListener("@EVENT@", (event) => {
    if (typeof event.detail === "string") hand_on(event.detail);
  }, true);
})();)js";

std::string replaced(std::string text, std::string_view mark, std::string_view with) {
  for (std::size_t at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + with.size())) {
    text.replace(at, mark.size(), with);
  }
  return text;
}

struct DeleteGdi {
  void operator()(void* object) const { DeleteObject(static_cast<HGDIOBJ>(object)); }
};
template <class Handle>
using Gdi = std::unique_ptr<std::remove_pointer_t<Handle>, DeleteGdi>;
struct DeleteDc {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
using MemoryDc = std::unique_ptr<std::remove_pointer_t<HDC>, DeleteDc>;
struct DestroyIconHandle {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
using Icon = std::unique_ptr<std::remove_pointer_t<HICON>, DestroyIconHandle>;

// An object selected into a device context for as long as this lives.
class Selected {
 public:
  Selected(HDC dc, HGDIOBJ object) : dc_(dc), before_(SelectObject(dc, object)) {}
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;
  ~Selected() { SelectObject(dc_, before_); }

 private:
  HDC dc_;
  HGDIOBJ before_;
};

// A colour the badge never has (its red and white, and what lies between, all carry green):
// what is still this after drawing is outside the badge.
constexpr std::uint32_t kOutside = 0x00FF00FF;
constexpr COLORREF kFill = RGB(0xC4, 0x2B, 0x1C);
constexpr COLORREF kText = RGB(0xFF, 0xFF, 0xFF);

// The badge as a small icon with an alpha channel: a red disc (a dot for a flag), the label in
// white inside it. GDI draws no alpha, so the pixels it drew are made opaque afterwards.
Icon badge_icon(const desktop::Badge& badge, int size) {
  MemoryDc dc(CreateCompatibleDC(nullptr));
  if (!dc || size <= 0) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  Gdi<HBITMAP> colour(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!colour || bits == nullptr) return nullptr;
  auto* pixels = static_cast<std::uint32_t*>(bits);
  const std::size_t count = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
  std::fill(pixels, pixels + count, kOutside);
  const std::wstring label = os::to_wide(desktop::badge_label(badge));
  {
    const Selected bitmap(dc.get(), colour.get());
    const Gdi<HBRUSH> fill(CreateSolidBrush(kFill));
    const Selected brush(dc.get(), fill.get());
    const Selected pen(dc.get(), GetStockObject(NULL_PEN));
    // A flag is a dot in the corner's half of the icon; a count fills it.
    const int disc = label.empty() ? size / 2 + 1 : size;
    // Without a pen the right and bottom edges are left out: one more pixel each way.
    Ellipse(dc.get(), size - disc, size - disc, size + 1, size + 1);
    if (!label.empty()) {
      LOGFONTW font{};
      // Three characters take a smaller font than one or two.
      font.lfHeight = -(size * (label.size() > 2 ? 9 : 12) / 16);
      font.lfWeight = FW_BOLD;
      font.lfCharSet = DEFAULT_CHARSET;
      font.lfQuality = ANTIALIASED_QUALITY;
      wcscpy_s(font.lfFaceName, L"Segoe UI");
      const Gdi<HFONT> face(CreateFontIndirectW(&font));
      const Selected text(dc.get(), face.get());
      SetBkMode(dc.get(), TRANSPARENT);
      SetTextColor(dc.get(), kText);
      RECT room{0, 0, size, size};
      DrawTextW(dc.get(), label.c_str(), static_cast<int>(label.size()), &room,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
  }
  GdiFlush();
  for (std::size_t i = 0; i < count; ++i)
    pixels[i] = (pixels[i] & 0x00FFFFFF) == kOutside ? 0 : (pixels[i] | 0xFF000000);
  // The colour bitmap's alpha decides; the mask must still be there, rows of whole words.
  const std::vector<BYTE> clear(static_cast<std::size_t>((size + 15) / 16 * 2 * size), 0);
  const Gdi<HBITMAP> mask(CreateBitmap(size, size, 1, 1, clear.data()));
  if (!mask) return nullptr;
  ICONINFO parts{};
  parts.fIcon = TRUE;
  parts.hbmMask = mask.get();
  parts.hbmColor = colour.get();
  // The icon has copies of its own of both bitmaps.
  return Icon(CreateIconIndirect(&parts));
}

ITaskbarList3* taskbar_of(AppState& state) {
  if (!state.taskbar) {
    if (state.make_taskbar) {
      state.taskbar = state.make_taskbar();
    } else {
      ComPtr<ITaskbarList3> list;
      if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ITaskbarList3, reinterpret_cast<void**>(list.put()))) &&
          SUCCEEDED(list->HrInit())) {
        state.taskbar = std::move(list);
      }
    }
  }
  return state.taskbar.get();
}

}  // namespace

std::string app_badge_relay() {
  return replaced(replaced(std::string(kRelayTemplate), "@COMMAND@", bridge::kAppBadgeCommand),
                  "@EVENT@", bridge::kAppBadgeEvent);
}

UINT taskbar_button_created_message() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

void put_badge(AppState& state, HWND window, UINT dpi) {
  ITaskbarList3* taskbar = taskbar_of(state);
  if (taskbar == nullptr) return;
  if (!state.badge.shown()) {
    taskbar->SetOverlayIcon(window, nullptr, L"");
    return;
  }
  const Icon icon = badge_icon(
      state.badge, GetSystemMetricsForDpi(SM_CXSMICON, dpi != 0 ? dpi : GetDpiForWindow(window)));
  if (!icon) return;
  // The task bar keeps a copy of its own: the icon goes when this returns.
  taskbar->SetOverlayIcon(window, icon.get(),
                          os::to_wide(desktop::badge_description(state.badge)).c_str());
}

void show_badge(AppState& state, const desktop::Badge& badge) {
  state.badge = badge;
  for (const auto& [label, window] : state.windows) {
    if (!window->is_popup() && window->has_taskbar_button()) put_badge(state, window->hwnd());
  }
}

}  // namespace fw::win32
