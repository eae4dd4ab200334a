/*
 * Reads the page's badge message into a count or a flag, and words the result for display and
 * assistive technology.
 */
#include "framework/desktop/badge.h"

#include <charconv>

namespace fw::desktop {
namespace {

// 2^53 - 1 = 9007199254740991 has 16 digits, hence the length limit in parse_badge; the limit also
// turns away longer texts padded with zeros.
constexpr std::uint64_t kLargestExact = (std::uint64_t{1} << 53) - 1;
constexpr std::uint64_t kLargestShown = 99;

}  // namespace

std::optional<Badge> parse_badge(std::string_view message) {
  if (message == "flag") return Badge{.count = 0, .flag = true};
  if (message.empty() || message.size() > 16 || message.front() == '+') return std::nullopt;
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(message.data(), message.data() + message.size(), count);
  // from_chars stops at the first character that is no digit, so "12a" parses as 12 and only the
  // end check rejects it.
  if (error != std::errc() || end != message.data() + message.size() || count > kLargestExact)
    return std::nullopt;
  return Badge{.count = count, .flag = false};
}

std::string badge_label(const Badge& badge) {
  if (badge.count == 0) return "";
  if (badge.count > kLargestShown) return std::to_string(kLargestShown) + "+";
  return std::to_string(badge.count);
}

std::string badge_description(const Badge& badge) {
  if (!badge.shown()) return "";
  if (badge.count == 0) return "Badge";
  return "Badge: " + badge_label(badge);
}

std::string launcher_entry_uri(std::string_view identifier) {
  return "application://" + std::string(identifier) + ".desktop";
}

}  // namespace fw::desktop
