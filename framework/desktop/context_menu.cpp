/*
 * Two pure decisions for tidying a context menu: which entries stay, and which separator positions
 * are then superfluous, leaving the removal to the caller.
 */
#include "framework/desktop/context_menu.h"

#include <algorithm>

namespace fw::desktop {

bool keeps_menu_entry(MenuEntry entry, bool devtools) {
  switch (entry) {
    case MenuEntry::opens_window:
    case MenuEntry::saves_file:
      return false;
    case MenuEntry::inspect:
      return devtools;
    case MenuEntry::other:
      return true;
  }
  return true;
}

std::vector<std::size_t> extra_separators(const std::vector<bool>& separators) {
  std::vector<std::size_t> extra;
  bool previous_was_separator = true;  // a separator at the top goes
  std::size_t last_kept = separators.size();
  for (std::size_t i = 0; i < separators.size(); ++i) {
    if (separators[i] && previous_was_separator) {
      extra.push_back(i);
      continue;
    }
    previous_was_separator = separators[i];
    last_kept = i;
  }
  if (last_kept < separators.size() && separators[last_kept]) {
    // A kept separator that ends the menu goes too, inserted in ascending order: for entry,
    // separator, separator the loop yields {2} and this makes it {1, 2}.
    extra.insert(std::upper_bound(extra.begin(), extra.end(), last_kept), last_kept);
  }
  return extra;
}

}  // namespace fw::desktop
