"""The context menu in the real window keeps to one window: nothing opens a second window or
saves a file around the download rules; editing and navigation stay; "Inspect Element" only
where the window definition enables developer tools. Entries are read as a person sees them,
through the accessibility bus."""

import time
import unittest

from desktop_harness import AccessibleWindowTest
from harness import wait_for

GONE = {"Open Link in New Window", "Download Linked File", "Open Image in New Window",
        "Download Image", "Open Frame in New Window", "Open Video in New Window",
        "Open Audio in New Window", "Download Video", "Download Audio"}

# (where the click lands, entries that must be there)
PLACES = [
    ("link", {"Open Link", "Copy Link Location"}),
    ("image", {"Copy Image", "Copy Image Address"}),
    ("field", {"Cut", "Copy", "Paste", "Select All"}),
    (None, {"Back", "Forward", "Reload"}),
]


class ContextMenu(AccessibleWindowTest):
    def menu_at(self, target):
        x, y = self.element_centre(target) if target else (600, 400)
        self.click_at(x, y, button=3)
        entries = wait_for(lambda: [n for r, n in self.widgets("menu item") if n],
                           what="the context menu")
        time.sleep(0.3)  # a menu fills in one go; read it once more to be sure
        entries = [n for r, n in self.widgets("menu item") if n]
        self.keys("Escape")
        wait_for(lambda: not self.widgets("menu item"), what="the menu to close")
        return entries

    def check_menus(self, inspect):
        for target, kept in PLACES:
            with self.subTest(target=target, inspect=inspect):
                entries = self.menu_at(target)
                self.assertEqual(GONE & set(entries), set())
                self.assertLessEqual(kept, set(entries), entries)
                self.assertEqual("Inspect Element" in entries, inspect, entries)

    def test_menus_keep_to_one_window(self):
        self.open_shell()
        self.check_menus(inspect=False)

    def test_inspect_element_where_developer_tools_are_enabled(self):
        self.open_shell("devtools")
        self.check_menus(inspect=True)


if __name__ == "__main__":
    unittest.main()
