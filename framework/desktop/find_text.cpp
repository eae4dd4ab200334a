/*
 * Words the find bar's match count; exactly 1000 is still given as a number, 1001 is not.
 */
#include "framework/desktop/find_text.h"

namespace fw::desktop {

std::string find_status_text(unsigned count) {
  if (count == 0) return "No matches";
  if (count > kMaxFindMatches) return "More than " + std::to_string(kMaxFindMatches) + " matches";
  return std::to_string(count) + (count == 1 ? " match" : " matches");
}

}  // namespace fw::desktop
