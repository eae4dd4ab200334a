/*
 * Looks a key chord up in fixed tables and turns the shortcut found into a call on the window's
 * target. handle_key gets the shortcut from shortcut_for, asks goes_before_page whether this is
 * its turn, and only then dispatches. engine_keeps_key stands apart: its chords lead to no
 * shortcut. Nothing is kept between calls, so one press can be offered before the page and again
 * after it, and with the same zoom flag only one of the two turns acts.
 */
#include "framework/desktop/shortcuts.h"

#include <algorithm>
#include <array>

#include "framework/desktop/zoom.h"

namespace fw::desktop {
namespace {

struct Binding {
  KeyChord chord;
  Shortcut shortcut;
};

// The letter stays lower case even with Shift, since same() compares it exactly: Ctrl+Shift+R is
// 'r' with shift set, never 'R'.
constexpr KeyChord control(char letter, bool shift = false) {
  return {.letter = letter, .named = NamedKey::none, .control = true, .shift = shift};
}
// Leaves Ctrl off, which is why Ctrl+F5 and the zoom chords are spelled out field by field in the
// tables.
constexpr KeyChord key(NamedKey named, bool shift = false, bool alt = false) {
  return {.letter = 0, .named = named, .control = false, .shift = shift, .alt = alt};
}

constexpr std::array kBindings{
    Binding{control('r'), Shortcut::reload},
    Binding{key(NamedKey::f5), Shortcut::reload},
    Binding{control('r', true), Shortcut::reload_bypassing_cache},
    Binding{{.named = NamedKey::f5, .control = true}, Shortcut::reload_bypassing_cache},
    Binding{control('f'), Shortcut::find},
    Binding{control('g'), Shortcut::find_next},
    Binding{key(NamedKey::f3), Shortcut::find_next},
    Binding{control('g', true), Shortcut::find_previous},
    Binding{key(NamedKey::f3, true), Shortcut::find_previous},
    Binding{control('p'), Shortcut::print},
    Binding{control('q'), Shortcut::quit},
    Binding{control('w'), Shortcut::close_window},
    Binding{key(NamedKey::left, false, true), Shortcut::back},
    Binding{key(NamedKey::right, false, true), Shortcut::forward},
};

// Ctrl with "+" or "=" (the same key without Shift on most layouts), "-" and "0".
constexpr std::array kZoomBindings{
    Binding{{.named = NamedKey::plus, .control = true}, Shortcut::zoom_in},
    Binding{{.named = NamedKey::plus, .control = true, .shift = true}, Shortcut::zoom_in},
    Binding{{.named = NamedKey::minus, .control = true}, Shortcut::zoom_out},
    Binding{{.named = NamedKey::zero, .control = true}, Shortcut::zoom_reset},
};

// Modifiers must match exactly, held or not: Ctrl+Alt+R is not Ctrl+R, and Ctrl with plus needs
// one entry with Shift and one without.
bool same(const KeyChord& a, const KeyChord& b) {
  return a.letter == b.letter && a.named == b.named && a.control == b.control &&
         a.shift == b.shift && a.alt == b.alt;
}

constexpr std::array kDevtoolsKeys{key(NamedKey::f12), control('i', true), control('j', true),
                                   control('c', true)};

}  // namespace

std::optional<Shortcut> shortcut_for(const KeyChord& chord, bool zoom) {
  for (const Binding& binding : kBindings) {
    if (same(binding.chord, chord)) return binding.shortcut;
  }
  // With zoom off these chords count as unknown, so handle_key returns false for them.
  if (!zoom) return std::nullopt;
  for (const Binding& binding : kZoomBindings) {
    if (same(binding.chord, chord)) return binding.shortcut;
  }
  return std::nullopt;
}

bool engine_keeps_key(const KeyChord& chord, bool devtools) {
  return devtools && std::any_of(kDevtoolsKeys.begin(), kDevtoolsKeys.end(),
                                 [&](const KeyChord& held) { return same(held, chord); });
}

bool goes_before_page(Shortcut shortcut) {
  switch (shortcut) {
    case Shortcut::back:
    case Shortcut::forward:
    case Shortcut::zoom_in:
    case Shortcut::zoom_out:
    case Shortcut::zoom_reset:
      return true;
    // A shortcut added to the enum waits for the page unless it is listed above.
    default:
      return false;
  }
}

bool handle_key(const KeyChord& chord, KeyTurn turn, bool zoom, ShortcutTarget& target) {
  const auto shortcut = shortcut_for(chord, zoom);
  if (!shortcut) return false;
  // Back at after_page compares true with false and is refused here; reload at after_page compares
  // false with false and goes on. KeyTurn::any skips the test.
  if (turn != KeyTurn::any && goes_before_page(*shortcut) != (turn == KeyTurn::before_page)) {
    return false;
  }
  // There is no default: an enumerator without a case would do nothing and still be reported as
  // handled.
  switch (*shortcut) {
    case Shortcut::reload:
      target.reload_page(false);
      break;
    case Shortcut::reload_bypassing_cache:
      target.reload_page(true);
      break;
    case Shortcut::find:
      target.open_find();
      break;
    case Shortcut::find_next:
      target.find_again(false);
      break;
    case Shortcut::find_previous:
      target.find_again(true);
      break;
    case Shortcut::print:
      target.print();
      break;
    case Shortcut::back:
      target.go_back();
      break;
    case Shortcut::forward:
      target.go_forward();
      break;
    case Shortcut::zoom_in:
      // Steps from the level the target has at this moment, so repeated presses add up.
      target.set_zoom(desktop::zoom_in(target.zoom()));
      break;
    case Shortcut::zoom_out:
      target.set_zoom(desktop::zoom_out(target.zoom()));
      break;
    case Shortcut::zoom_reset:
      target.set_zoom(desktop::kDefaultZoom);
      break;
    case Shortcut::quit:
      target.quit();
      break;
    case Shortcut::close_window:
      target.close_window();
      break;
  }
  return true;
}

}  // namespace fw::desktop
