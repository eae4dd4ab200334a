"""The context menu in the real window keeps to one window: nothing opens a second window or
saves a file around the download rules; editing, navigation and spelling stay; "Inspect
Element" only where the window definition enables developer tools. Entries are read as a person sees them,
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
        return self.menu_at_point(*(self.element_centre(target) if target else (600, 400)))

    def menu_at_point(self, x, y):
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

    def test_misspelled_word_gets_suggestions_in_the_users_languages(self):
        # A language without a dictionary here (Esperanto) first: skipped without a word.
        mark = self.server.mark()
        self.shell = self.start_shell(frontend=self.server.url + self.page,
                                      env={"LANG": "en_US.UTF-8", "LANGUAGE": "eo:en_US"})
        self.shell.wait_window()
        self.server.wait_report(lambda r: r.get("event") == "load", after=mark)
        x, y = self.element_centre("field")
        self.click_at(x, y)
        self.type_text("speling ")
        # The word, near the start of the field.
        entries = self.menu_at_point(x - 130, y)
        self.assertIn("spelling", entries)
        self.assertLessEqual({"Ignore Spelling", "Learn Spelling"}, set(entries), entries)
        self.assertEqual(self.shell.process.poll(), None)


if __name__ == "__main__":
    unittest.main()
