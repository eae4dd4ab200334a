"""Keyboard shortcuts and the find bar, in the real window. The page has each key first."""

import unittest

from desktop_harness import WindowTest
from harness import wait_for


class Keys(WindowTest):
    def setUp(self):
        self.open_shell()
        self.focus_page()

    def page_keys(self, after):
        return [r["key"] for r in self.server.reports()[after:] if r.get("event") == "key"]

    def test_find_bar_steps_through_matches_and_escape_gives_the_keys_back(self):
        self.keys("ctrl+f")
        self.type_text("needle")
        wait_for(lambda: self.selection()["id"] == "first", what="the first match selected")
        self.keys("Return")
        wait_for(lambda: self.selection()["id"] == "second", what="the next match")
        self.keys("Return")
        wait_for(lambda: self.selection()["id"] == "third", what="the third match")
        self.keys("shift+Return")
        wait_for(lambda: self.selection()["id"] == "second", what="the previous match")
        self.assertEqual(self.selection()["text"], "needle")
        # The current match stands out as in browsers, though the find bar has the focus.
        rect = self.run_in_page(
            "const r = getSelection().getRangeAt(0).getBoundingClientRect();"
            "report({event: 'rect', x: r.x + 1, y: r.y + 1,"
            " below: innerHeight});", "rect")
        # A corner of the match, clear of its letters; the bar sits above the page.
        top = self.shell.geometry()["height"] - rect["below"]
        red, green, blue = self.shell.pixel(int(rect["x"]), top + int(rect["y"]))
        self.assertTrue(red > 200 and 100 < green < 200 and blue < 100, (red, green, blue))

        # While the bar has the focus, typing goes there, not to the page.
        mark = self.server.mark()
        self.keys("Escape")
        self.keys("x")
        self.server.wait_report(lambda r: r.get("event") == "key" and r["key"] == "x",
                                after=mark, what="the page to get the key after Escape")
        self.assertNotIn("Escape", self.page_keys(mark))

    def test_page_that_keeps_ctrl_f_keeps_its_own_search(self):
        self.run_in_page("window.keepKeys.add('Ctrl+f'); report({event: 'done'});")
        mark = self.server.mark()
        self.keys("ctrl+f")
        self.server.wait_report(lambda r: r.get("event") == "key" and r["key"] == "Ctrl+f" and
                                r["kept"], after=mark, what="the page to see Ctrl+F")
        # No find bar took the focus: the next keys still reach the page.
        self.keys("n", "e")
        self.server.wait_reports(lambda r: r.get("event") == "key" and r["key"] in ("n", "e"),
                                 2, after=mark, what="the page to keep getting keys")
        self.assertEqual(self.selection()["text"], "")

    def test_reload_back_and_forward(self):
        for key in ("ctrl+r", "F5"):
            with self.subTest(key=key):
                self.run_in_page("window.marker = 1; report({event: 'done'});")
                mark = self.server.mark()
                self.keys(key)
                self.server.wait_report(lambda r: r.get("event") == "load", after=mark,
                                        what="a reload after " + key)
                self.assertEqual(self.run_in_page(
                    "report({event: 'marker', value: window.marker || null});",
                    "marker")["value"], None)
                self.focus_page()

        mark = self.server.mark()
        self.run_in_page("location.href = '/second.html?step=2'; report({event: 'done'});")
        self.server.wait_report(lambda r: r.get("event") == "load" and "step=2" in r["href"],
                                after=mark, what="the second page")
        # Pages have titles of their own ("Second"); the window keeps its definition's.
        self.assertIn('"Tavlin"', self.shell.xprop("WM_NAME"))
        self.focus_page()
        mark = self.server.mark()
        self.keys("alt+Left")
        back = self.server.wait_report(lambda r: r.get("event") in ("load", "shown"),
                                       after=mark, what="going back")
        self.assertTrue(back["href"].endswith("/desktop.html"), back["href"])
        self.focus_page()
        mark = self.server.mark()
        self.keys("alt+Right")
        forward = self.server.wait_report(lambda r: r.get("event") in ("load", "shown"),
                                          after=mark, what="going forward")
        self.assertIn("step=2", forward["href"])

    def test_print_opens_the_print_dialog(self):
        self.keys("ctrl+p")
        dialog = self.wait_dialog("Print")
        self.desktop.run(["xdotool", "windowactivate", "--sync", dialog], check=False)
        self.keys("Escape")
        wait_for(lambda: dialog not in self.dialogs(), what="the print dialog to close")
        self.assertIsNone(self.shell.process.poll())


if __name__ == "__main__":
    unittest.main()
