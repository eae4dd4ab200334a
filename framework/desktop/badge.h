#pragma once

// The application's badge on the dock or task bar (the Badging API): a count, or a flag with
// no number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fw::desktop {

struct Badge {
  std::uint64_t count = 0;  // 0 without a flag: no badge
  bool flag = false;
  bool shown() const { return flag || count > 0; }
  bool operator==(const Badge&) const = default;
};

// The page script's message: "flag", or the count in decimal digits (no sign, at most the
// largest integer a script holds exactly). Anything else is no badge message.
std::optional<Badge> parse_badge(std::string_view message);

// The badge as a task bar draws it into a small icon: the count up to 99, then "99+" (the
// icon has room for three characters); "" for a flag or no badge.
std::string badge_label(const Badge& badge);
// Its text for assistive technology: "Badge: 5", "Badge" for a flag, "" for none.
std::string badge_description(const Badge& badge);

// How docks name the application in the launcher-entry protocol: its desktop entry.
std::string launcher_entry_uri(std::string_view identifier);

}  // namespace fw::desktop
