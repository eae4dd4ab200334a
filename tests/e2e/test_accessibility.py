"""The page reaches assistive technology as a person's screen reader reads it: its heading,
button, field and link on the accessibility bus by role and name, the keyboard's focus in the
page from the start, and Tab and Space working it without a mouse."""

import unittest

from desktop_harness import AccessibleWindowTest
from harness import wait_for

EXPECTED = {("heading", "Projects"), ("push button", "New project"), ("entry", "Project name"),
            ("link", "Help")}


class Accessibility(AccessibleWindowTest):
    page = "a11y.html"

    def content(self):
        return self.probe("page") or []

    def focused(self):
        return [(role, name) for role, name, focused in self.content() if focused]

    def test_the_page_is_read_and_worked_by_keyboard(self):
        self.open_shell()
        wait_for(lambda: EXPECTED <= {(role, name) for role, name, _ in self.content()},
                 what="the page's heading, button, field and link on the bus")
        # Focus starts in the page: the first Tab reaches its first control, not a widget of
        # the shell's.
        mark = self.server.mark()
        self.keys("Tab")
        self.server.wait_report(lambda r: r.get("event") == "focus" and r["id"] == "new",
                                after=mark)
        wait_for(lambda: ("push button", "New project") in self.focused(),
                 what="the button focused on the bus")
        self.keys("space")
        self.server.wait_report(lambda r: r.get("event") == "pressed", after=mark)
        self.keys("Tab")
        wait_for(lambda: ("entry", "Project name") in self.focused(),
                 what="the field focused on the bus")


if __name__ == "__main__":
    unittest.main()
