/*
 * Checks how a page's call to the host is decoded and how a window command is then carried out.
 * The wire tests take a request apart in stages: the path yields the command, the body splits into
 * key and arguments, and one string argument is read from the JSON. The command tests pass a
 * command and its raw arguments to carry_out_window_command, with FakeWindows in place of a
 * desktop. It answers state queries from a map and writes down each action, so that a test can
 * compare what was done and in which order.
 */
#include <map>

#include "framework/bridge/window_commands.h"
#include "framework/bridge/wire.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace fw::bridge {
namespace {

// One leading slash is dropped and escapes are decoded in a single pass: in /%252F the %25 yields
// a percent sign, and the 2F behind it stays text. A percent sign without two hex digits after it
// is kept as written, so a malformed path still gives a command string.
TEST(BridgeWire, CommandFromPathDecodesEscapesAndKeepsMalformedOnes) {
  const struct {
    const char* path;
    const char* command;
  } cases[] = {
      {"/plugin%3Awindow%7Cstart_dragging", "plugin:window|start_dragging"},
      {"/plugin%3awindow%7cstart_dragging", "plugin:window|start_dragging"},
      {"/plugin:window|start_dragging", "plugin:window|start_dragging"},
      {"/a%2Fb", "a/b"},
      {"/%E2%9C%93", "\xE2\x9C\x93"},
      {"/%zz", "%zz"},
      {"/x%4", "x%4"},
      {"/x%", "x%"},
      {"/%252F", "%2F"},  // decoded once only
      {"/", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command_from_path(c.path), c.command) << c.path;
  }
}

// The key ends at the first line feed, so the arguments may hold further ones. Without a line feed
// the whole body is the key and args is empty; a body that begins with one has an empty key.
TEST(BridgeWire, BodySplitsAtTheFirstLineFeed) {
  const struct {
    const char* body;
    const char* key;
    const char* args;
  } cases[] = {
      {"abc\n{}", "abc", "{}"},
      {"abc\n{\"a\":1}\n2", "abc", "{\"a\":1}\n2"},
      {"abc", "abc", ""},
      {"\n{}", "", "{}"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const CallBody body = split_call_body(c.body);
    EXPECT_EQ(body.key, c.key) << c.body;
    EXPECT_EQ(body.args, c.args) << c.body;
  }
}

// Three outcomes are kept apart: a value, no value and an error. Blank arguments, null, an object
// without the label and a null label all mean no value, while an empty string is a value. Text
// left over after a complete object makes the whole input "not JSON".
TEST(BridgeWire, OptionalStringArgument) {
  const std::string invalid = "invalid args for command start_dragging: ";
  const struct {
    const char* args;
    std::optional<std::string> value;
    // Empty when the call should succeed; the loop picks its branch by this.
    std::string error;
  } cases[] = {
      {"", std::nullopt, ""},
      {" \n", std::nullopt, ""},
      {"null", std::nullopt, ""},
      {"{}", std::nullopt, ""},
      {R"({"other": 1})", std::nullopt, ""},
      {R"({"label": null})", std::nullopt, ""},
      {R"({"label": "main"})", "main", ""},
      {R"({"label": "m\u00e4in\""})", "m\xC3\xA4in\"", ""},
      {R"({"label": ""})", "", ""},
      {R"({"label": 5})", std::nullopt, invalid + "`label` must be a string"},
      {R"({"label": ["main"]})", std::nullopt, invalid + "`label` must be a string"},
      {"[1]", std::nullopt, invalid + "expected an object"},
      {R"("main")", std::nullopt, invalid + "expected an object"},
      {"{", std::nullopt, invalid + "not JSON"},
      {R"({"label": "main"} x)", std::nullopt, invalid + "not JSON"},
  };
  for (const auto& c : cases) {
    const auto result = optional_string_argument(c.args, "label", "start_dragging");
    if (c.error.empty()) {
      // ASSERT, because the next line dereferences the result, which holds no value after an
      // error.
      ASSERT_TRUE(result) << c.args << ": " << result.error().message;
      EXPECT_EQ(*result, c.value) << c.args;
    } else {
      ASSERT_FALSE(result) << c.args;
      EXPECT_EQ(result.error().message, c.error) << c.args;
    }
  }
}

// A parser that recurses once per bracket without a limit would run out of stack here. The
// brackets balance, so the text is valid JSON with an array on top, and the expected error is the
// one [1] gets.
TEST(BridgeWire, DeeplyNestedArgumentsFailWithoutCrashing) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const auto result = optional_string_argument(deep, "label", "start_dragging");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "invalid args for command start_dragging: expected an object");
}

// Windows as a backend would hold them; records what the commands do to them.
class FakeWindows final : public WindowControls {
 public:
  // The transparent std::less<> lets find take a string_view without building a std::string key.
  std::map<std::string, State, std::less<>> windows;
  // Actions in call order, as a verb and a label such as "drag main". Recording one leaves the
  // flags in the map as the test set them.
  std::vector<std::string> done;

  std::optional<State> state(std::string_view label) override {
    const auto it = windows.find(label);
    if (it == windows.end()) return std::nullopt;
    return it->second;
  }
  // Records without looking the label up, so a command that skipped the check for a missing window
  // would show here.
  void start_dragging(std::string_view label) override {
    done.push_back("drag " + std::string(label));
  }
  void set_maximized(std::string_view label, bool maximized) override {
    done.push_back((maximized ? "maximize " : "restore ") + std::string(label));
  }
};

// maximizable matters only on the way up: a maximized window without it can still be restored. A
// window that is not resizable is left alone in both directions.
TEST(WindowCommands, ToggleMaximizeFollowsTheWindowsFlags) {
  const struct {
    WindowControls::State state;
    const char* done;  // empty: left as it is
  } cases[] = {
      {{.resizable = true, .maximizable = true, .maximized = false}, "maximize main"},
      {{.resizable = true, .maximizable = true, .maximized = true}, "restore main"},
      {{.resizable = true, .maximizable = false, .maximized = false}, ""},
      {{.resizable = true, .maximizable = false, .maximized = true}, "restore main"},
      {{.resizable = false, .maximizable = true, .maximized = false}, ""},
      {{.resizable = false, .maximizable = true, .maximized = true}, ""},
  };
  for (const auto& c : cases) {
    FakeWindows windows;
    windows.windows["main"] = c.state;
    const auto result =
        carry_out_window_command("plugin:window|internal_toggle_maximize", "main", "{}", windows);
    ASSERT_TRUE(result) << result.error().message;
    // The reply is the JSON text null even when the window was left as it is, so the reply does
    // not tell the two apart.
    EXPECT_EQ(*result, "null");
    EXPECT_EQ(windows.done,
              c.done[0] == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.done});
  }
}

// The second argument is the calling window's label, used when the arguments name no other; a
// label in the arguments takes its place.
TEST(WindowCommands, ActOnTheCallerOrTheNamedWindow) {
  FakeWindows windows;
  windows.windows["main"] = {};
  windows.windows["other"] = {};
  ASSERT_TRUE(carry_out_window_command("plugin:window|start_dragging", "main", "", windows));
  ASSERT_TRUE(carry_out_window_command("plugin:window|start_dragging", "main",
                                       R"({"label": "other"})", windows));
  EXPECT_EQ(windows.done, (std::vector<std::string>{"drag main", "drag other"}));

  const auto missing = carry_out_window_command("plugin:window|start_dragging", "main",
                                                R"({"label": "gone"})", windows);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "window \"gone\" not found");
  const auto bad = carry_out_window_command("plugin:window|internal_toggle_maximize", "main",
                                            R"({"label": 1})", windows);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            "invalid args for command internal_toggle_maximize: `label` must be a string");
  EXPECT_FALSE(is_window_command("plugin:window|close"));
  EXPECT_FALSE(carry_out_window_command("plugin:window|close", "main", "{}", windows));
  // The failed calls added nothing to the two drags.
  EXPECT_EQ(windows.done.size(), 2U);
}

}  // namespace
}  // namespace fw::bridge
