"""Sign-in against a real OpenID provider (oidc-provider, certified for the basic OP profile)
with a hosted test application whose back end finishes the sign-in with a certified
relying-party library (openid-client): authorization code, PKCE S256, state and nonce, the shell
registered as a native client with the loopback redirect http://127.0.0.1/ (any port). Chromium
and Firefox ESR, each with a throw-away profile, are the desktop's default browser, driven by
clicking as a person would. The peers (tests/e2e/oidc/) and their pinned packages are installed
into the build folder by the build; the test runs in a network namespace of its own.

Each way a sign-in ends reaches the application, and the browser says what happened: a sign-in,
a cancel at the provider, a form_post response and a JARM response. A page of another site that
frames the listener hands nothing off."""

import json
import os
import subprocess
import tempfile
import time
import urllib.parse
import unittest

from harness import BUILD_DIR, SOURCE_DIR, DesktopTest, FixtureServer, wait_for, stop

PEERS = os.path.join(BUILD_DIR, "oidc")


class OidcPeers(FixtureServer):
    """The provider, the hosted test application and another site (tests/e2e/oidc/peers.mjs),
    each on a port the system chose; reports() lists what all their pages reported."""

    def __init__(self, env):
        if not os.path.isdir(os.path.join(PEERS, "node_modules")):
            raise AssertionError("the OpenID test peers are not installed in %s: the build "
                                 "installs them with npm (scripts/test.sh installs npm)" % PEERS)
        ports_file = tempfile.mktemp(prefix="tavlin-oidc-ports-")
        self.process = subprocess.Popen(
            ["node", os.path.join(PEERS, "peers.mjs"), ports_file,
             os.path.join(SOURCE_DIR, "demo", "test_hooks.js")], env=env)
        wait_for(lambda: os.path.exists(ports_file) or self.process.poll() is not None,
                 timeout=60, what="the OpenID test peers")
        if self.process.poll() is not None:
            raise AssertionError("the OpenID test peers ended with %d" % self.process.returncode)
        with open(ports_file) as f:
            ports = json.load(f)
        os.remove(ports_file)
        self.port = ports["app"]
        self.url = "http://localhost:%d/" % self.port
        self.provider = "http://127.0.0.1:%d" % ports["provider"]
        # Another site than the listener's 127.0.0.1.
        self.other = "http://localhost:%d/" % ports["other"]

    def close(self):
        stop(self.process)


class OidcSignIn:
    """The cases, for each browser (a subclass names it)."""

    browser_kind = None

    @classmethod
    def start_server(cls):
        return OidcPeers(cls.desktop.env)

    @classmethod
    def warm_up(cls):
        cls.desktop.start_session_bus()
        super().warm_up()

    def setUp(self):
        self.browser = self.desktop.install_real_browser(self.browser_kind)
        self.addCleanup(self.browser.close)
        mark = self.server.mark()
        self.shell = self.start_shell()
        self.shell.wait_window()
        load = self.server.wait_report(self.app_reports("load"), after=mark, timeout=60,
                                       what="the test application")
        self.listener = load["redirect"]

    def app_reports(self, event):
        return lambda r: r.get("event") == event and r["href"].startswith(self.server.url)

    def start_sign_in(self, button):
        """Presses a sign-in button of the application; returns the browser's window, on the
        provider's sign-in page."""
        self.click(self.shell.window, button, self.server.url)
        return self.browser.window("Sign in to the test provider")

    def wait_status(self, text, mark):
        return self.server.wait_report(
            lambda r: self.app_reports("status")(r) and r["text"] == text, after=mark,
            timeout=60, what="the application to say " + text)

    def handed_off(self, mark):
        """The queries the application was loaded with since mark."""
        return [urllib.parse.urlsplit(r["href"]).query for r in self.server.reports()[mark:]
                if self.app_reports("handed")(r)]

    def sign_in_ends(self, button, choice, title, status, fields):
        """Starts a sign-in with the application's `button`, presses `choice` at the provider,
        and sees the browser show `title`, the application say `status` and the query it was
        handed hold `fields`, in the order the provider sent them."""
        mark = self.server.mark()
        window = self.start_sign_in(button)
        self.click(window, choice, self.server.provider)
        self.browser.wait_title(window, title)
        self.wait_status(status, mark)
        [query] = self.handed_off(mark)
        self.assertEqual([name for name, _ in urllib.parse.parse_qsl(query)], fields)
        if "iss" in fields:
            # RFC 9207's issuer passes through verbatim.
            self.assertIn(("iss", self.server.provider), urllib.parse.parse_qsl(query))

    def test_sign_in(self):
        self.sign_in_ends("signin", "approve", "Signed in", "Signed in as ada.",
                          ["code", "state", "iss"])

    def test_cancel_at_the_provider(self):
        # Not "Signed in": the browser says that the sign-in did not finish.
        self.sign_in_ends("signin", "cancel", "Sign-in not finished", "Sign-in cancelled.",
                          ["error", "error_description", "state", "iss"])

    def test_form_post(self):
        # The provider's page posts the response to the listener; its fields are the query.
        self.sign_in_ends("signin-form-post", "approve", "Signed in", "Signed in as ada.",
                          ["code", "state", "iss"])

    def test_jarm(self):
        # The outcome is sealed in the JWT: the browser says that Tavlin has it, no more.
        self.sign_in_ends("signin-jarm", "approve", "Back to Tavlin", "Signed in as ada.",
                          ["response"])

    def test_a_page_that_frames_the_listener_hands_nothing_off(self):
        mark = self.server.mark()
        page = self.server.other + "?" + urllib.parse.urlencode({"listener": self.listener})
        launch = subprocess.Popen([self.browser.launcher, page], env=self.desktop.env)
        self.addCleanup(stop, launch)
        self.server.wait_report(
            lambda r: r.get("event") == "framed" and r["href"].startswith(self.server.other),
            after=mark, timeout=90, what="the frame of the listener to load")
        # Time for a hand-off, had there been one, to load the application.
        time.sleep(3)
        self.assertEqual(self.handed_off(mark), [])
        # The same page's link to the listener is a top-level navigation: that one is handed
        # off, as a hand-off from the frame would have shown.
        window = self.browser.window("Another site")
        self.click(window, "continue", self.server.other)
        wait_for(lambda: self.handed_off(mark), timeout=60, what="the link's hand-off")
        self.assertEqual(self.handed_off(mark), ["code=top-level&state=other"])


class Chromium(OidcSignIn, DesktopTest):
    browser_kind = "chromium"


class Firefox(OidcSignIn, DesktopTest):
    browser_kind = "firefox"


if __name__ == "__main__":
    unittest.main()
