"""The whole road of one sign-in: the page goes to the provider, the default browser (a
stand-in that follows redirects like a browser) signs in and is redirected to the shell's
loopback listener, and the hosted page loads with the code and the state (or, after a cancel,
with the error and the state)."""

import os
import re
import subprocess
import urllib.parse
import unittest

from harness import DesktopTest, wait_for, stop


class SignIn(DesktopTest):
    def setUp(self):
        self.desktop.install_browser(follow=True)
        if os.path.exists(self.desktop.browser_log):
            os.remove(self.desktop.browser_log)
        mark = self.server.mark()
        self.shell = self.start_shell()
        self.shell.wait_window()
        self.server.wait_report(lambda r: r.get("event") == "load", after=mark)

    def sign_in(self, state, auto="1", expect="code="):
        """Starts a sign-in from the page; returns the hosted page's load after the hand-off."""
        mark = self.server.mark()
        self.server.command(
            "location.href = %r + '/authorize?' + new URLSearchParams({client_id: 'demo', "
            "redirect_uri: window.__TAVLIN_WORKOS_REDIRECT_URI__, state: %r, auto: %r});"
            % (self.server.provider, state, auto))
        return self.server.wait_report(
            lambda r: r.get("event") == "load" and expect in r["href"], after=mark,
            what="the hand-off")

    def assert_handed_off(self, report, state):
        split = urllib.parse.urlsplit(report["href"])
        self.assertEqual(urllib.parse.urlunsplit(split._replace(query="")), self.server.url)
        self.assertRegex(split.query, r"^code=[A-Za-z0-9_-]+&state=%s$" % re.escape(state))

    def test_a_cancel_reaches_the_page(self):
        report = self.sign_in("cancelled", auto="cancel", expect="error=")
        self.assertEqual(urllib.parse.urlsplit(report["href"]).query,
                         "error=access_denied&error_description=The+user+cancelled+the+sign-in."
                         "&state=cancelled")

    def active_window(self):
        return self.desktop.run(["xdotool", "getactivewindow"], check=False).stdout.strip()

    def test_two_sign_ins_in_a_row(self):
        self.assert_handed_off(self.sign_in("first"), "first")
        self.assert_handed_off(self.sign_in("second"), "second")
        urls = self.desktop.browser_urls()
        self.assertEqual(len(urls), 2)
        self.assertTrue(all(u.startswith(self.server.provider + "/authorize?") for u in urls))

    def test_the_window_comes_to_the_front(self):
        other = subprocess.Popen(["xmessage", "-name", "other-window", "in front"],
                                 env=self.desktop.env)
        self.addCleanup(stop, other)
        other_id = wait_for(lambda: self.desktop.run(
            ["xdotool", "search", "--onlyvisible", "--classname", "other-window"],
            check=False).stdout.split(), what="the other window")[0]
        self.desktop.run(["xdotool", "windowactivate", "--sync", other_id], check=False)
        wait_for(lambda: self.active_window() == other_id, what="the other window in front")

        self.assert_handed_off(self.sign_in("front"), "front")
        wait_for(lambda: self.active_window() == self.shell.window,
                 what="the shell's window to become active")

    def test_a_minimised_window_stays_minimised(self):
        self.desktop.run(["xdotool", "windowminimize", "--sync", self.shell.window])
        wait_for(lambda: "HIDDEN" in self.shell.xprop("_NET_WM_STATE"), what="minimised")
        self.assert_handed_off(self.sign_in("minimised"), "minimised")
        self.assertIn("_NET_WM_STATE_HIDDEN", self.shell.xprop("_NET_WM_STATE"))


if __name__ == "__main__":
    unittest.main()
