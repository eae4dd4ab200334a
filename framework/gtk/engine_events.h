#pragma once

// What the engine's and the toolkit's types say, as the neutral layers' facts: a failed load's
// kind, who sent a request, a key chord, a menu entry, a permission's kind, a download's error.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "framework/desktop/context_menu.h"
#include "framework/desktop/downloads.h"
#include "framework/desktop/permissions.h"
#include "framework/desktop/recovery.h"
#include "framework/desktop/shortcuts.h"

namespace fw::gtk {

desktop::LoadFailure failure_of(const GError* error);
desktop::DownloadError download_error_of(const GError* error);

std::optional<std::string_view> request_header(WebKitURIRequest* request, const char* name);
// The origin of the document a request came from, as its Referer says (a page may send none).
std::optional<std::string> referer_origin(WebKitURIRequest* request);

// None for a key no shortcut uses, or one held with a modifier other than Ctrl, Shift and Alt.
std::optional<desktop::KeyChord> chord_of(const GdkEventKey& event);

desktop::MenuEntry menu_entry_of(WebKitContextMenuAction action);
// Removing entries can leave separators at either end or two in a row.
void tidy_separators(WebKitContextMenu* menu);

// None for a request the shell does not ask about (a screen share, an unknown kind).
std::optional<desktop::PermissionKind> permission_kind(WebKitPermissionRequest* request);

}  // namespace fw::gtk
