/*
 * Checks how a badge message from the page is parsed and how the result is put into words for a
 * task bar icon. It also checks that the page script and the relay script hold the same event
 * name, without which the relay would not hear what the page sends.
 */
#include "framework/desktop/badge.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/bridge/page_scripts.h"

namespace fw::desktop {
namespace {

// A number must be plain digits up to 9007199254740991, which is 2^53 - 1; the next integer is
// refused, not clamped. Text after the digits spoils the whole message, so 12abc does not become
// 12.
TEST(Badge, ReadsThePageScriptsMessagesAndNothingElse) {
  struct Case {
    const char* message;
    // nullopt marks a refused message, unlike the empty badge that "0" gives.
    std::optional<Badge> badge;
  };
  const Case cases[] = {
      {"flag", Badge{.count = 0, .flag = true}},
      {"0", Badge{}},
      {"7", Badge{.count = 7}},
      {"9007199254740991", Badge{.count = 9007199254740991ULL}},
      {"9007199254740992", std::nullopt},  // past what a script holds exactly
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1.5", std::nullopt},
      {"12abc", std::nullopt},
      {" 3", std::nullopt},
      {"Flag", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_badge(c.message), c.badge) << c.message;
  }
  EXPECT_FALSE(Badge{}.shown());
  EXPECT_TRUE((Badge{.count = 0, .flag = true}).shown());
  EXPECT_TRUE((Badge{.count = 3}).shown());
}

// The description repeats the capped label, so a count of 100 reads "Badge: 99+". A flag has no
// number, hence an empty label but still a description.
TEST(Badge, ATaskBarIconShowsTwoDigitsAndAPlusPastThem) {
  struct Case {
    Badge badge;
    const char* label;
    const char* description;
  };
  const Case cases[] = {
      {Badge{}, "", ""},
      {Badge{.count = 0, .flag = true}, "", "Badge"},
      {Badge{.count = 1}, "1", "Badge: 1"},
      {Badge{.count = 99}, "99", "Badge: 99"},
      {Badge{.count = 100}, "99+", "Badge: 99+"},
      {Badge{.count = 9007199254740991ULL}, "99+", "Badge: 99+"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(badge_label(c.badge), c.label) << c.badge.count;
    EXPECT_EQ(badge_description(c.badge), c.description) << c.badge.count;
  }
}

TEST(Badge, DocksKnowTheApplicationByItsDesktopEntry) {
  EXPECT_EQ(launcher_entry_uri("com.example.app"), "application://com.example.app.desktop");
}

TEST(Badge, TheRelayKeepsToItsOriginAndTheEventThePageScriptSends) {
  const std::string relay = bridge::app_badge_relay("https://app.example", "fwBadge");
  // The quotes belong to the search: the origin must stand in the relay as a complete string, not
  // as the start of a longer one.
  EXPECT_NE(relay.find("\"https://app.example\""), std::string::npos);
  EXPECT_NE(relay.find(bridge::kAppBadgeEvent), std::string::npos);
  EXPECT_NE(std::string(bridge::kAppBadgeScript).find(bridge::kAppBadgeEvent), std::string::npos);
}

}  // namespace
}  // namespace fw::desktop
