/*
 * Checks the table that turns a key chord into an application shortcut, including chords that must
 * yield none so that the page keeps them.
 */
#include "framework/desktop/shortcuts.h"

#include <gtest/gtest.h>

namespace fw {
namespace {

TEST(Shortcuts, ModifiersMustMatchExactly) {
  struct Case {
    // A field that a row leaves out keeps its default, so `{.letter = 'f'}` is F with no modifier
    // held.
    KeyChord chord;
    std::optional<Shortcut> shortcut;
  };
  const Case cases[] = {
      {{.letter = 'f', .control = true}, Shortcut::find},
      {{.letter = 'f'}, std::nullopt},
      {{.letter = 'f', .control = true, .alt = true}, std::nullopt},
      {{.letter = 'r', .control = true}, Shortcut::reload},
      {{.letter = 'r', .control = true, .shift = true}, Shortcut::reload_bypassing_cache},
      {{.named = NamedKey::f5}, Shortcut::reload},
      {{.named = NamedKey::f3, .shift = true}, Shortcut::find_previous},
      {{.letter = 'p', .control = true}, Shortcut::print},
      {{.named = NamedKey::left, .alt = true}, Shortcut::back},
      {{.named = NamedKey::right, .alt = true}, Shortcut::forward},
      // Plain arrows move the caret or scroll; they stay with the page.
      {{.named = NamedKey::left}, std::nullopt},
      {{.named = NamedKey::right, .control = true, .alt = true}, std::nullopt},
  };
  // An extra modifier either selects another shortcut or none: Ctrl+R reloads, Ctrl+Shift+R
  // bypasses the cache, and Ctrl+Alt+F is nullopt.
  for (const Case& c : cases) {
    EXPECT_EQ(shortcut_for(c.chord), c.shortcut)
        << c.chord.letter << static_cast<int>(c.chord.named) << c.chord.control << c.chord.shift
        << c.chord.alt;
  }
}

}  // namespace
}  // namespace fw
