"""The window remembers itself: the first start is 1440 x 900 and centred; later starts come
back at the last size, position and maximised state, and the last zoom level. A position no
monitor shows any more is centred, a size below the minimum raised. Zoom by keyboard and by
Ctrl+wheel in the browsers' steps, with a short notice of the level; a page that handles
Ctrl+wheel itself keeps it."""

import os
import time
import unittest

from desktop_harness import AccessibleWindowTest
from harness import wait_for

IDENTIFIER = "com.quillbank.agent"


class WindowState(AccessibleWindowTest):
    def setUp(self):
        folder = os.path.join(self.desktop.env["XDG_DATA_HOME"], IDENTIFIER)
        self.state_file = os.path.join(folder, "window-state")
        if os.path.exists(self.state_file):
            os.remove(self.state_file)

    def close(self):
        self.desktop.run(["wmctrl", "-i", "-c", self.shell.window])
        status, _, err = self.shell.wait_exit()
        self.assertEqual(status, 0, err)

    def maximised(self):
        return "_NET_WM_STATE_MAXIMIZED_VERT" in self.shell.xprop("_NET_WM_STATE")

    def settled_geometry(self, predicate, what):
        """The window's geometry once it satisfies predicate and has stopped changing."""
        def settled():
            first = self.shell.geometry()
            time.sleep(0.3)
            second = self.shell.geometry()
            return second if first == second and predicate(second) else None
        return wait_for(settled, what=what)

    def assert_close_to(self, geometry, expected):
        for key in ("x", "y", "width", "height"):
            self.assertAlmostEqual(geometry[key], expected[key], delta=2,
                                   msg="%s: %s, expected %s" % (key, geometry, expected))

    def test_first_start_centred_then_back_where_it_was_and_maximised(self):
        shell = self.open_shell()
        first = self.settled_geometry(lambda g: g["width"] == 1440, "the first window")
        self.assertEqual((first["width"], first["height"]), (1440, 900))
        # Centred on the 1920 x 1080 screen (the frame's title bar moves the page down a bit).
        self.assertAlmostEqual(first["x"] + 720, 960, delta=10)
        self.assertAlmostEqual(first["y"] + 450, 540, delta=30)
        self.assertFalse(os.path.exists(self.state_file))

        self.desktop.run(["xdotool", "windowsize", shell.window, "1000", "700"])
        self.desktop.run(["xdotool", "windowmove", shell.window, "100", "80"])
        moved = self.settled_geometry(lambda g: g["width"] == 1000 and g["x"] < 200,
                                      "the window moved and resized")
        self.close()
        with open(self.state_file) as f:
            self.assertTrue(f.read().startswith("main\t"))
        self.assertEqual(os.stat(self.state_file).st_mode & 0o777, 0o600)

        self.open_shell()
        self.assert_close_to(self.settled_geometry(lambda g: True, "the second start"), moved)

        # Maximised comes back maximised, and restoring it returns to the bounds it had.
        self.desktop.run(["wmctrl", "-i", "-r", self.shell.window, "-b",
                          "add,maximized_vert,maximized_horz"])
        wait_for(self.maximised, what="the window maximised")
        time.sleep(0.5)
        self.close()
        self.open_shell()
        wait_for(self.maximised, what="the window maximised again")
        self.desktop.run(["wmctrl", "-i", "-r", self.shell.window, "-b",
                          "remove,maximized_vert,maximized_horz"])
        self.assert_close_to(
            self.settled_geometry(lambda g: g["width"] == 1000, "the window restored"), moved)

    def test_a_place_no_monitor_shows_is_centred_and_a_small_size_raised(self):
        os.makedirs(os.path.dirname(self.state_file), mode=0o700, exist_ok=True)
        with open(self.state_file, "w") as f:
            f.write("main\t5000\t4000\t300\t200\t0\t1\n")
        self.open_shell()
        g = self.settled_geometry(lambda g: g["width"] == 480, "the window at its minimum")
        self.assertEqual((g["width"], g["height"]), (480, 560))
        self.assertAlmostEqual(g["x"] + 240, 960, delta=10)
        self.assertAlmostEqual(g["y"] + 280, 540, delta=30)

    # Zoom.

    def zoom(self):
        """The page's zoom: how many screen pixels one of its CSS pixels takes."""
        width = self.run_in_page("report({event: 'size', width: innerWidth});", "size")["width"]
        return round(self.shell.geometry()["width"] / width, 2)

    def wait_zoom(self, level):
        wait_for(lambda: self.zoom() == level, what="zoom %s" % level)

    def notice(self):
        return [n for r, n in self.widgets("label") if n.startswith("Zoom ")]

    def ctrl_wheel(self, button):
        self.desktop.run(["xdotool", "keydown", "ctrl", "click", str(button), "keyup", "ctrl"])

    def test_zoom_keys_and_wheel_step_as_browsers_with_a_notice_and_are_kept(self):
        self.open_shell()
        self.focus_page()
        self.assertEqual(self.zoom(), 1.0)
        for keys, level in (("ctrl+plus", 1.1), ("ctrl+equal", 1.25), ("ctrl+minus", 1.1),
                            ("ctrl+0", 1.0), ("ctrl+minus", 0.9)):
            with self.subTest(keys=keys):
                self.keys(keys)
                self.wait_zoom(level)
        wait_for(lambda: self.notice() == ["Zoom 90 %"], what="the zoom notice")
        wait_for(lambda: not self.notice(), what="the notice to go by itself")

        # Ctrl+wheel, on a page that scrolls: it zooms rather than scrolls.
        self.run_in_page("document.body.style.height = '5000px'; report({event: 'done'});")
        self.click_at(600, 400)
        self.ctrl_wheel(4)
        self.wait_zoom(1.0)
        self.ctrl_wheel(4)
        self.wait_zoom(1.1)
        self.ctrl_wheel(5)
        self.wait_zoom(1.0)
        self.assertEqual(self.run_in_page("report({event: 'scroll', y: scrollY});",
                                          "scroll")["y"], 0)

        # A page that handles Ctrl+wheel itself (a map) keeps it.
        self.run_in_page(
            "addEventListener('wheel', (e) => { if (!e.ctrlKey) return; e.preventDefault();"
            " report({event: 'wheel', up: e.deltaY < 0}); }, {passive: false});"
            "report({event: 'done'});")
        mark = self.server.mark()
        self.ctrl_wheel(4)
        self.server.wait_report(lambda r: r.get("event") == "wheel" and r["up"], after=mark,
                                what="the page's own wheel handler")
        time.sleep(1)
        self.assertEqual(self.zoom(), 1.0)

        # Kept across a restart.
        self.keys("ctrl+plus", "ctrl+plus")
        self.wait_zoom(1.25)
        self.close()
        self.open_shell()
        self.assertEqual(self.zoom(), 1.25)


if __name__ == "__main__":
    unittest.main()
