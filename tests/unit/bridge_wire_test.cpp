/*
 * Pins how a call from the page is taken apart: the command comes from the request path, the key
 * and the arguments from the body, and a named string from the arguments' JSON. Each step is
 * tested on its own, mostly through tables whose rows print their input when they fail. Malformed
 * input has a defined result throughout, either kept as it stands or turned into an exact error
 * text.
 */
#include "framework/gtk/bridge_wire.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace fw::gtk {
namespace {

TEST(BridgeWire, CommandFromPathDecodesEscapesAndKeepsMalformedOnes) {
  // One leading slash is dropped, and hex digits count in either case. An escape without two hex
  // digits stays as text, so "/x%4" gives "x%4".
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

TEST(BridgeWire, BodySplitsAtTheFirstLineFeed) {
  // Later line feeds belong to the arguments, and a body without one is all key.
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

TEST(BridgeWire, OptionalStringArgument) {
  // The command name in this prefix is the third argument of the call under test.
  const std::string invalid = "invalid args for command start_dragging: ";
  // No value and no error means the argument was left out: blank text, null, a missing label and a
  // null label all count as that. An empty string is a value of its own.
  const struct {
    const char* args;
    std::optional<std::string> value;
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
    // An empty error marks a row that must succeed. The ASSERT comes first because the lines after
    // it read the value or the error, and only one of them exists.
    if (c.error.empty()) {
      ASSERT_TRUE(result) << c.args << ": " << result.error().message;
      EXPECT_EQ(*result, c.value) << c.args;
    } else {
      ASSERT_FALSE(result) << c.args;
      EXPECT_EQ(result.error().message, c.error) << c.args;
    }
  }
}

TEST(BridgeWire, DeeplyNestedArgumentsFailWithoutCrashing) {
  // A parser that recurses once per bracket would need 100,000 levels here and could exhaust the
  // stack. The brackets balance, so the text is valid JSON and the expected complaint is about the
  // missing object, not the syntax.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const auto result = optional_string_argument(deep, "label", "start_dragging");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "invalid args for command start_dragging: expected an object");
}

}  // namespace
}  // namespace fw::gtk
