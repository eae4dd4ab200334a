#pragma once

// The context menu keeps to the single window: entries that would open a second window, or
// save a file without going through the page's own download, go. Editing, spelling, reload,
// back and forward stay. "Inspect Element" stays only where developer tools are on.

namespace fw::desktop {

enum class MenuEntry { opens_window, saves_file, inspect, other };

bool keeps_menu_entry(MenuEntry entry, bool devtools);

}  // namespace fw::desktop
