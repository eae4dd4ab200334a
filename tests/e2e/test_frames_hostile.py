"""A frame of another origin inside the application's page gets nothing of the application:
no window of the application's (nor the page globals or the bridge in one it opens), no launch
of the default browser and no download on the strength of the user's clicks on the
application, no flood of windows, no prompt naming the application for its own requests, no
way to take the main window to an address of its choosing; and the engine's own download file
never writes through what lies in the Downloads folder. Each case with its control: what the
frame's own user's action allows, and what the application itself may do."""

import os
import subprocess
import time
import unittest
import urllib.parse

from desktop_harness import CLIPBOARD_OWNER, SYSTEM_PYTHON, AccessibleWindowTest
from harness import wait_for

FRAME_BOX = (700, 150, 400, 300)  # left, top, width, height in the page



class HostileFrame(AccessibleWindowTest):
    page = "desktop.html"

    def setUp(self):
        self.desktop.install_browser(follow=False)
        if os.path.exists(self.desktop.browser_log):
            os.remove(self.desktop.browser_log)
        self.folder = os.path.join(self.desktop.env["HOME"], "Downloads")
        self.open_shell()
        self.other = "http://127.0.0.1:%d" % self.server.port
        self.embed()

    def tearDown(self):
        if os.path.isdir(self.folder):
            for name in os.listdir(self.folder):
                os.remove(os.path.join(self.folder, name))

    def embed(self, allow=None):
        """A frame of another origin (another site: 127.0.0.1, not localhost) that runs the
        script the test queues for "frame"."""
        left, top, width, height = FRAME_BOX
        mark = self.server.mark()
        self.server.command("""
            document.querySelectorAll('iframe').forEach((f) => f.remove());
            const f = document.createElement('iframe');
            f.src = %r;
            %s
            f.style = 'position:fixed;left:%dpx;top:%dpx;width:%dpx;height:%dpx;border:0';
            document.body.append(f);
        """ % (self.other + "/frame-page.html?poll=frame",
               "f.allow = %r;" % allow if allow else "", left, top, width, height))
        self.server.wait_report(lambda r: r.get("event") == "frame", after=mark, what="the frame")

    def in_frame(self, script, event="done"):
        mark = self.server.mark()
        self.server.command(script, to="frame")
        return self.server.wait_report(lambda r: r.get("event") == event, after=mark, what=event)

    def click_app(self):
        """A press on the application's own page, outside the frame."""
        self.click_at(200, 600)

    def click_frame(self):
        left, top, width, height = FRAME_BOX
        self.click_at(left + width // 2, top + height // 2)

    def quiet(self, seconds=2.0):
        time.sleep(seconds)

    def files(self):
        return sorted(os.listdir(self.folder)) if os.path.isdir(self.folder) else []

    # 1, 5: windows.

    def test_a_frame_never_gets_a_window_of_the_application(self):
        opener = """
            const w = window.open('about:blank');
            if (w) w.document.write('<title>Tavlin</title><p>Session expired');
            report({event: 'opened', got: Boolean(w)});
        """
        for press in (self.click_app, self.click_frame):
            with self.subTest(press=press.__name__):
                press()
                self.in_frame(opener, "opened")
                self.quiet()
                self.assertEqual(self.shell.windows(), [self.shell.window])
        # One press in the frame: twenty window.open calls, no window at all.
        self.click_frame()
        self.in_frame("for (let i = 0; i < 20; i++) window.open('about:blank');"
                      "report({event: 'flood'});", "flood")
        self.quiet()
        self.assertEqual(self.shell.windows(), [self.shell.window])
        self.assertEqual(self.desktop.browser_urls(), [])

    def test_one_press_on_the_application_opens_one_popup(self):
        mark = self.server.mark()
        self.server.command("""
            const b = document.createElement('button');
            b.textContent = 'many';
            b.style = 'position:fixed;left:20px;top:120px;width:240px;height:60px';
            b.onclick = () => { for (let i = 0; i < 50; i++) window.open('/popup.html?n=' + i); };
            document.body.append(b);
            report({event: 'button'});
        """)
        self.server.wait_report(lambda r: r.get("event") == "button", after=mark)
        self.click_at(140, 150)
        wait_for(lambda: len(self.shell.windows()) == 2, what="the popup")
        self.quiet(3)
        self.assertEqual(len(self.shell.windows()), 2)
        loads = [r for r in self.server.reports()[mark:] if r.get("event") == "load"
                 and "popup.html" in r["href"]]
        self.assertEqual(len(loads), 1)

    def app_button(self, handler):
        """A button of the application's own under the spot click_app presses."""
        self.run_in_page("""
            const b = document.createElement('button');
            b.textContent = 'app';
            b.style = 'position:fixed;left:100px;top:560px;width:200px;height:80px;z-index:9';
            b.onclick = () => { %s };
            document.body.append(b);
            report({event: 'done'});
        """ % handler)

    def test_a_popup_without_its_opener_is_not_taken_for_the_applications(self):
        hosted = self.server.url + "popup.html?chosen="
        mark = self.server.mark()
        n = 0
        for feature in ("noopener", "noreferrer"):
            for target in ("https://elsewhere.example/frame-", hosted):
                n += 1
                with self.subTest(feature=feature, target=target):
                    self.click_app()
                    self.in_frame("window.open(%r, '_blank', %r); report({event: 'asked'});"
                                  % (target + str(n), feature), "asked")
                    self.quiet()
                    self.assertEqual(self.desktop.browser_urls(), [])
                    self.assertEqual(self.shell.windows(), [self.shell.window])
        # No request of the frame's choosing reached the application's origin.
        self.assertEqual([r["href"] for r in self.server.reports()[mark:]
                          if "chosen=" in r.get("href", "")], [])
        # The application's own popup without an opener still opens elsewhere on its click.
        self.app_button("window.open('https://elsewhere.example/app', '_blank', 'noopener');")
        self.click_app()
        wait_for(lambda: self.desktop.browser_urls() == ["https://elsewhere.example/app"],
                 what="the application's own launch")
        self.assertEqual(self.shell.windows(), [self.shell.window])
        # So do its external links that name nobody (rel="noreferrer"), as browsers open them.
        self.app_button("window.open('https://elsewhere.example/noreferrer', '_blank', "
                        "'noreferrer');")
        self.click_app()
        self.run_in_page("""
            const a = document.createElement('a');
            a.href = 'https://elsewhere.example/link';
            a.target = '_blank';
            a.rel = 'noopener noreferrer';
            a.textContent = 'link';
            a.style = 'position:fixed;left:100px;top:560px;width:200px;height:80px;z-index:10;'
                + 'display:block;background:#fff';
            document.body.append(a);
            report({event: 'done'});
        """)
        self.quiet(1)
        self.click_app()
        wait_for(lambda: self.desktop.browser_urls() == [
            "https://elsewhere.example/app", "https://elsewhere.example/noreferrer",
            "https://elsewhere.example/link"], what="the application's links without a referrer")
        self.assertEqual(self.shell.windows(), [self.shell.window])

    def test_messages_carry_a_press_only_when_its_document_sends_them_in_it(self):
        # The frame opens a page elsewhere on every message it gets; it posts itself one every
        # 40 ms, and the application greets it on a timer of its own.
        self.in_frame("""
            window.onmessage = () => window.open('https://elsewhere.example/message');
            setInterval(() => window.postMessage('tick', '*'), 40);
            report({event: 'done'});
        """)
        self.run_in_page("""
            const f = document.querySelector('iframe');
            setInterval(() => f.contentWindow.postMessage('ping', '*'), 300);
            report({event: 'done'});
        """)
        self.app_button("")
        for _ in range(3):
            self.click_app()
            self.quiet(1.5)
        self.assertEqual(self.desktop.browser_urls(), [])
        # Posted by the application while it handles the press: the frame may use it, once.
        self.app_button("document.querySelector('iframe').contentWindow.postMessage('go', '*');")
        self.click_app()
        wait_for(lambda: self.desktop.browser_urls() == ["https://elsewhere.example/message"],
                 what="the launch the application passed on")
        self.quiet()
        self.assertEqual(self.desktop.browser_urls(), ["https://elsewhere.example/message"])

    # 4: launches.

    def test_a_frame_opens_the_browser_only_on_its_own_press(self):
        for n in range(3):
            self.click_app()
            self.in_frame("window.open('https://elsewhere.example/%d'); report({event: 'asked'});"
                          % n, "asked")
        self.quiet()
        self.assertEqual(self.desktop.browser_urls(), [])
        # Its own press opens one address.
        self.click_frame()
        self.in_frame("window.open('https://elsewhere.example/own'); report({event: 'asked'});",
                      "asked")
        wait_for(lambda: self.desktop.browser_urls() == ["https://elsewhere.example/own"],
                 what="the frame's own launch")

    # 2: the main window's address.

    def test_a_frame_cannot_take_the_main_window_to_an_address_of_its_choosing(self):
        mark = self.server.mark()
        forged = self.server.url + "?code=FROM_FRAME&state=forged"
        self.in_frame("top.location = %r; report({event: 'tried'});" % forged, "tried")
        # Nor through the sign-in listener, by navigating itself there.
        redirect = self.run_in_page("report({event: 'uri', uri: __TAVLIN_WORKOS_REDIRECT_URI__});",
                                    "uri")["uri"]
        self.in_frame("location.href = %r;" % (redirect + "?code=FROM_FRAME&state=forged")
                      + "report({event: 'tried'});", "tried")
        self.quiet(7)  # past the listener's interval between hand-offs
        self.assertEqual([r["href"] for r in self.server.reports()[mark:]
                          if r.get("event") == "load" and "FROM_FRAME" in r.get("href", "")], [])
        still = self.run_in_page("report({event: 'still', href: location.href});", "still")
        self.assertEqual(still["href"], self.server.url + self.page)

    # 6: prompts.

    def test_a_frame_asks_nothing_in_the_applications_name(self):
        owner = subprocess.Popen([SYSTEM_PYTHON, "-c", CLIPBOARD_OWNER], env=self.desktop.env,
                                 stdout=subprocess.PIPE, text=True)
        self.addCleanup(owner.wait)
        self.addCleanup(owner.kill)
        self.assertEqual(owner.stdout.readline().strip(), "ready")
        # Reading needs the reader's own click: the frame reads in its click handler.
        arm = ("document.onclick = () => navigator.clipboard.readText().then("
               "() => report({event: 'read', ok: true}),"
               " () => report({event: 'read', ok: false})); report({event: 'armed'});")
        self.in_frame(arm, "armed")
        mark = self.server.mark()
        self.click_frame()
        self.assertEqual(self.server.wait_report(lambda r: r.get("event") == "read",
                                                 after=mark)["ok"], False)
        self.assertEqual(self.dialogs(), {})
        # Delegated with allow=, the prompt names the frame.
        self.embed(allow="clipboard-read")
        self.in_frame(arm, "armed")
        self.click_frame()
        self.wait_dialog("Allow clipboard access?")
        self.wait_widget("label", lambda n: n == "127.0.0.1:%d, shown by localhost:%d, wants to "
                         "see text and images copied to the clipboard"
                         % (self.server.port, self.server.port), "the prompt naming the frame")
        self.answer_dialog("Allow clipboard access?", "alt+b")

    def test_a_prompt_names_the_document_that_asks(self):
        located = "%s wants to know your location"
        app = "localhost:%d" % self.server.port
        frame = "127.0.0.1:%d, shown by %s," % (self.server.port, app)
        locate = ("navigator.geolocation.getCurrentPosition(() => {}, () => {});"
                  "report({event: 'asked'});")
        self.embed(allow="geolocation")
        self.app_button("")
        # The frame asks right after a press on the application.
        self.click_app()
        self.in_frame(locate, "asked")
        self.wait_dialog("Allow location access?")
        self.wait_widget("label", lambda n: n == located % frame, "the prompt naming the frame")
        self.answer_dialog("Allow location access?", "alt+b")
        # The application asks while the frame posts itself messages, after a press.
        self.in_frame("setInterval(() => window.postMessage('tick', '*'), 40);"
                      "report({event: 'asked'});", "asked")
        self.click_app()
        self.run_in_page(locate, "asked")
        self.wait_dialog("Allow location access?")
        self.wait_widget("label", lambda n: n == located % app, "the prompt naming the app")
        self.answer_dialog("Allow location access?", "alt+b")

    # 7: downloads.

    def test_a_frame_downloads_only_on_its_own_press(self):
        def link(name):
            return "/download?" + urllib.parse.urlencode(
                {"disposition": "attachment; filename=%s" % name, "text": "x"})
        self.in_frame("""
            const a = document.createElement('a');
            a.href = %r; a.download = ''; document.body.append(a); a.click();
            setTimeout(() => { location.href = %r; }, 300);
            report({event: 'tried'});
        """ % (link("Invoice-4.pdf"), link("statement.pdf")), "tried")
        self.quiet(3)
        self.assertEqual(self.files(), [])
        # The application's press does not count for the frame either.
        self.embed()
        self.click_app()
        self.in_frame("const a = document.createElement('a'); a.href = %r; a.download = '';"
                      "document.body.append(a); a.click(); report({event: 'tried'});"
                      % link("Invoice-5.pdf"), "tried")
        self.quiet(3)
        self.assertEqual(self.files(), [])
        # Its own press: one download.
        self.in_frame("""
            const a = document.createElement('a');
            a.href = %r; a.download = ''; a.textContent = 'get';
            a.style = 'position:fixed;left:0;top:0;width:100%%;height:100%%;display:block';
            document.body.append(a); report({event: 'link'});
        """ % link("receipt.pdf"), "link")
        self.click_frame()
        wait_for(lambda: self.files() == ["receipt.pdf"], what="the frame's own download")

    # 8: the engine's own files.

    def test_nothing_in_the_downloads_folder_is_written_through_or_renamed(self):
        os.makedirs(self.folder, exist_ok=True)
        outside = os.path.join(self.desktop.env["HOME"], "outside.txt")
        with open(outside, "w") as f:
            f.write("not to be touched")
        planted = ["report.csv.part.wkdownload", "report.csv.wkdownload"]
        for name in planted:
            os.symlink(outside, os.path.join(self.folder, name))
        with open(os.path.join(self.folder, "report.csv.part.wkdownload~"), "w") as f:
            f.write("the user's own")
        self.run_in_page("const a = document.createElement('a'); a.href = %r; a.download = '';"
                         "document.body.append(a); a.click(); report({event: 'done'});"
                         % ("/download?" + urllib.parse.urlencode(
                             {"disposition": "attachment; filename=report.csv", "text": "new"})))
        wait_for(lambda: "report.csv" in self.files(), what="the download")
        self.quiet(1)
        self.assertEqual(self.files(), sorted(planted + ["report.csv",
                                                          "report.csv.part.wkdownload~"]))
        with open(outside) as f:
            self.assertEqual(f.read(), "not to be touched")
        with open(os.path.join(self.folder, "report.csv.part.wkdownload~")) as f:
            self.assertEqual(f.read(), "the user's own")
        with open(os.path.join(self.folder, "report.csv")) as f:
            self.assertEqual(f.read(), "new")


if __name__ == "__main__":
    unittest.main()
