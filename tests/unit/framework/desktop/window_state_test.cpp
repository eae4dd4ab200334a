#include "framework/desktop/window_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/os/files.h"
#include "tests/support/temporary_folder.h"

namespace fw::desktop {
namespace {

TEST(WindowState, ReadsBackWhatItWrote) {
  const WindowStates states{
      {"main", {.bounds = {-1200, 40, 1440, 900}, .maximized = true, .zoom = 1.25}},
      {"settings", {.bounds = {10, 20, 480, 560}, .maximized = false, .zoom = 0.33}},
  };
  EXPECT_EQ(parse_window_states(serialize_window_states(states)), states);
  EXPECT_EQ(serialize_window_states({{"main", {.bounds = {1, 2, 3, 4}}}}),
            "main\t1\t2\t3\t4\t0\t1\n");
}

TEST(WindowState, SkipsDamagedLinesAndKeepsTheRest) {
  const WindowStates states = parse_window_states(
      "main\t10\t20\t800\t600\t0\t1.5\r\n"
      "a\t10\t20\t800\t600\t0\n"              // a field short
      "b\t10\t20\t800\t600\t0\t1\tmore\n"     // one too many
      "c\t10\tx\t800\t600\t0\t1\n"            // not a number
      "d\t10\t20\t0\t600\t0\t1\n"             // no width
      "e\t10\t20\t800\t-5\t0\t1\n"            // a negative height
      "f\t10\t20\t800\t600\tyes\t1\n"         // maximised neither 0 nor 1
      "g\t99999999999\t20\t800\t600\t0\t1\n"  // beyond any desktop
      "\t10\t20\t800\t600\t0\t1\n"            // no label
      "h\t10\t20\t800\t600\t1\t80\n"          // a zoom no table has: the default
      "\n");
  EXPECT_EQ(states, (WindowStates{
                        {"main", {.bounds = {10, 20, 800, 600}, .maximized = false, .zoom = 1.5}},
                        {"h", {.bounds = {10, 20, 800, 600}, .maximized = true, .zoom = 1.0}},
                    }));
  // A label that would break the format is not written.
  EXPECT_EQ(serialize_window_states({{"a\tb", {.bounds = {1, 2, 3, 4}}}}), "");
}

TEST(WindowState, RestoredOnAMonitorThatShowsIt) {
  const Rect left{0, 0, 1920, 1050};      // primary, a panel below
  const Rect right{1920, 0, 1280, 1024};  // a smaller one beside it
  const std::vector<Rect> both{left, right};
  const std::vector<Rect> only_left{left};
  const MinimumSize minimum{480, 560};
  struct Case {
    const char* what;
    Rect saved;
    std::vector<Rect> areas;
    Rect expected;
  };
  const Case cases[] = {
      {"as it was", {100, 80, 1200, 800}, both, {100, 80, 1200, 800}},
      {"on the second monitor", {2000, 100, 1000, 700}, both, {2000, 100, 1000, 700}},
      {"below the minimum: raised", {100, 80, 200, 100}, both, {100, 80, 480, 560}},
      {"mostly on the right one: moved wholly onto it",
       {1800, 100, 1000, 700},
       both,
       {1920, 100, 1000, 700}},
      {"larger than its monitor: fitted", {1950, 0, 1600, 1200}, both, {1920, 0, 1280, 1024}},
      {"hanging off the bottom: moved up", {100, 900, 800, 600}, both, {100, 450, 800, 600}},
      {"its monitor unplugged: centred on the primary",
       {2000, 100, 1000, 700},
       only_left,
       {460, 175, 1000, 700}},
      {"far off every monitor", {-5000, -5000, 800, 600}, both, {560, 225, 800, 600}},
      {"only a sliver shows: centred", {1900, 100, 1000, 700}, only_left, {460, 175, 1000, 700}},
      {"no monitors known: centred on the primary",
       {100, 80, 1200, 800},
       {},
       {360, 125, 1200, 800}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(restored_bounds(c.saved, minimum, c.areas, left), c.expected) << c.what;
  }
  // A minimum larger than the work area wins, from the area's top left corner.
  const Rect small{0, 0, 400, 500};
  EXPECT_EQ(restored_bounds({50, 50, 300, 300}, minimum, {small}, small), (Rect{0, 0, 480, 560}));
}

TEST(WindowState, StoreKeepsOtherWindowsLinesAndWritesWhole) {
  const testing::TemporaryFolder folder("window-state");
  const std::string path = (folder / "window-state").string();
  WindowStateStore first(path);
  EXPECT_EQ(first.find("main"), std::nullopt);
  WindowStateStore second(path);
  first.save("main", {.bounds = {1, 2, 800, 600}, .maximized = true, .zoom = 2.0});
  // A window that opened before the first one closed keeps the first one's line.
  second.save("other", {.bounds = {5, 6, 700, 500}});
  const WindowStateStore later(path);
  EXPECT_EQ(later.find("main"),
            (WindowState{.bounds = {1, 2, 800, 600}, .maximized = true, .zoom = 2.0}));
  EXPECT_EQ(later.find("other"), (WindowState{.bounds = {5, 6, 700, 500}}));
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));
  // A private session keeps nothing.
  WindowStateStore none("");
  none.save("main", {.bounds = {1, 2, 3, 4}});
  EXPECT_EQ(none.find("main"), std::nullopt);
}

}  // namespace
}  // namespace fw::desktop
