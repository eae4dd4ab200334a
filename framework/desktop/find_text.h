#pragma once

// The find bar's words.

#include <optional>
#include <string>

namespace fw::desktop {

// The most matches counted; past it the bar says "More than ...".
inline constexpr unsigned kMaxFindMatches = 1000;

// "No matches", "1 match", "12 matches", "More than 1000 matches".
std::string find_status_text(unsigned count);

}  // namespace fw::desktop
