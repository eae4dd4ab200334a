/*
 * Checks how key presses become window actions: which chord means which shortcut, which chords are
 * left to the engine's developer tools, and whether a shortcut acts before or after the page has
 * seen the key. The first two are plain lookups from a chord. handle_key goes further and calls
 * the target, here a recorder, returning true when it took the key. Its third argument says
 * whether the window has zoom keys.
 */
#include "framework/desktop/shortcuts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fw::desktop {
namespace {

// An extra modifier makes a different chord, not a looser match: Ctrl+R reloads, Ctrl+Shift+R
// reloads past the cache, and Ctrl+Shift+Q is nothing at all although Ctrl+Q quits.
TEST(Shortcuts, ModifiersMustMatchExactly) {
  struct Case {
    KeyChord chord;
    std::optional<Shortcut> shortcut;
  };
  // A field left out of a chord keeps its default, so each row names just the keys held down.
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
      {{.letter = 'q', .control = true}, Shortcut::quit},
      {{.letter = 'w', .control = true}, Shortcut::close_window},
      {{.letter = 'q', .control = true, .shift = true}, std::nullopt},
      // Plain arrows move the caret or scroll; they stay with the page.
      {{.named = NamedKey::left}, std::nullopt},
      {{.named = NamedKey::right, .control = true, .alt = true}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortcut_for(c.chord), c.shortcut)
        << c.chord.letter << static_cast<int>(c.chord.named) << c.chord.control << c.chord.shift
        << c.chord.alt;
  }
}

// Each chord is tried with developer tools on and off. With them off the answer is false even for
// F12.
TEST(Shortcuts, TheEngineKeepsOnlyItsDeveloperToolsKeysAndOnlyWithDeveloperTools) {
  struct Case {
    KeyChord chord;
    bool kept;
  };
  const Case cases[] = {
      {{.named = NamedKey::f12}, true},
      {{.letter = 'i', .control = true, .shift = true}, true},
      {{.letter = 'j', .control = true, .shift = true}, true},
      {{.letter = 'c', .control = true, .shift = true}, true},
      // Copy, the browser's own windows and pages, and the table's keys are not the tools'.
      {{.letter = 'c', .control = true}, false},
      {{.letter = 'n', .control = true}, false},
      {{.letter = 'u', .control = true}, false},
      {{.named = NamedKey::f12, .shift = true}, false},
      {{.letter = 'r', .control = true}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine_keeps_key(c.chord, true), c.kept) << c.chord.letter;
    EXPECT_FALSE(engine_keeps_key(c.chord, false)) << c.chord.letter;
  }
}

}  // namespace
}  // namespace fw::desktop

namespace fw::desktop {
namespace {

// Stands in for the window. Commands are appended to done in the order they arrive, while zoom is
// kept as a plain value, since each zoom step starts from the current level.
class Recorder final : public ShortcutTarget {
 public:
  void reload_page(bool bypass_cache) override {
    // The exclamation mark tells a reload that bypasses the cache from an ordinary one.
    done.push_back(bypass_cache ? "reload!" : "reload");
  }
  void open_find() override { done.push_back("find"); }
  void find_again(bool backwards) override { done.push_back(backwards ? "previous" : "next"); }
  void print() override { done.push_back("print"); }
  void go_back() override { done.push_back("back"); }
  void go_forward() override { done.push_back("forward"); }
  double zoom() const override { return level; }
  // Stores the value unchecked, so the limits seen in the zoom test are those of handle_key and
  // not of this class.
  void set_zoom(double value) override { level = value; }
  void quit() override { done.push_back("quit"); }
  void close_window() override { done.push_back("close"); }

  std::vector<std::string> done;
  double level = 1.0;
};

// Each shortcut belongs to one of the two turns and is declined in the other. Answering in both
// would run it twice for one key press; answering in neither would lose it.
TEST(Shortcuts, EachKeyHasItsTurnBeforeOrAfterThePage) {
  Recorder target;
  const KeyChord find{.letter = 'f', .control = true};
  const KeyChord back{.named = NamedKey::left, .alt = true};
  // The page sees Ctrl+F first (and may keep it); back goes before the page.
  EXPECT_FALSE(handle_key(find, KeyTurn::before_page, false, target));
  EXPECT_TRUE(handle_key(find, KeyTurn::after_page, false, target));
  EXPECT_TRUE(handle_key(back, KeyTurn::before_page, false, target));
  EXPECT_FALSE(handle_key(back, KeyTurn::after_page, false, target));
  // With any there is no split into turns, so a shortcut that otherwise waits for the page runs
  // straight away.
  EXPECT_TRUE(handle_key(find, KeyTurn::any, false, target));
  // Quitting and closing a popup are the page's first: an editor may use the keys.
  const KeyChord quit{.letter = 'q', .control = true};
  const KeyChord close{.letter = 'w', .control = true};
  EXPECT_FALSE(handle_key(quit, KeyTurn::before_page, false, target));
  EXPECT_FALSE(handle_key(close, KeyTurn::before_page, false, target));
  EXPECT_TRUE(handle_key(quit, KeyTurn::after_page, false, target));
  EXPECT_TRUE(handle_key(close, KeyTurn::after_page, false, target));
  // Nine calls leave five entries: the four that returned false never reached the target.
  EXPECT_EQ(target.done, (std::vector<std::string>{"find", "back", "find", "quit", "close"}));
}

// Zoom keys are taken before the page sees them, but only when the third argument is true;
// otherwise the key is declined and the level stays put.
TEST(Shortcuts, ZoomKeysOnlyWhereTheWindowHasThemAndWithinBounds) {
  Recorder target;
  const KeyChord in{.named = NamedKey::plus, .control = true};
  const KeyChord out{.named = NamedKey::minus, .control = true};
  const KeyChord reset{.named = NamedKey::zero, .control = true};
  EXPECT_FALSE(handle_key(in, KeyTurn::before_page, false, target));
  EXPECT_DOUBLE_EQ(target.level, 1.0);
  // More presses than there are steps. Those at the top still return true, so the key is used up
  // even when the level can go no higher.
  for (int i = 0; i < 40; ++i)
    EXPECT_TRUE(handle_key(in, KeyTurn::before_page, true, target));
  EXPECT_DOUBLE_EQ(target.level, 5.0);
  EXPECT_TRUE(handle_key(reset, KeyTurn::before_page, true, target));
  EXPECT_DOUBLE_EQ(target.level, 1.0);
  // The browsers' steps, not a factor: 100 % goes to 110 % and back, then to 90 %.
  handle_key(in, KeyTurn::before_page, true, target);
  EXPECT_DOUBLE_EQ(target.level, 1.1);
  handle_key(out, KeyTurn::before_page, true, target);
  handle_key(out, KeyTurn::before_page, true, target);
  // Multiplying and dividing by 1.1 would end near 0.909 here; stepping through fixed levels gives
  // 1.1, 1.0 and then 0.9.
  EXPECT_DOUBLE_EQ(target.level, 0.9);
  // The same at the lower end: from 0.9 the level sinks to 0.25 and further presses leave it
  // there.
  for (int i = 0; i < 40; ++i)
    handle_key(out, KeyTurn::before_page, true, target);
  EXPECT_DOUBLE_EQ(target.level, 0.25);
}

}  // namespace
}  // namespace fw::desktop
