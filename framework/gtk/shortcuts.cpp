// Keyboard shortcuts. Most are handled after WebKit's own handler: WebKit hands each key to
// the page first and lets it come back here only when the page did not call preventDefault,
// so a page with its own Ctrl+F keeps it. The find bar's entry takes the same shortcuts while it
// has the focus.

#include <optional>

#include "framework/gtk/desktop.h"
#include "framework/desktop/shortcuts.h"

namespace fw::gtk {
namespace {

// Turns a key event into a chord, or into nothing for a key or modifier no chord can hold.
// Ctrl+Shift+F arrives as GDK_KEY_F with two modifier bits and becomes the letter 'f' with control
// and shift set.
std::optional<KeyChord> chord_of(const GdkEventKey& event) {
  // The mask drops lock states such as Caps Lock and Num Lock, which would otherwise fail the next
  // test. Super stays in and does fail it.
  const guint modifiers = event.state & gtk_accelerator_get_default_mod_mask();
  if ((modifiers & ~(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK)) != 0) return std::nullopt;
  KeyChord chord{.letter = 0,
                 .named = NamedKey::none,
                 .control = (modifiers & GDK_CONTROL_MASK) != 0,
                 .shift = (modifiers & GDK_SHIFT_MASK) != 0,
                 .alt = (modifiers & GDK_MOD1_MASK) != 0};
  const guint key = gdk_keyval_to_lower(event.keyval);
  if (key >= GDK_KEY_a && key <= GDK_KEY_z) {
    chord.letter = static_cast<char>('a' + (key - GDK_KEY_a));
    return chord;
  }
  switch (key) {
    case GDK_KEY_F3:
      chord.named = NamedKey::f3;
      return chord;
    case GDK_KEY_F5:
      chord.named = NamedKey::f5;
      return chord;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      chord.named = NamedKey::left;
      return chord;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      chord.named = NamedKey::right;
      return chord;
    default:
      return std::nullopt;
  }
}

void print(WindowChrome& chrome) {
  auto operation =
      GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(chrome.web_view));
  webkit_print_operation_run_dialog(operation.get(), chrome.window);
}

// True means the key is used up, even when the action had nothing to do.
bool carry_out(WindowChrome& chrome, Shortcut shortcut) {
  WebKitWebView* web_view = chrome.web_view;
  switch (shortcut) {
    case Shortcut::reload:
      webkit_web_view_reload(web_view);
      return true;
    case Shortcut::reload_bypassing_cache:
      webkit_web_view_reload_bypass_cache(web_view);
      return true;
    case Shortcut::find:
      open_find_bar(chrome);
      return true;
    case Shortcut::find_next:
      find_again(chrome, false);
      return true;
    case Shortcut::find_previous:
      find_again(chrome, true);
      return true;
    case Shortcut::print:
      print(chrome);
      return true;
    case Shortcut::back:
      // With no page to go back to, the key is still swallowed rather than passed on.
      if (webkit_web_view_can_go_back(web_view)) webkit_web_view_go_back(web_view);
      return true;
    case Shortcut::forward:
      if (webkit_web_view_can_go_forward(web_view)) webkit_web_view_go_forward(web_view);
      return true;
  }
  return false;
}

// Which side of WebKit's own key handler the caller runs on; any is for a widget with just one
// handler.
enum class Turn { before_page, after_page, any };

// Common path of the three key handlers. TRUE ends the signal's emission, so a shortcut carried
// out before the page never reaches it; FALSE lets the key travel on.
gboolean handle(const GdkEventKey& event, WebKitWebView* web_view, Turn turn) {
  WindowChrome* chrome = chrome_of(web_view);
  if (chrome == nullptr) return FALSE;
  const auto chord = chord_of(event);
  if (!chord) return FALSE;
  const auto shortcut = shortcut_for(*chord);
  if (!shortcut) return FALSE;
  // Gives each shortcut one of the view's two turns. If goes_before_page is true, the first
  // handler carries it out, while the second would compare true with false and leave it alone.
  if (turn != Turn::any && goes_before_page(*shortcut) != (turn == Turn::before_page)) {
    return FALSE;
  }
  return carry_out(*chrome, *shortcut) ? TRUE : FALSE;
}

gboolean on_key_before_page(GtkWidget* /*widget*/, GdkEventKey* event, WebKitWebView* web_view) {
  return handle(*event, web_view, Turn::before_page);
}
gboolean on_key_after_page(GtkWidget* /*widget*/, GdkEventKey* event, WebKitWebView* web_view) {
  return handle(*event, web_view, Turn::after_page);
}
// Keys typed here have no page to be offered to first, so there is no turn to wait for.
gboolean on_find_entry_key(GtkWidget* /*entry*/, GdkEventKey* event, WebKitWebView* web_view) {
  return handle(*event, web_view, Turn::any);
}

}  // namespace

// The window's chrome must exist by now for the find entry to be connected. The view's handlers
// look it up at each key instead.
void attach_shortcuts(WebKitWebView* web_view) {
  // key-press-event runs its class handler last, so a plain connection comes before WebKit sees
  // the key and the "after" one follows it, if WebKit left the key unhandled.
  g_signal_connect(web_view, "key-press-event", G_CALLBACK(&on_key_before_page), web_view);
  g_signal_connect_after(web_view, "key-press-event", G_CALLBACK(&on_key_after_page), web_view);
  if (WindowChrome* chrome = chrome_of(web_view)) {
    g_signal_connect(chrome->find_entry, "key-press-event", G_CALLBACK(&on_find_entry_key),
                     web_view);
  }
}

}  // namespace fw::gtk
