#include "framework/desktop/context_menu.h"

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

}  // namespace fw::desktop
