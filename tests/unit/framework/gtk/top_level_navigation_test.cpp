#include "framework/gtk/top_level_navigation.h"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

namespace fw::gtk {
namespace {

url::Url parsed(const std::string& text) {
  auto url = url::parse(text);
  EXPECT_TRUE(url) << text;
  return *url;
}

const url::Origin kHome = parsed("http://localhost:6001/").origin();

TEST(TopLevelNavigation, RoutesByTargetRedirectAndFetchDest) {
  struct Case {
    const char* target;
    bool redirect;
    const char* fetch_dest;  // null: no header
    NavigationRoute route;
  };
  using enum NavigationRoute;
  const std::vector<Case> cases = {
      // The home origin, and what no frame loads from the network: judged in any frame.
      {"http://localhost:6001/app?x=1#y", false, nullptr, judge},
      {"http://user:pw@localhost:6001/", false, nullptr, judge},
      {"blob:http://localhost:6001/0b7e", false, nullptr, judge},
      {"about:blank", false, nullptr, judge},
      {"about:blank?x", false, nullptr, judge},
      {"mailto:someone@example.test", false, nullptr, judge},
      {"file:///etc/passwd", false, nullptr, judge},
      {"custom:thing", false, nullptr, judge},
      // Perhaps a frame's: the content rule stops the top level's.
      {"https://id.example.test/authorize", false, nullptr, let_through},
      {"http://localhost:6002/", false, nullptr, let_through},
      {"https://localhost:6001/", false, nullptr, let_through},
      {"http://127.0.0.1:6001/", false, nullptr, let_through},
      {"http://localhost:6001@evil.example/", false, nullptr, let_through},
      {"blob:https://other.example/0b7e", false, nullptr, let_through},
      {"data:text/html,hi", false, nullptr, let_through},
      // A redirect says whose it is when the target is potentially trustworthy.
      {"https://id.example.test/authorize", true, "document", judge},
      {"https://pay.example.test/", true, "iframe", let_through},
      {"http://localhost:6001/inside", true, "iframe", let_through},
      {"http://localhost:6001/inside", true, "document", judge},
      // Without the header it is routed like any navigation.
      {"http://plain.example/", true, nullptr, let_through},
      {"http://localhost:6001/", true, nullptr, judge},
  };
  for (const Case& c : cases) {
    const url::Url target = parsed(c.target);
    std::optional<std::string_view> dest;
    if (c.fetch_dest != nullptr) dest = c.fetch_dest;
    EXPECT_EQ(
        route_navigation({.target = target, .redirect = c.redirect, .fetch_dest = dest}, kHome),
        c.route)
        << c.target << (c.redirect ? " (redirect)" : "");
  }
}

// Whether a top-level document at url is blocked by the rules: the last matching rule wins
// ("ignore-previous-rules" undoes the block). The url-filters use the syntax WebKit shares
// with ECMAScript regular expressions.
bool blocked(const nlohmann::json& rules, const std::string& url) {
  bool block = false;
  for (const auto& rule : rules) {
    const std::regex filter(rule["trigger"]["url-filter"].get<std::string>(),
                            std::regex::ECMAScript | std::regex::icase);
    if (!std::regex_search(url, filter)) continue;
    block = rule["action"]["type"] == "block";
  }
  return block;
}

TEST(TopLevelNavigation, ContentRulesKeepOnlyTheHomeOriginAtTheTopLevel) {
  const std::array<std::string_view, 1> own{"app-error"};
  const auto rules = nlohmann::json::parse(top_level_content_rules(kHome, own));
  for (const auto& rule : rules) {
    EXPECT_EQ(rule["trigger"]["resource-type"], nlohmann::json::array({"document"}));
    EXPECT_EQ(rule["trigger"]["load-context"], nlohmann::json::array({"top-frame"}));
  }
  struct Case {
    const char* url;
    bool blocked;
  };
  const std::vector<Case> cases = {
      {"http://localhost:6001/", false},
      {"http://localhost:6001/a/b?c#d", false},
      {"http://user:pw@localhost:6001/", false},
      {"blob:http://localhost:6001/0b7e", false},
      {"app-error://page/", false},
      {"https://localhost:6001/", true},
      {"http://localhost:60011/", true},
      {"http://localhost:600/", true},
      {"http://localhost.evil.example:6001/", true},
      {"http://localhost:6001@evil.example/", true},
      {"http://evil.example/?http://localhost:6001/", true},
      {"http://127.0.0.1:6001/", true},
      {"blob:https://evil.example/0b7e", true},
      {"data:text/html,hi", true},
      {"https://id.example.test/authorize?x", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(blocked(rules, c.url), c.blocked) << c.url;
}

TEST(TopLevelNavigation, ContentRulesEscapeTheHost) {
  const auto ipv6 =
      nlohmann::json::parse(top_level_content_rules(parsed("https://[::1]:8443/").origin(), {}));
  EXPECT_FALSE(blocked(ipv6, "https://[::1]:8443/x"));
  EXPECT_TRUE(blocked(ipv6, "https://:8443/x"));
  const auto dotted = nlohmann::json::parse(
      top_level_content_rules(parsed("https://app.example.com/").origin(), {}));
  EXPECT_FALSE(blocked(dotted, "https://app.example.com/"));
  EXPECT_TRUE(blocked(dotted, "https://appxexample.com/"));
  // An opaque home keeps nothing of its own at the top level.
  const auto opaque =
      nlohmann::json::parse(top_level_content_rules(parsed("custom://app/").origin(), {}));
  EXPECT_TRUE(blocked(opaque, "custom://app/"));
}

}  // namespace
}  // namespace fw::gtk
