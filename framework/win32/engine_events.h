#pragma once

// WebView2's statuses, kinds and keys as the neutral code names them. Pure conversions: the
// window reads the engine's event arguments and hands their values here.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "framework/desktop/context_menu.h"
#include "framework/desktop/downloads.h"
#include "framework/desktop/permissions.h"
#include "framework/desktop/recovery.h"
#include "framework/desktop/shortcuts.h"
#include "framework/win32/com.h"

namespace fw::win32 {

// A string the engine allocated, as UTF-8.
std::string text_of(const CoTaskString& text);

desktop::LoadFailure load_failure_of(COREWEBVIEW2_WEB_ERROR_STATUS status);

// http_status is set for the interruptions that name one (401, 403).
desktop::DownloadError download_error_of(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason,
                                         unsigned& http_status);

// None for a kind the permission rules do not know.
std::optional<desktop::PermissionKind> permission_kind(COREWEBVIEW2_PERMISSION_KIND kind);

// The modifiers held as a key went down.
struct HeldModifiers {
  bool control = false;
  bool shift = false;
  bool alt = false;
};

// The chord of a virtual key; none for a key no shortcut uses.
std::optional<desktop::KeyChord> chord_of(UINT key, HeldModifiers held);

// A key that alone activates nothing (Caps Lock and the Windows keys count).
bool is_modifier(UINT key);

// The menu rule's entry for a runtime menu item, by its unlocalized name.
desktop::MenuEntry menu_entry_of(std::wstring_view name);

}  // namespace fw::win32
