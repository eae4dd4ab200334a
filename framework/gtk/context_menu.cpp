// The web view's context menu keeps to the single window: entries that would open a second
// window, or save a file without going through the page's own download, are taken out.
// Editing, spelling, reload, back and forward stay.

#include <vector>

#include "framework/gtk/desktop.h"

namespace fw::gtk {
namespace {

bool is_removed(WebKitContextMenuAction action, bool devtools) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return true;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return !devtools;
    default:
      return false;
  }
}

bool is_separator(WebKitContextMenuItem* item) {
  return webkit_context_menu_item_is_separator(item) != FALSE;
}

// Removing entries can leave separators at either end or two in a row.
void tidy_separators(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> extra;
  bool previous_was_separator = true;  // a separator at the top goes
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    const bool separator = is_separator(item);
    if (separator && previous_was_separator) extra.push_back(item);
    previous_was_separator = separator;
  }
  for (WebKitContextMenuItem* item : extra)
    webkit_context_menu_remove(menu, item);
  const guint count = webkit_context_menu_get_n_items(menu);
  if (count > 0) {
    WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, count - 1);
    if (is_separator(last)) webkit_context_menu_remove(menu, last);
  }
}

gboolean on_context_menu(WebKitWebView* /*web_view*/, WebKitContextMenu* menu, GdkEvent* /*event*/,
                         WebKitHitTestResult* /*hit*/, gpointer devtools) {
  std::vector<WebKitContextMenuItem*> removed;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    if (is_removed(webkit_context_menu_item_get_stock_action(item), devtools != nullptr)) {
      removed.push_back(item);
    }
  }
  for (WebKitContextMenuItem* item : removed)
    webkit_context_menu_remove(menu, item);
  tidy_separators(menu);
  // An empty menu is not shown at all.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

void attach_context_menu(WebKitWebView* web_view, const WindowDefinition& definition) {
  const bool devtools = definition.devtools.value_or(false);
  g_signal_connect(web_view, "context-menu", G_CALLBACK(&on_context_menu),
                   devtools ? GINT_TO_POINTER(1) : nullptr);
}

}  // namespace fw::gtk
