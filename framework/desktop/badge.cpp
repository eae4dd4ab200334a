#include "framework/desktop/badge.h"

#include <charconv>

namespace fw::desktop {
namespace {

constexpr std::uint64_t kLargestExact = (std::uint64_t{1} << 53) - 1;

}  // namespace

std::optional<Badge> parse_badge(std::string_view message) {
  if (message == "flag") return Badge{.count = 0, .flag = true};
  if (message.empty() || message.size() > 16 || message.front() == '+') return std::nullopt;
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(message.data(), message.data() + message.size(), count);
  if (error != std::errc() || end != message.data() + message.size() || count > kLargestExact)
    return std::nullopt;
  return Badge{.count = count, .flag = false};
}

std::string launcher_entry_uri(std::string_view identifier) {
  return "application://" + std::string(identifier) + ".desktop";
}

}  // namespace fw::desktop
