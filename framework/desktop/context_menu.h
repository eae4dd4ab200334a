#pragma once

// The context menu keeps to the single window: entries that would open a second window, or
// save a file without going through the page's own download, go. Editing, spelling, reload,
// back and forward stay. "Inspect Element" stays only where developer tools are on.

#include <cstddef>
#include <vector>

namespace fw::desktop {

enum class MenuEntry { opens_window, saves_file, inspect, other };

bool keeps_menu_entry(MenuEntry entry, bool devtools);

// What removing entries left to tidy: given which of a menu's items are separators, the
// positions (ascending) of those that stand at the top, after another separator or at the end.
std::vector<std::size_t> extra_separators(const std::vector<bool>& separators);

}  // namespace fw::desktop
