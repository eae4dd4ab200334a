"""Embedded content and popups in the real window: frames of other origins load as in a
browser and never reach the navigation policy; top-level navigations elsewhere still go to the
default browser without a request reaching the other origin; popups open on a user's action
only, and never over the application's page; pages cannot flood the desktop with browser
windows."""

import http.server
import os
import threading
import time
import unittest

from harness import DesktopTest, wait_for


class Recorder:
    """Another origin that records the requests it gets and answers each with a small page."""

    def __init__(self):
        requests = self.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def answer(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length).decode() if length else ""
                requests.append({"method": self.command, "path": self.path, "body": body,
                                 "dest": self.headers.get("Sec-Fetch-Dest")})
                page = b"<!doctype html><title>elsewhere</title><p>elsewhere"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                self.wfile.write(page)

            do_GET = do_POST = answer

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class FramesAndPopups(DesktopTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.recorder = Recorder()

    @classmethod
    def tearDownClass(cls):
        cls.recorder.close()
        super().tearDownClass()

    def setUp(self):
        self.desktop.install_browser(follow=False)
        if os.path.exists(self.desktop.browser_log):
            os.remove(self.desktop.browser_log)
        del self.recorder.requests[:]
        # The same fixture server under another host name is another origin.
        self.other = "http://127.0.0.1:%d" % self.server.port
        self.mark = self.server.mark()
        self.shell = self.start_shell()
        self.shell.wait_window()
        self.server.wait_report(lambda r: r.get("event") == "load", after=self.mark)
        self.server.command("window.marker = 'first document'; report({event: 'marked'});")
        self.server.wait_report(lambda r: r.get("event") == "marked", after=self.mark)

    def run_page(self, script, event, timeout=30):
        before = self.server.mark()
        self.server.command(script)
        return self.server.wait_report(lambda r: r.get("event") == event, after=before,
                                       timeout=timeout, what=event)

    def assert_still_on_first_document(self):
        report = self.run_page("report({event: 'still', marker: window.marker || null});", "still")
        self.assertEqual(report["marker"], "first document")
        self.assertEqual(report["href"], self.server.url)

    def quiet_browser(self, seconds=1.5):
        time.sleep(seconds)  # let anything that would have been opened arrive
        return self.desktop.browser_urls()

    def click_button(self, label, handler):
        """Adds a button running handler on click and presses it as a person would."""
        rect = self.run_page("""
            const b = document.createElement('button');
            b.textContent = %r;
            b.style = 'position:fixed;left:20px;top:120px;width:240px;height:60px;z-index:9';
            b.onclick = async (event) => { %s };
            document.body.append(b);
            const r = b.getBoundingClientRect();
            report({event: 'button', x: r.x + r.width / 2, y: r.y + r.height / 2});
        """ % (label, handler), "button")
        # A popup may cover the main window: bring it to the front first.
        self.desktop.run(["xdotool", "windowactivate", "--sync", self.shell.window], check=False)
        g = self.shell.geometry()
        self.desktop.run(["xdotool", "mousemove", "--sync", str(g["x"] + int(rect["x"])),
                          str(g["y"] + int(rect["y"])), "click", "1"])

    # Frames.

    def test_frames_of_other_origins_load_and_open_nothing(self):
        frames = [
            self.other + "/frame-page.html?case=plain",
            # Reached through a redirect of the application's own origin.
            "/redirect?to=" + self.other + "/frame-page.html%3Fcase%3Dredirected",
            # Navigates itself to a third origin once loaded.
            self.other + "/frame-page.html?case=moving&next=" + self.recorder.url + "/moved",
        ]
        script = """
            window.greetings = [];
            window.addEventListener('message', (e) => window.greetings.push(e.data.from));
            for (const src of %r) {
              const f = document.createElement('iframe');
              f.src = src;
              document.body.append(f);
            }
            report({event: 'framed'});
        """ % frames
        for round in range(3):  # the first load and two reloads
            before = self.server.mark()
            self.run_page(script, "framed")
            reports = self.server.wait_reports(lambda r: r.get("event") == "frame", 3,
                                               after=before, what="three frames")
            self.assertEqual({r["href"].split("case=")[1].split("&")[0] for r in reports},
                             {"plain", "redirected", "moving"})
            for r in reports:
                self.assertEqual(r["origin"], self.other)
                # Frames get neither global nor the bridge.
                self.assertEqual((r["redirect_uri"], r["sentry_tags"], r["bridge"]),
                                 ("undefined", "undefined", "undefined"))
            greetings = self.run_page(
                "await new Promise((ok) => setTimeout(ok, 300));"
                "report({event: 'greetings', from: window.greetings});", "greetings")
            self.assertEqual(len(greetings["from"]), 3)
            wait_for(lambda: any(r["path"] == "/moved" for r in self.recorder.requests),
                     what="the frame to reach the third origin")
            self.assertEqual([r["dest"] for r in self.recorder.requests
                              if r["path"] == "/moved"][-1:], ["iframe"])
            if round < 2:
                before = self.server.mark()
                self.server.command("location.reload();")
                self.server.wait_report(lambda r: r.get("event") == "load", after=before)
        self.assertEqual(self.quiet_browser(), [])

    # Top-level navigations elsewhere.

    def test_top_level_navigations_elsewhere_reach_nobody_but_the_browser(self):
        target = self.recorder.url + "/posted"
        self.server.command("""
            const form = document.createElement('form');
            form.method = 'post'; form.action = %r;
            const input = document.createElement('input');
            input.name = 'secret'; input.value = 'from the app';
            form.append(input); document.body.append(form); form.submit();
        """ % target)
        wait_for(lambda: self.desktop.browser_urls() == [target], what="the browser")
        self.server.command("location.href = %r;" % (self.recorder.url + "/got?x=1"))
        wait_for(lambda: len(self.desktop.browser_urls()) == 2, what="the browser again")
        self.assertEqual(self.desktop.browser_urls()[1], self.recorder.url + "/got?x=1")
        self.assertEqual(self.recorder.requests, [])
        self.assert_still_on_first_document()

    # Popups.

    def test_popups_follow_a_user_action_after_an_await_or_a_timer(self):
        elsewhere = self.recorder.url + "/popup"
        self.click_button("after await", "await fetch('/reports'); window.open(%r + '?await');"
                          % elsewhere)
        wait_for(lambda: self.desktop.browser_urls() == [elsewhere + "?await"], what="the browser")
        self.click_button("after timer", "setTimeout(() => window.open(%r + '?timer'), 300);"
                          % elsewhere)
        wait_for(lambda: len(self.desktop.browser_urls()) == 2, what="the browser again")
        # Without any user action, nothing opens at all.
        self.server.command("window.open(%r + '?unasked'); window.open('');" % elsewhere)
        self.assertEqual(self.quiet_browser(), [elsewhere + "?await", elsewhere + "?timer"])
        self.assertEqual(self.shell.windows(), [self.shell.window])
        self.assertEqual(self.recorder.requests, [])

    def test_popups_of_the_application_open_beside_its_page(self):
        before = self.server.mark()
        self.click_button("same origin", "window.open('/popup.html?via=popup');")
        popup = self.server.wait_report(lambda r: r.get("event") == "load", after=before)
        self.assertEqual(popup["href"], self.server.url + "popup.html?via=popup")
        # No command grant names the popup's window.
        call = self.server.wait_report(lambda r: r.get("event") == "popup-call", after=before)
        self.assertEqual(call["answer"],
                         "Command plugin:window|internal_toggle_maximize not allowed by ACL")
        wait_for(lambda: len(self.shell.windows()) == 2, what="a second window")
        self.assertNotIn("MAXIMIZED", self.shell.xprop("_NET_WM_STATE"))
        self.assert_still_on_first_document()

        # A blank popup the page fills itself, as for printing.
        self.click_button("blank", """
            try {
              const w = window.blankPopup = window.open('');
              w.document.write('<p>print me</p>');
              report({event: 'blank', text: w.document.body.textContent,
                      opener: w.opener === window});
            } catch (error) {
              report({event: 'blank', error: String(error)});
            }
        """)
        blank = self.server.wait_report(lambda r: r.get("event") == "blank", after=self.mark)
        self.assertEqual((blank["text"], blank["opener"]), ("print me", True))
        wait_for(lambda: len(self.shell.windows()) == 3, what="a third window")
        self.assert_still_on_first_document()
        self.assertEqual(self.desktop.browser_urls(), [])
        # A popup the page closes goes away.
        self.server.command("window.blankPopup.close();")
        wait_for(lambda: len(self.shell.windows()) == 2, what="the blank popup to close")

        # Closing the main window closes its popups and ends the shell.
        self.desktop.run(["wmctrl", "-i", "-c", self.shell.window])
        status, _, _ = self.shell.wait_exit()
        self.assertEqual(status, 0)

    def test_a_blank_target_link_of_the_application_opens_a_popup(self):
        before = self.server.mark()
        self.click_button("link", "")
        self.server.command("""
            const a = document.createElement('a');
            a.href = '/popup.html?via=blank'; a.target = '_blank'; a.textContent = 'open';
            a.style = 'position:fixed;left:20px;top:220px;width:240px;height:40px;display:block';
            document.body.append(a);
            report({event: 'link'});
        """)
        self.server.wait_report(lambda r: r.get("event") == "link", after=before)
        g = self.shell.geometry()
        self.desktop.run(["xdotool", "mousemove", "--sync", str(g["x"] + 100),
                          str(g["y"] + 240), "click", "1"])
        report = self.server.wait_report(lambda r: r.get("event") == "load", after=before)
        self.assertEqual(report["href"], self.server.url + "popup.html?via=blank")
        wait_for(lambda: len(self.shell.windows()) == 2, what="a second window")
        self.assert_still_on_first_document()

    # No flood.

    def test_pages_cannot_flood_the_desktop_with_browser_windows(self):
        # The same address on a timer: opened once.
        self.server.command("""
            let n = 0;
            const t = setInterval(() => {
              if (++n > 20) clearInterval(t);
              location.href = 'https://example.invalid/same';
            }, 50);
        """)
        self.assertEqual(self.quiet_browser(2.5), ["https://example.invalid/same"])
        # Ever new addresses without any user action: a handful a minute.
        self.server.command("""
            let n = 0;
            const t = setInterval(() => {
              if (++n > 30) clearInterval(t);
              location.href = 'https://example.invalid/loop?' + n;
            }, 50);
        """)
        urls = self.quiet_browser(3)
        self.assertEqual(len(urls), 4)
        # What a user's click asks for still opens.
        self.click_button("go", "location.href = 'https://example.invalid/clicked';")
        wait_for(lambda: self.desktop.browser_urls()[-1:] == ["https://example.invalid/clicked"],
                 what="the clicked address")
        self.assert_still_on_first_document()


if __name__ == "__main__":
    unittest.main()
