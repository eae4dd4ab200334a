/*
 * Decodes a request's path into a command name and cuts its body into key and arguments.
 */
#include "framework/bridge/wire.h"

#include "framework/text/hex.h"

namespace fw::bridge {

std::string command_from_path(std::string_view path) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string name;
  name.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Both digits must lie within the path, so a trailing "%7" is copied as it stands.
    if (path[i] == '%' && i + 2 < path.size()) {
      const int high = text::hex_digit_value(path[i + 1]);
      const int low = text::hex_digit_value(path[i + 2]);
      if (high >= 0 && low >= 0) {
        // "%7C" gives 7 * 16 + 12 = 124, the character "|". Decoded text is not scanned again:
        // "%257C" becomes "%7C".
        name += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    name += path[i];
  }
  return name;
}

CallBody split_call_body(std::string_view body) {
  const auto end = body.find('\n');
  if (end == std::string_view::npos) return {body, {}};
  return {body.substr(0, end), body.substr(end + 1)};
}

}  // namespace fw::bridge
