#pragma once

// The bridge's wire format, shared by its page script and its URI scheme handler. A call is a
// POST to "ipc://localhost/" followed by the percent-encoded command name; its body is the
// invoke key, a line feed, and the arguments as JSON text. A text body and no header of its
// own keep it a simple cross-origin request: the engine sends it without a preflight and
// attaches the caller's Origin itself. Nothing here needs a display.

#include <optional>
#include <string>
#include <string_view>

#include "framework/expected.h"

namespace fw::gtk {

inline constexpr std::string_view kBridgeScheme = "ipc";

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

// The optional string argument `name` of a command's arguments, which must be a JSON object
// (null and an empty text count as no arguments). The failure text names the command.
Expected<std::optional<std::string>> optional_string_argument(std::string_view args,
                                                              std::string_view name,
                                                              std::string_view command);

}  // namespace fw::gtk
