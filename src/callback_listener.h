#pragma once

// The sign-in callback listener: the loopback HTTP endpoint that the identity provider
// redirects the browser to. It answers every connection with one fixed confirmation page and
// hands a query carrying an authorization code to the hosted application by navigating the
// main web view.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "framework/posix/socket.h"
#include "framework/url/url.h"
#include "framework/window_handle.h"

namespace tavlin {

struct ListenerContext {
  fw::posix::Socket socket;  // listening, bound to 127.0.0.1
  fw::WindowHandle window;
  fw::url::Url hosted_url;
};

// The one response, sent on every connection. No Content-Length: the body ends at close.
inline constexpr std::string_view kConfirmationResponse =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Connection: close\r\n"
    "\r\n"
    "<!doctype html><meta charset=utf-8><title>Signed in</title><body style=\""
    "font:16px system-ui;display:grid;place-items:center;height:90vh;margin:0"
    "\"><p>Signed in. You can close this tab and go back to Tavlin.</p>";
static_assert(kConfirmationResponse.size() == 287);

// The unit of reading, not a bound on the line.
inline constexpr std::size_t kReadBufferSize = 8192;

// Connections are served one at a time, so a client that never finishes its request line
// would hold up the real callback behind it. A browser sends the line at once; a few seconds
// from accept is plenty, and no trickle of bytes extends it.
inline constexpr std::chrono::seconds kRequestLineDeadline{3};

// A redirect's line carries a code and a state of a few hundred bytes; browsers cap URLs
// well below this. A longer line is read no further and has no target.
inline constexpr std::size_t kMaxRequestLineBytes = std::size_t{64} * 1024;

// Pause after an accept failure that repeating at once cannot cure (no free descriptors,
// no memory), so that the loop does not spin.
inline constexpr std::chrono::milliseconds kAcceptBackOff{100};

// The second token of a request line split on Unicode White_Space, or nothing when the line
// is not valid UTF-8 or has fewer than two tokens.
std::optional<std::string> request_target(std::string_view request_line);

// The hosted URL with path "/" and the target's whole query, when some "&"-separated piece of
// that query begins with "code=".
std::optional<fw::url::Url> hand_off_url(std::string_view target, const fw::url::Url& hosted);

// One connection: read the request line, send the confirmation, hand off a qualifying query
// (focus, then navigate), close.
void serve_connection(fw::posix::Socket accepted, const fw::WindowHandle& window,
                      const fw::url::Url& hosted);

// The listener thread's body. Serves connections one at a time, for ever.
[[noreturn]] void run_callback_listener(ListenerContext context);

}  // namespace tavlin
