"""The sign-in listener of the Windows build under wine, reached from Linux: the shell's own setup
hook and listener in the fixture, whose main window has no web view and records the window
requests on its thread (the hand-off), and what the navigation policy says to them."""

import re
import socket
import subprocess
import time
import unittest

from wine_harness import FIXTURE, Desktop, WineProgram, wait_for, wine_env

HEAD = (b"HTTP/1.1 200 OK\r\n"
        b"Content-Type: text/html; charset=utf-8\r\n"
        b"Connection: close\r\n"
        b"\r\n")
STYLE = b"font:16px system-ui;display:grid;place-items:center;height:90vh;margin:0"
PAGE = (HEAD + b'<!doctype html><meta charset=utf-8><title>Signed in</title><body style="' +
        STYLE + b'"><p>Signed in. You can close this tab and go back to Tavlin.</p>')
# For a request that is not handed off: it claims nothing.
NEUTRAL_PAGE = (HEAD + b'<!doctype html><meta charset=utf-8><title>Tavlin</title><body style="' +
                STYLE + b'"><p>You can close this tab.</p>')
NOT_FINISHED_PAGE = (HEAD + b"<!doctype html><meta charset=utf-8><title>Sign-in not finished"
                     b'</title><body style="' + STYLE + b'"><p>Sign-in did not finish. You can '
                     b"close this tab and go back to Tavlin.</p>")


class Listener(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        cls.program = WineProgram(wine_env(cls.desktop), [FIXTURE, "listen"])
        scripts = wait_for(lambda: cls.lines_starting("script ")[:2] or None, timeout=90,
                           what="the page scripts")
        cls.scripts = scripts
        cls.hosted = cls.lines_starting("hosted ")[0]
        match = re.fullmatch(r"window\.__TAVLIN_WORKOS_REDIRECT_URI__ = "
                             r"'http://127\.0\.0\.1:(\d+)/'", scripts[0])
        cls.port = int(match.group(1)) if match else None

    @classmethod
    def tearDownClass(cls):
        cls.program.close()
        cls.desktop.close()

    @classmethod
    def lines_starting(cls, prefix):
        return [line[len(prefix):] for line in cls.program.stdout().splitlines()
                if line.startswith(prefix)]

    def requests(self):
        return [line for line in self.program.stdout().splitlines()
                if line == "focus" or line.startswith("navigate ")]

    def wait_requests(self, count):
        return wait_for(lambda: (lambda r: r if len(r) >= count else None)(self.requests()),
                        timeout=30, what="%d window requests" % count)

    def curl(self, target, *headers):
        """What Linux curl received from the listener: the response as it came, head included.
        Hand-offs come at least 5 s apart; a callback sooner waits for its turn."""
        result = subprocess.run(
            ["curl", "--silent", "--show-error", "--http1.1", "--include", "--max-time", "30"] +
            [arg for header in headers for arg in ("--header", header)] +
            ["http://127.0.0.1:%d%s" % (self.port, target)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        return result.returncode, result.stdout, result.stderr.decode(errors="replace")

    def test_the_page_scripts_name_the_listener(self):
        self.assertIsNotNone(self.port, self.scripts)
        self.assertEqual(self.scripts[1], "window.__TAVLIN_SENTRY_TAGS__ = "
                                          "{distribution: 'desktop', shell_version: '0.1.0'};")

    def test_a_cancel_is_handed_off_with_its_page(self):
        before = len(self.requests())
        status, body, err = self.curl("/?error=access_denied&state=s7")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(body, NOT_FINISHED_PAGE)
        self.assertEqual(self.wait_requests(before + 2)[before:], [
            "focus", "navigate %s?error=access_denied&state=s7 allowed" % self.hosted])

    def test_a_frame_s_navigation_gets_the_neutral_page_and_no_hand_off(self):
        before = len(self.requests())
        status, body, err = self.curl("/?code=framed", "Sec-Fetch-Dest: iframe")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(body, NEUTRAL_PAGE)
        # The next callback's requests come right after those before the framed one.
        self.assertEqual(self.curl("/?code=after-frame")[1], PAGE)
        self.assertEqual(self.wait_requests(before + 2)[before:], [
            "focus", "navigate %s?code=after-frame allowed" % self.hosted])

    def test_curl_gets_the_page_and_the_window_the_hand_off(self):
        before = len(self.requests())
        status, body, err = self.curl("/callback?state=s7&code=c0de%20x")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(body, PAGE)
        self.assertEqual(len(body), 287)
        # Focus first, then the hosted URL with the query as it came; the policy lets it in.
        self.assertEqual(self.wait_requests(before + 2)[before:], [
            "focus", "navigate %s?state=s7&code=c0de%%20x allowed" % self.hosted])

    def test_a_silent_client_is_closed_at_its_deadline_without_a_page(self):
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as silent:
            connected = time.monotonic()
            received = silent.recv(4096)  # a reset would raise here
            waited = time.monotonic() - connected
        self.assertEqual(received, b"")
        # 3 s from the accept, which comes after the connect; "never" would be the fault.
        self.assertGreaterEqual(waited, 2.9)
        self.assertLess(waited, 20)

        before = len(self.requests())
        self.assertEqual(self.curl("/?code=after-silent")[1], PAGE)
        self.assertEqual(self.wait_requests(before + 2)[before + 1],
                         "navigate %s?code=after-silent allowed" % self.hosted)

    def test_a_70_kb_line_gets_the_neutral_page_and_no_hand_off(self):
        before = len(self.requests())
        status, body, err = self.curl("/?code=" + "x" * 70000 + "&state=long")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(body, NEUTRAL_PAGE)
        # The next callback's requests come right after those before the long line.
        self.assertEqual(self.curl("/?code=after-long")[1], PAGE)
        self.assertEqual(self.wait_requests(before + 2)[before:], [
            "focus", "navigate %s?code=after-long allowed" % self.hosted])


if __name__ == "__main__":
    unittest.main()
