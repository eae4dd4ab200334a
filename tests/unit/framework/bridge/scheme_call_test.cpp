/*
 * Checks how the application's own badge and key commands are judged when they arrive as scheme
 * calls. The body must open with the invoke key on a line of its own; otherwise there is no answer
 * at all. After that the origin must be the window's own, which is refused with 403, and the
 * argument must be acceptable, which is refused with 400. A call that passes answers 200 with a
 * JSON null and hands back the argument to carry out.
 */
#include "framework/bridge/scheme_call.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace fw::bridge {
namespace {

constexpr char kHome[] = "https://app.example";

// Selects which of the two judging functions a row goes to.
enum class Own { badge, key };

// The application's own commands are judged as the page scripts' relays send them: the key,
// the window's own origin, then the one argument.
TEST(OwnCommands, TheBadgeAndTheKeysComeOnlyWithTheKeyFromTheWindowsOwnOrigin) {
  const InvokeKey key = InvokeKey::from_text(std::string(64, 'a'));
  // The relays put the key first, then a line break, then the JSON arguments. Rows without a valid
  // key spell out their own body instead.
  const std::string with_key = key.text() + "\n";
  const auto home = url::parse(std::string(kHome) + "/start");
  ASSERT_TRUE(home);
  struct Case {
    const char* what;
    Own command;
    std::string body;
    std::string origin;
    bool opaque_home;
    std::optional<unsigned> status;  // none: dropped
    std::string body_or_argument;    // the refusal's text, or what is carried out
  };
  const Case cases[] = {
      {"a badge", Own::badge, with_key + R"({"badge":"5"})", kHome, false, 200, "5"},
      {"a badge the shell does not read", Own::badge, with_key + R"({"badge":"-1"})", kHome, false,
       400, "No badge"},
      {"an empty badge", Own::badge, with_key + R"({"badge":""})", kHome, false, 400, "No badge"},
      {"no badge", Own::badge, with_key + "{}", kHome, false, 400, "No badge"},
      {"a badge that is no text", Own::badge, with_key + R"({"badge":5})", kHome, false, 400,
       "No badge"},
      {"a badge from another origin", Own::badge, with_key + R"({"badge":"5"})",
       "https://evil.example", false, 403, "The badge is the application's own"},
      {"a badge with no origin", Own::badge, with_key + R"({"badge":"5"})", "", false, 403,
       "The badge is the application's own"},
      {"a badge in a window of an opaque origin", Own::badge, with_key + R"({"badge":"5"})", "null",
       true, 403, "The badge is the application's own"},
      {"a badge without the key", Own::badge, std::string(64, 'b') + "\n" + R"({"badge":"5"})",
       kHome, false, std::nullopt, ""},
      {"Ctrl+Q", Own::key, with_key + R"({"key":"q"})", kHome, false, 200, "q"},
      {"Ctrl+W", Own::key, with_key + R"({"key":"w"})", kHome, false, 200, "w"},
      {"another letter", Own::key, with_key + R"({"key":"r"})", kHome, false, 400, "No key"},
      {"an upper-case letter", Own::key, with_key + R"({"key":"Q"})", kHome, false, 400, "No key"},
      {"no letter", Own::key, with_key + "{}", kHome, false, 400, "No key"},
      {"arguments that are no object", Own::key, with_key + "[\"q\"]", kHome, false, 400, "No key"},
      {"a key from another origin", Own::key, with_key + R"({"key":"q"})", "https://evil.example",
       false, 403, "The keys are the application's own"},
      {"a key without the key", Own::key, R"({"key":"q"})", kHome, false, std::nullopt, ""},
  };
  // Accepts only "5", so the badge "-1" is refused because this callback rejects it, not because
  // of its JSON.
  const auto readable = [](std::string_view message) { return message == "5"; };
  for (const Case& c : cases) {
    // A window with an opaque origin has no origin that text can match, so a caller sending "null"
    // is refused rather than taken for the same page.
    const url::Origin window = c.opaque_home ? url::Origin::opaque() : home->origin();
    const SchemeCall call{.path = "/", .origin = c.origin, .window = "main", .body = c.body};
    const OwnCall verdict = c.command == Own::badge ? judge_badge_call(call, key, window, readable)
                                                    : judge_page_key_call(call, key, window);
    // A dropped call has no answer, which is mapped to an empty optional so that one comparison
    // covers drops and status codes alike.
    ASSERT_EQ(verdict.answer ? std::optional<unsigned>(verdict.answer->status) : std::nullopt,
              c.status)
        << c.what;
    if (!verdict.answer) continue;
    // The status holds a value here, because the assertion above matched it to an answer that
    // exists.
    if (*c.status == 200) {
      EXPECT_EQ(verdict.argument, c.body_or_argument) << c.what;
      EXPECT_EQ(verdict.answer->body, "null") << c.what;
      EXPECT_EQ(verdict.answer->content_type, "application/json") << c.what;
    } else {
      EXPECT_EQ(verdict.answer->body, c.body_or_argument) << c.what;
      EXPECT_EQ(verdict.answer->content_type, "text/plain; charset=utf-8") << c.what;
      // A refused call must leave the argument empty, so a caller that overlooks the status finds
      // nothing to carry out.
      EXPECT_EQ(verdict.argument, "") << c.what;
    }
  }
}

}  // namespace
}  // namespace fw::bridge
