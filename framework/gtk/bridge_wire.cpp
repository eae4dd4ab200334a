/*
 * Decodes a bridge request in independent steps: path to command name, body to key and argument
 * text, argument text to one optional string. Malformed arguments yield an error value, absent
 * ones a success without a string.
 */
#include "framework/gtk/bridge_wire.h"

#include <nlohmann/json.hpp>

#include "framework/text/hex.h"

namespace fw::gtk {

std::string command_from_path(std::string_view path) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string name;
  name.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Both digits must lie inside the path, so a trailing "%4" is copied literally. "%3A" gives 3
    // * 16 + 10 = 58, a colon. Output is not rescanned: "%2541" becomes "%41".
    if (path[i] == '%' && i + 2 < path.size()) {
      const int high = text::hex_digit_value(path[i + 1]);
      const int low = text::hex_digit_value(path[i + 2]);
      if (high >= 0 && low >= 0) {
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
  // Both parts are views into the body's buffer, which must outlive them.
  if (end == std::string_view::npos) return {body, {}};
  return {body.substr(0, end), body.substr(end + 1)};
}

Expected<std::optional<std::string>> optional_string_argument(std::string_view args,
                                                              std::string_view name,
                                                              std::string_view command) {
  const auto prefix = "invalid args for command " + std::string(command) + ": ";
  // Blank text is caught before the parser, which would reject it as not JSON.
  if (args.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return std::optional<std::string>();
  }
  const auto value = nlohmann::json::parse(args, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return make_error(prefix + "not JSON");
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_object()) return make_error(prefix + "expected an object");
  const auto found = value.find(name);
  if (found == value.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) {
    return make_error(prefix + "`" + std::string(name) + "` must be a string");
  }
  // Copied out, since the parsed document dies on return.
  return std::optional<std::string>(found->get_ref<const std::string&>());
}

}  // namespace fw::gtk
