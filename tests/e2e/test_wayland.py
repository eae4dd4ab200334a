"""A smoke run on Wayland: the shell under weston's headless backend, with no X display. The
compositor has no input devices, so there are no keys or clicks here: everything is read from
what the page reports and what lands on the desktop."""

import os
import signal
import unittest

from harness import NO_SEAT_CRITICALS, FixtureServer, Shell, WaylandDesktop, wait_for


class Wayland(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = WaylandDesktop()
        try:
            cls.server = FixtureServer(cls.desktop.env)
        except Exception:
            cls.desktop.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.desktop.close()

    def setUp(self):
        mark = self.server.mark()
        self.shell = Shell(self.desktop, self.server.url, tolerated_criticals=NO_SEAT_CRITICALS,
                           in_web_processes=True)
        self.addCleanup(self.shell.close)
        self.load = self.wait_load(mark)

    def wait_load(self, mark, what="the page"):
        return self.server.wait_report(lambda r: r.get("event") == "load", after=mark,
                                       timeout=60, what=what)

    def run_in_page(self, script, event):
        mark = self.server.mark()
        self.server.command(script)
        return self.server.wait_report(lambda r: r.get("event") == event, after=mark)

    def assert_globals(self, report):
        self.assertEqual(report["href"], self.server.url)
        self.assertRegex(report["seen"]["redirect_uri"], r"^http://127\.0\.0\.1:\d+/$")
        self.assertEqual(report["seen"]["sentry_tags"],
                         {"distribution": "desktop", "shell_version": "0.1.0"})
        bridge = self.run_in_page(
            "report({event: 'bridge', bridge: typeof window.__BRIDGE__});", "bridge")
        self.assertEqual(bridge["bridge"], "object")

    def test_the_page_loads_with_its_globals(self):
        self.assert_globals(self.load)
        self.assertIsNone(self.shell.process.poll())

    def test_a_download_lands_in_downloads(self):
        self.run_in_page(
            "const a = document.createElement('a'); a.href = 'data:text/plain,on%20wayland';"
            "a.download = 'wayland.txt'; document.body.append(a); a.click(); a.remove();"
            "report({event: 'clicked'});", "clicked")
        saved = os.path.join(self.desktop.env["HOME"], "Downloads", "wayland.txt")
        wait_for(lambda: os.path.exists(saved), what="the download in Downloads")
        with open(saved, "rb") as f:
            self.assertEqual(f.read(), b"on wayland")

    def test_no_popup_without_a_user_action_and_other_sites_go_to_the_browser(self):
        elsewhere = "https://example.invalid/"
        opened = self.run_in_page(
            "const w = window.open(%r); report({event: 'popup', opened: w !== null});"
            % (elsewhere + "popup"), "popup")
        self.assertFalse(opened["opened"])
        self.server.command("location.href = %r;" % (elsewhere + "page"))
        wait_for(lambda: self.desktop.browser_urls(), what="the default browser")
        # The refused popup went nowhere: the browser has only the page's navigation.
        self.assertEqual(self.desktop.browser_urls(), [elsewhere + "page"])
        still = self.run_in_page("report({event: 'still', href: location.href});", "still")
        self.assertEqual(still["href"], self.server.url)

    def test_a_killed_web_process_is_recovered(self):
        pids = wait_for(self.shell.web_processes, what="a web process")
        mark = self.server.mark()
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        self.assert_globals(self.wait_load(mark, "the page after the crash"))


if __name__ == "__main__":
    unittest.main()
