#pragma once

// Shared pieces of the Win32 backend.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/base/expected.h"
#include "framework/app/window_definition.h"

namespace fw::win32 {

// The window a web view would fill, made from the definition's window keys: title, inner size,
// position or centring, minimum and maximum inner size, the frame's buttons, the icon group of
// the executable. `on_destroyed` runs when the window has gone.
Expected<HWND> create_window(const WindowDefinition& definition,
                             std::function<void()> on_destroyed);

// The version of the WebView2 runtime installed for this user or for the machine, if any.
std::optional<std::wstring> installed_webview2_runtime();

// The modal task dialog that says no WebView2 runtime was found; returns once it is closed.
void show_missing_runtime_dialog();

}  // namespace fw::win32
