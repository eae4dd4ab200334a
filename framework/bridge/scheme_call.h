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

// Whether a body whose stated length is `length` is to be read at all.
bool body_within_bound(std::uint64_t length);

}  // namespace fw::bridge
