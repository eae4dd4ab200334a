#include "framework/desktop/shortcuts.h"

#include <array>

namespace fw {
namespace {

struct Binding {
  KeyChord chord;
  Shortcut shortcut;
};

constexpr KeyChord control(char letter, bool shift = false) {
  return {.letter = letter, .named = NamedKey::none, .control = true, .shift = shift};
}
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
    Binding{key(NamedKey::left, false, true), Shortcut::back},
    Binding{key(NamedKey::right, false, true), Shortcut::forward},
};

bool same(const KeyChord& a, const KeyChord& b) {
  return a.letter == b.letter && a.named == b.named && a.control == b.control &&
         a.shift == b.shift && a.alt == b.alt;
}

}  // namespace

std::optional<Shortcut> shortcut_for(const KeyChord& chord) {
  for (const Binding& binding : kBindings) {
    if (same(binding.chord, chord)) return binding.shortcut;
  }
  return std::nullopt;
}

bool goes_before_page(Shortcut shortcut) {
  return shortcut == Shortcut::back || shortcut == Shortcut::forward;
}

}  // namespace fw
