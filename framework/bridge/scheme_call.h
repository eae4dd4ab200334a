#pragma once

// One call as it arrives at the bridge's URI scheme, whatever the engine, and the answer that
// goes back: the key and the access check decide, the window module carries out what they
// admit, and each outcome has one status and body. A backend only reads the request (its body
// within the bound) and sends back what this returns.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/acl/authority.h"
#include "framework/bridge/incoming_call.h"
#include "framework/bridge/window_commands.h"
#include "framework/url/url.h"

namespace fw::bridge {

struct SchemeCall {
  std::string_view path;    // of the request's URI: "/" and the percent-encoded command
  std::string_view origin;  // the Origin header the engine attached ("" when none)
  std::string_view window;  // the label of the window whose web view made the request
  std::string_view body;
};

struct Response {
  unsigned status = 200;
  std::string body;
  std::string_view content_type;
};

// Nothing when the call is dropped: the backend fails the request, with no content and no
// reason.
std::optional<Response> answer_call(const SchemeCall& call, const InvokeKey& key,
                                    const acl::LocalOrigins& origins,
                                    const acl::Authority& authority, WindowControls& windows);

// The framework's own commands, for an engine whose page scripts have no world of the
// framework's own to post from: never the application's (no grant opens or closes them),
// answered before the access check; the page scripts' relays are their only callers.
// The page's badge, {"badge": the message desktop::parse_badge reads}.
inline constexpr std::string_view kAppBadgeCommand = "__fw|app_badge";
// A key the page left alone, {"key": "q"} or {"key": "w"} (page_key_relay).
inline constexpr std::string_view kPageKeyCommand = "__fw|page_key";

// The verdict on a call of one of them. Without the bridge's key it is dropped (no answer), as
// any call; from a document of another origin than the calling window's own it is refused.
struct OwnCall {
  std::optional<Response> answer;
  // With a 200 answer only: what the backend carries out (the badge's message, the key's
  // letter), before it sends the answer.
  std::string argument;
};

// readable: whether the shell reads the badge's message (desktop::parse_badge).
OwnCall judge_badge_call(const SchemeCall& call, const InvokeKey& key, const url::Origin& home,
                         bool (*readable)(std::string_view message));
OwnCall judge_page_key_call(const SchemeCall& call, const InvokeKey& key, const url::Origin& home);

// Whether a body whose stated length is `length` is to be read at all.
bool body_within_bound(std::uint64_t length);

}  // namespace fw::bridge
