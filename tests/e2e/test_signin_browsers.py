"""Sign-in with real browsers as the desktop's default browser: Chromium and Firefox ESR, each
with a throw-away profile, driven by clicking as a person would through the demo application
and its mock provider. The provider sets 16 KB of cookies for 127.0.0.1, which the browsers
then send to the sign-in listener too.

Real browsers open connections they do not use at once (a preconnect, a hover over a link),
keep them for later requests and reload tabs; each case checks that the browser shows the
confirmation page and that the application comes back signed in, once. A cancel at the provider
reaches the application too, and the browser does not say "Signed in"."""

import http.server
import json
import os
import subprocess
import threading
import time
import unittest

from harness import DesktopTest, SOURCE_DIR, wait_for, stop

SIGNED_IN = "Signed in as Ada Lovelace <ada@example.test>."
# Past the listener's deadline for a connection that sends nothing (3 s), and within the time
# in which a browser still sends its request on a connection it opened on the hover.
PAST_THE_DEADLINE = 3.8


class BrowserSignIn:
    """The cases, for each browser (a subclass names it)."""

    browser_kind = None
    pages = os.path.join(SOURCE_DIR, "demo", "app")

    @classmethod
    def warm_up(cls):
        cls.desktop.start_session_bus()
        super().warm_up()

    def setUp(self):
        self.browser = self.desktop.install_real_browser(self.browser_kind)
        self.addCleanup(self.browser.close)
        self.server.command_provider("redirect")
        mark = self.server.mark()
        self.shell = self.start_shell()
        self.shell.wait_window()
        load = self.server.wait_report(self.demo_reports("load"), after=mark, timeout=60,
                                       what="the demo page")
        self.listener_port = int(load["redirect"].rstrip("/").rsplit(":", 1)[1])

    def demo_reports(self, event):
        return lambda r: r.get("event") == event and r["href"].startswith(self.server.url)

    def sign_in_from_the_shell(self):
        """Presses the demo's "Sign in", then the provider's; returns the browser's window."""
        self.click(self.shell.window, "signin", self.server.url)
        provider = self.browser.window("Mock sign-in")
        self.click(provider, "approve", self.server.provider)
        return provider

    def expect_signed_in(self, window, mark):
        """The browser shows the confirmation page and the demo comes back signed in."""
        self.browser.wait_title(window, "Signed in")
        self.server.wait_report(
            lambda r: self.demo_reports("status")(r) and r["text"] == SIGNED_IN, after=mark,
            timeout=60, what="the demo signed in")

    def listener_closes(self):
        """Connections that the listener closed first and that the kernel still remembers."""
        count = 0
        with open("/proc/net/tcp") as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                # FIN-WAIT-1, FIN-WAIT-2, TIME-WAIT and CLOSING.
                if (int(fields[1].split(":")[1], 16) == self.listener_port
                        and fields[3] in ("04", "05", "06", "0B")):
                    count += 1
        return count

    def test_sign_in_reload_and_sign_in_again(self):
        mark = self.server.mark()
        window = self.sign_in_from_the_shell()
        self.expect_signed_in(window, mark)

        # The reload sends the used code again: the page again, the application left alone.
        mark = self.server.mark()
        closed = self.listener_closes()
        self.browser.press(window, "F5")
        wait_for(lambda: self.listener_closes() > closed, timeout=30,
                 what="the listener to answer the reload")
        # Time for a hand-off, had there been one, to load the page, and for a browser that
        # got no page to show its error instead.
        time.sleep(3)
        self.browser.wait_title(window, "Signed in", timeout=5)
        self.assertEqual([r for r in self.server.reports()[mark:]
                          if self.demo_reports("load")(r)], [],
                         "the reload handed the code off again")

        # Again from the same browser, which may have kept connections from the first time.
        mark = self.server.mark()
        window = self.sign_in_from_the_shell()
        self.expect_signed_in(window, mark)

    def test_cancel_at_the_provider(self):
        mark = self.server.mark()
        self.click(self.shell.window, "signin", self.server.url)
        window = self.browser.window("Mock sign-in")
        self.click(window, "cancel", self.server.provider)
        # The browser says that the sign-in did not finish, and the demo learns of the cancel.
        self.browser.wait_title(window, "Sign-in not finished")
        self.server.wait_report(
            lambda r: self.demo_reports("status")(r) and r["text"].startswith("Sign-in cancelled"),
            after=mark, timeout=60, what="the demo to show the cancel")

    def test_a_link_to_the_listener_clicked_after_a_hover(self):
        self.server.command_provider("link")
        mark = self.server.mark()
        window = self.sign_in_from_the_shell()
        self.browser.wait_title(window, "Mock sign-in: continue")
        x, y = self.locate(window, "continue", self.server.provider)
        # On a hover a browser may open a connection to the listener at once; the click comes
        # after the listener has given up on it, while the browser would still use it.
        self.desktop.run(["xdotool", "mousemove", str(x), str(y)])
        time.sleep(PAST_THE_DEADLINE)
        self.desktop.click(x, y)
        self.expect_signed_in(window, mark)


class SpeculatingPage(http.server.ThreadingHTTPServer):
    """A page on 127.0.0.1 (the listener's site) whose speculation rules have the browser
    prefetch and prerender URLs with codes at the listener, and the same at this server as a
    witness that the browser speculated. Notes the Sec-Purpose of each witness request."""

    def __init__(self, listener_port):
        self.purposes = []
        rules = {}
        for kind in ("prefetch", "prerender"):
            rules[kind] = [{"source": "list", "urls": [
                "http://127.0.0.1:%d/?code=%sed&state=page" % (listener_port, kind),
                "/witness?%s" % kind]}]
        self.page = ("<!doctype html><title>Speculating page</title><p>Nothing to click."
                     "<script type=speculationrules>%s</script>" % json.dumps(rules)).encode()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path.startswith("/witness"):
                    server.purposes.append(self.headers.get("Sec-Purpose"))
                body = server.page if self.path == "/" else b"<!doctype html><title>w</title>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        super().__init__(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d/" % self.server_address[1]

    def close(self):
        self.shutdown()
        self.server_close()


class Chromium(BrowserSignIn, DesktopTest):
    browser_kind = "chromium"

    def test_a_page_that_prefetches_and_prerenders_the_listener_hands_nothing_off(self):
        page = SpeculatingPage(self.listener_port)
        self.addCleanup(page.close)
        mark = self.server.mark()
        closed = self.listener_closes()
        launch = subprocess.Popen([self.browser.launcher, page.url], env=self.desktop.env)
        self.addCleanup(stop, launch)
        self.browser.window("Speculating page")
        # The browser speculates on the page's word: both witnesses are fetched.
        wait_for(lambda: len(page.purposes) >= 2, timeout=60, what="the witness requests")
        self.assertTrue(all(p and p.startswith("prefetch") for p in page.purposes),
                        page.purposes)
        # And the listener's, which it answered.
        wait_for(lambda: self.listener_closes() > closed, timeout=30,
                 what="the listener to answer the speculative requests")
        # Time for a hand-off, had there been one, to load the demo.
        time.sleep(5)
        self.assertEqual([r["href"] for r in self.server.reports()[mark:]
                          if self.demo_reports("load")(r)], [])


class Firefox(BrowserSignIn, DesktopTest):
    browser_kind = "firefox"


if __name__ == "__main__":
    unittest.main()
