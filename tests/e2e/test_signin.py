"""The whole road of one sign-in: the page goes to the provider, the default browser (a
stand-in that follows redirects like a browser) signs in and is redirected to the shell's
loopback listener, and the hosted page loads with the code and the state (or, after a cancel,
with the error and the state)."""

import os
import re
import subprocess
import time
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

    def listener_port(self):
        mark = self.server.mark()
        self.server.command("report({event: 'redirect', uri: window.__TAVLIN_WORKOS_REDIRECT_URI__});")
        return urllib.parse.urlsplit(self.server.wait_report(
            lambda r: r.get("event") == "redirect", after=mark)["uri"]).port

    def test_another_users_callback_is_closed_unanswered(self):
        # Every local user can reach 127.0.0.1: a process of uid 65534 sends a code, then one of
        # the shell's own user does the same.
        if os.geteuid() != 0:
            self.skipTest("running a client as another user (uid 65534) needs root")
        # The system's Python: one installed under root's home is out of another user's reach.
        python = "/usr/bin/python3"
        port = self.listener_port()
        mark = self.server.mark()
        client = (
            "import socket, sys\n"
            "s = socket.create_connection(('127.0.0.1', %d))\n"
            "s.sendall(b'GET /?code=' + sys.argv[1].encode() + b'&state=s HTTP/1.1\\r\\n"
            "Host: 127.0.0.1\\r\\n\\r\\n')\n"
            "answer = b''\n"
            "try:\n"
            "    while chunk := s.recv(4096):\n"
            "        answer += chunk\n"
            "except ConnectionResetError:\n"
            "    pass\n"
            "print(answer.decode())\n" % port)

        def send_code(code, *run_as):
            return subprocess.run([*run_as, python, "-c", client, code], cwd="/",
                                  capture_output=True, text=True, timeout=30, check=True).stdout

        other = send_code("other", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")
        self.assertEqual(other, "\n", "another user's connection got a page")
        # The user's own process, as a control: its page, and the hand-off.
        self.assertIn("<title>Signed in</title>", send_code("own"))
        report = self.server.wait_report(
            lambda r: r.get("event") == "load" and "code=" in r["href"], after=mark,
            what="the hand-off")
        self.assertEqual(urllib.parse.urlsplit(report["href"]).query, "code=own&state=s")
        # Time for a late hand-off of the other user's code to load the page.
        time.sleep(2)
        self.assertEqual([r["href"] for r in self.server.reports()[mark:]
                          if r.get("event") == "load"], [report["href"]])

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
