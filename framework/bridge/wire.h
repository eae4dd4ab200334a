#pragma once

// The bridge's wire format, shared by its page script and its URI scheme handler. A call is a
// POST to "ipc://localhost/" followed by the percent-encoded command name; its body is the
// invoke key, a line feed, and the arguments as JSON text. A text body and no header of its
// own keep it a simple cross-origin request: the engine sends it without a preflight and
// attaches the caller's Origin itself. Nothing here needs a display.

#include <cstddef>
#include <string>
#include <string_view>

namespace fw::bridge {

inline constexpr std::string_view kScheme = "ipc";

// Far beyond any command's arguments: a larger body is not a call. The bridge's script refuses
// to send one, and the receiving side drops one without reading it whole.
inline constexpr std::size_t kMaxCallBody = std::size_t{1} << 20;

// The command name from the request's path ("/plugin%3Awindow%7Cstart_dragging"). A malformed
// escape stays as written: the bridge's own script always encodes, so such a name can only
// come from a hand-made request, and no command has that name.
std::string command_from_path(std::string_view path);

struct CallBody {
  std::string_view key;
  std::string_view args;
};

// Splits at the first line feed (the key is hexadecimal and holds none); a body without one
// is all key.
CallBody split_call_body(std::string_view body);

}  // namespace fw::bridge
