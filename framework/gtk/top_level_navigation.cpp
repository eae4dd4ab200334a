#include "framework/gtk/top_level_navigation.h"

#include <array>

#include "framework/text/json.h"

namespace fw::gtk {
namespace {

// Schemes whose documents load through the engine's resource loader, where the content rule
// applies; every frame may load them.
bool blockable_scheme(std::string_view scheme) {
  constexpr std::array<std::string_view, 4> kSchemes{"http", "https", "blob", "data"};
  for (const std::string_view s : kSchemes) {
    if (scheme == s) return true;
  }
  return false;
}

// The content rules' url-filter is a regular expression over the URL's text.
std::string regex_escape(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (std::string_view(".^$*+?()[]{}|\\/").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string rule(std::string_view url_filter, std::string_view action) {
  return R"({"trigger":{"url-filter":)" + text::json_quote(url_filter) +
         R"(,"resource-type":["document"],"load-context":["top-frame"]},"action":{"type":")" +
         std::string(action) + R"("}})";
}

}  // namespace

NavigationRoute route_navigation(const PendingNavigation& navigation, const url::Origin& home) {
  if (navigation.redirect && navigation.fetch_dest) {
    return *navigation.fetch_dest == "document" ? NavigationRoute::judge
                                                : NavigationRoute::let_through;
  }
  const url::Origin origin = navigation.target.origin();
  if (!origin.is_opaque() && origin == home) return NavigationRoute::judge;
  return blockable_scheme(navigation.target.scheme) ? NavigationRoute::let_through
                                                    : NavigationRoute::judge;
}

std::string top_level_content_rules(const url::Origin& home,
                                    std::span<const std::string_view> own_schemes) {
  std::string rules = "[" + rule(".*", "block");
  if (!home.is_opaque()) {
    // The origin's serialization leaves out a default port, as the URL's does; user
    // information may stand between the scheme and the host.
    std::string host = url::serialize_host(home.host());
    if (home.port()) host += ":" + std::to_string(*home.port());
    const std::string scheme = regex_escape(home.scheme());
    rules += "," + rule("^" + scheme + ":\\/\\/([^\\/@]*@)?" + regex_escape(host) + "\\/",
                        "ignore-previous-rules");
    rules += "," + rule("^blob:" + scheme + ":\\/\\/" + regex_escape(host) + "\\/",
                        "ignore-previous-rules");
  }
  for (const std::string_view scheme : own_schemes) {
    rules += "," + rule("^" + regex_escape(scheme) + ":", "ignore-previous-rules");
  }
  return rules + "]";
}

}  // namespace fw::gtk
