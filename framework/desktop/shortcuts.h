#pragma once

// The window's keyboard shortcuts, as desktop browsers have them. The page sees a key first
// (apart from those that go before it); only a key it leaves alone (no preventDefault) reaches
// this table.

#include <optional>

namespace fw::desktop {

enum class Shortcut {
  reload,
  reload_bypassing_cache,
  find,
  find_next,
  find_previous,
  print,
  back,
  forward,
  zoom_in,
  zoom_out,
  zoom_reset,
  quit,
  close_window,
};

// The keys the table knows, apart from letters.
enum class NamedKey { none, f3, f5, f12, left, right, plus, minus, zero };

struct KeyChord {
  char letter = 0;  // 'a' to 'z', lower case; 0 for a named key
  NamedKey named = NamedKey::none;
  bool control = false;
  bool shift = false;
  bool alt = false;
};

// zoom: the window's zoom keys are on (its definition's zoomHotkeysEnabled).
std::optional<Shortcut> shortcut_for(const KeyChord& chord, bool zoom = false);

// Whether an engine that has keys of its own (a browser's accelerators) keeps this one: only
// its developer tools' (F12, Ctrl+Shift+I, J or C), and only in a window that has them. The
// table's keys are the table's.
bool engine_keeps_key(const KeyChord& chord, bool devtools);

// Ctrl+Q quits and Ctrl+W closes a popup, after the page (an editor may keep either).
// Back and forward take their keys before the page: web engines scroll on Alt+arrow and so
// never hand those keys back, and no text field uses them. Zoom is the window's, as in
// browsers: a page cannot keep the user from zooming.
bool goes_before_page(Shortcut shortcut);

// What a window does for its shortcuts; the backend's window object.
class ShortcutTarget {
 public:
  virtual ~ShortcutTarget() = default;
  virtual void reload_page(bool bypass_cache) = 0;
  virtual void open_find() = 0;
  virtual void find_again(bool backwards) = 0;
  virtual void print() = 0;
  virtual void go_back() = 0;
  virtual void go_forward() = 0;
  virtual double zoom() const = 0;
  virtual void set_zoom(double level) = 0;
  // Closes every window of the application, each asked as a close by the user would be.
  virtual void quit() = 0;
  // Closes this window if it is a popup; the application's own windows stay.
  virtual void close_window() = 0;
};

// When a key is looked at: before the page has seen it, or after the page left it alone.
enum class KeyTurn { before_page, after_page, any };

// Carries out the shortcut of chord, if it has one for this turn: true when it did.
bool handle_key(const KeyChord& chord, KeyTurn turn, bool zoom, ShortcutTarget& target);

}  // namespace fw::desktop
