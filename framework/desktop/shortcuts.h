#pragma once

// The window's keyboard shortcuts, as desktop browsers have them. The page sees a key first
// (apart from those that go before it); only a key it leaves alone (no preventDefault) reaches
// this table.

#include <optional>

namespace fw {

enum class Shortcut {
  reload,
  reload_bypassing_cache,
  find,
  find_next,
  find_previous,
  print,
  back,
  forward,
};

// The keys the table knows, apart from letters.
enum class NamedKey { none, f3, f5, left, right };

struct KeyChord {
  char letter = 0;  // 'a' to 'z', lower case; 0 for a named key
  NamedKey named = NamedKey::none;
  bool control = false;
  bool shift = false;
  bool alt = false;
};

std::optional<Shortcut> shortcut_for(const KeyChord& chord);

// Back and forward take their keys before the page: web engines scroll on Alt+arrow and so
// never hand those keys back, and no text field uses them.
bool goes_before_page(Shortcut shortcut);

}  // namespace fw
