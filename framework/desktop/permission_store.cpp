/*
 * Converts kept permission answers between tab-separated text and a map keyed by permission and
 * origin. parse() puts each line it recognises through remember(), the call used for new answers
 * too, so both pass the same origin check. That check keeps tabs and line breaks out of the map,
 * which lets serialize() write origins without escaping and parse() read them back.
 */
#include "framework/desktop/permission_store.h"

#include <algorithm>
#include <vector>

namespace fw::desktop {
namespace {

constexpr std::string_view kNotifications = "notifications";

std::string_view permission_name(Permission permission) {
  switch (permission) {
    case Permission::notifications:
      return kNotifications;
  }
  // A value outside the enum gives an empty name, which permission_from() rejects when the text is
  // read again.
  return {};
}

std::optional<Permission> permission_from(std::string_view text) {
  if (text == kNotifications) return Permission::notifications;
  return std::nullopt;
}

std::optional<Answer> answer_from(std::string_view text) {
  if (text == "allow") return Answer::allow;
  if (text == "deny") return Answer::deny;
  return std::nullopt;
}

// What an origin's serialization can hold: a scheme, "://", a host and a port; never
// whitespace or control characters, which would break the line format.
bool plausible_origin(std::string_view origin) {
  if (origin.empty() || origin == "null" || origin.find("://") == std::string_view::npos) {
    return false;
  }
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and would count
  // as control characters.
  return std::none_of(origin.begin(), origin.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
}

// Empty fields are kept: "a\t\tb" gives three and an empty line gives one. The views point into
// the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t at = line.find(separator);
    fields.push_back(line.substr(0, at));
    if (at == std::string_view::npos) return fields;
    line.remove_prefix(at + 1);
  }
}

}  // namespace

PermissionStore PermissionStore::parse(std::string_view text) {
  PermissionStore store;
  for (std::string_view line : split(text, '\n')) {
    // With CRLF line ends the last field would otherwise be "allow\r" and match no answer.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto fields = split(line, '\t');
    if (fields.size() != 3) continue;
    const auto permission = permission_from(fields[0]);
    const auto answer = answer_from(fields[2]);
    if (!permission || !answer || !plausible_origin(fields[1])) continue;
    // When an origin appears twice, the later line replaces the earlier one.
    store.remember(*permission, fields[1], *answer);
  }
  return store;
}

std::string PermissionStore::serialize() const {
  std::string text;
  for (const auto& [key, answer] : answers_) {
    text += permission_name(key.first);
    text += '\t';
    text += key.second;
    text += '\t';
    text += answer == Answer::allow ? "allow" : "deny";
    text += '\n';
  }
  return text;
}

std::optional<Answer> PermissionStore::find(Permission permission, std::string_view origin) const {
  const auto it = answers_.find(std::pair(permission, std::string(origin)));
  if (it == answers_.end()) return std::nullopt;
  return it->second;
}

void PermissionStore::remember(Permission permission, std::string_view origin, Answer answer) {
  if (!plausible_origin(origin)) return;
  answers_[std::pair(permission, std::string(origin))] = answer;
}

std::vector<std::string> PermissionStore::origins(Permission permission, Answer answer) const {
  std::vector<std::string> found;
  for (const auto& [key, kept] : answers_) {
    if (key.first == permission && kept == answer) found.push_back(key.second);
  }
  return found;
}

}  // namespace fw::desktop
